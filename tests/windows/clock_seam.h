// Test control of the Windows host's system clock.
#pragma once

#include <cstdint>

// The next `count` readings of the system clock give these universal times
// (FILETIME ticks) in turn, then the real clock again.
void TestAnswerSystemClock(const uint64_t* ticks, int count);
