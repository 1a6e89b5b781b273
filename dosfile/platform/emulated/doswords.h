// DOS date and time words as an emulating host reads and writes them.
#pragma once

#include <cstdint>

#include "dosfile/platform/dosops.h"

namespace emulated {

// A host cannot store a stamp that is no date and time, and normalising it
// would give another time than the one asked for.
bool IsValidDosDateTime(const DosDateTime& when);

// Seconds from 1 January 1970 of the wall-clock reading, counted as if it
// were UTC.
int64_t WallClockSeconds(const DosDateTime& when);

// The wall-clock reading of seconds from 1 January 1970 counted as if it
// were UTC: the inverse of WallClockSeconds.
DosDateTime DateTimeOfWallClock(int64_t seconds);

// Packs a wall-clock reading into DOS words; a year outside 1980 to 2107
// gives the earliest DOS stamp, 1 January 1980 00:00.
void PackDosWords(const DosDateTime& when, uint16_t& time, uint16_t& date);

}  // namespace emulated
