// The Windows host's local time. The clock readings, the stamps and the
// listing all turn universal time into local time through one conversion,
// by the zone's rules for the year in question, so that the current minute
// and the stamps counted back from it agree in every zone.
#pragma once

#include <windows.h>

#include <cstdint>

// The local wall-clock reading of a universal time; false when the zone
// cannot show it.
bool LocalTimeOfFileTime(const FILETIME& universal, SYSTEMTIME& local);

// The system clock, universal time. It lives apart from the clock readings
// that use it, with C linkage, so that a test program can answer it with
// times of its own (the linker's --wrap).
extern "C" void HostReadSystemClock(FILETIME* now);
