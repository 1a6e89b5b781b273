// Answers the Windows host's readings of the system clock with times a test
// sets: the linker's --wrap (see tests/CMakeLists.txt) sends them here first.

#include "tests/windows/clock_seam.h"

#include <windows.h>

#include "dosfile/platform/windows/windowshost.h"

extern "C" void __real_HostReadSystemClock(FILETIME* now);

namespace {

constexpr int kClockAnswerSlots = 4;
uint64_t clockAnswers[kClockAnswerSlots];
int clockAnswersGiven = 0;
int clockAnswersLeft = 0;

}  // namespace

void TestAnswerSystemClock(const uint64_t* ticks, int count) {
    if (count < 0) count = 0;
    if (count > kClockAnswerSlots) count = kClockAnswerSlots;
    for (int i = 0; i < count; ++i) clockAnswers[i] = ticks[i];
    clockAnswersGiven = 0;
    clockAnswersLeft = count;
}

extern "C" void __wrap_HostReadSystemClock(FILETIME* now) {
    if (clockAnswersLeft <= 0) {
        __real_HostReadSystemClock(now);
        return;
    }
    --clockAnswersLeft;
    uint64_t ticks = clockAnswers[clockAnswersGiven++];
    *now = FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}
