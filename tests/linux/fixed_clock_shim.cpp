// Test-only preload library: stops the real-time clock at the local time
// given in KELVORIN_FIXED_CLOCK ("YYYY-MM-DD HH:MM:SS", optionally with a
// fraction of a second), read in the zone of TZ. Other clocks, and every
// clock when the variable is unset or malformed, run as usual. It is built
// for the target with the tests, so that it also works under an emulator.

#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// With 64-bit time on a 32-bit target the C library's entry point has
// another name; this file's definition below takes that name too.
#if defined(__USE_TIME_BITS64) && __TIMESIZE == 32
constexpr const char* kRealClockName = "__clock_gettime64";
#else
constexpr const char* kRealClockName = "clock_gettime";
#endif

using ClockFunction = int (*)(clockid_t, timespec*);

struct FixedClock {
    bool set = false;
    timespec at{};
};

// Reads the fraction of ".70" or ".5" as nanoseconds.
long FractionInNanoseconds(const char* digits) {
    long nanoseconds = 0, scale = 100000000;
    for (; *digits >= '0' && *digits <= '9' && scale > 0; ++digits, scale /= 10) nanoseconds += (*digits - '0') * scale;
    return nanoseconds;
}

FixedClock ReadFixedClock() {
    FixedClock clock;
    const char* text = getenv("KELVORIN_FIXED_CLOCK");
    if (text == nullptr) return clock;
    tm local{};
    int consumed = 0;
    if (sscanf(text, "%d-%d-%d %d:%d:%d%n", &local.tm_year, &local.tm_mon, &local.tm_mday, &local.tm_hour,
               &local.tm_min, &local.tm_sec, &consumed) != 6)
        return clock;
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    local.tm_isdst = -1;  // whatever the zone has in force then
    clock.at.tv_sec = mktime(&local);
    clock.at.tv_nsec = text[consumed] == '.' ? FractionInNanoseconds(text + consumed + 1) : 0;
    clock.set = true;
    return clock;
}

}  // namespace

extern "C" int clock_gettime(clockid_t which, timespec* now) {
    static const FixedClock fixed = ReadFixedClock();
    if (which == CLOCK_REALTIME && fixed.set) {
        *now = fixed.at;
        return 0;
    }
    static ClockFunction real = reinterpret_cast<ClockFunction>(dlsym(RTLD_NEXT, kRealClockName));
    return real(which, now);
}
