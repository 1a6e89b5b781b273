// Setting one file's DOS date and time stamp.
#pragma once

#include <cstdint>

#include "common/types.h"

// Opens the file for writing, sets its stamp and closes it; 0 on success,
// -1 on any failure. The year may have four digits or two (80-99 for the
// 1900s, 0-79 for the 2000s).
int16_t SetFileStamp(const ByteString& path, int16_t month, int16_t day, int16_t year, int16_t hour, int16_t minute,
                     int16_t second);

// The year a stamp uses: below 1980 (compared unsigned) 1900 is added, and
// if it is still below 1980, another 100.
uint16_t NormaliseStampYear(int16_t year);

// The DOS date and time words, packed by shifts and OR in 16 bits without
// masks or range checks: a value too large for its field runs into the
// field above it, and bits beyond bit 15 are lost.
uint16_t PackDosDate(int16_t month, int16_t day, uint16_t yearUsed);
uint16_t PackDosTime(int16_t hour, int16_t minute, int16_t second);
