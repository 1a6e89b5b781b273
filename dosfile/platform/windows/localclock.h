// The Windows host's local time. The clock readings, the stamps and the
// listing all turn universal time into local time through one conversion,
// by the zone's rules for the year in question, so that the current minute
// and the stamps counted back from it agree in every zone.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>

// The local wall-clock reading of a universal time; false when the zone
// cannot show it.
bool LocalTimeOfFileTime(const FILETIME& universal, SYSTEMTIME& local);

// Test control: the next `count` readings of the system clock give these
// universal times (FILETIME ticks) in turn, then the real clock again.
void TestAnswerSystemClock(const uint64_t* ticks, int count);
