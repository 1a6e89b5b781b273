// Test-only preload library that makes things happen at set moments of a
// run:
//   KELVORIN_CLOCK="S.N,S.N,..."  the real-time clock answers these instants
//       (seconds and nanoseconds since 1970, UTC), one per reading, and
//       keeps the last one after that;
//   KELVORIN_RAISE=N  signal N is raised as the program first reads a
//       directory, that is in mid-run, after the banner;
//   KELVORIN_FLOCK_ERROR=N  flock fails with errno N, as on a file system
//       that has no locks for directories.

#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

using ClockFunction = int (*)(clockid_t, timespec*);
using DirectoryFunction = ssize_t (*)(int, void*, size_t);

// The next instant of KELVORIN_CLOCK; false when there is none.
bool NextScriptedInstant(timespec& instant) {
    static const char* next = getenv("KELVORIN_CLOCK");
    static timespec last{};
    static bool any = false;
    if (next == nullptr) return false;
    if (*next != '\0') {
        char* end = nullptr;
        last.tv_sec = strtoll(next, &end, 10);
        last.tv_nsec = 0;
        if (*end == '.') {
            long scale = 100000000;
            for (++end; *end >= '0' && *end <= '9'; ++end, scale /= 10) last.tv_nsec += (*end - '0') * scale;
        }
        next = *end == ',' ? end + 1 : end;
        any = true;
    }
    instant = last;
    return any;
}

}  // namespace

// With 64-bit time on a 32-bit target the C library's entry point has
// another name; this file's definition below takes that name too.
#if defined(__USE_TIME_BITS64) && __TIMESIZE == 32
constexpr const char* kRealClockName = "__clock_gettime64";
#else
constexpr const char* kRealClockName = "clock_gettime";
#endif

extern "C" int clock_gettime(clockid_t clock, timespec* instant) {
    static ClockFunction real = reinterpret_cast<ClockFunction>(dlsym(RTLD_NEXT, kRealClockName));
    if (clock == CLOCK_REALTIME && NextScriptedInstant(*instant)) return 0;
    return real(clock, instant);
}

extern "C" int flock(int fd, int operation) {
    using FlockFunction = int (*)(int, int);
    static FlockFunction real = reinterpret_cast<FlockFunction>(dlsym(RTLD_NEXT, "flock"));
    const char* error = getenv("KELVORIN_FLOCK_ERROR");
    if (error == nullptr) return real(fd, operation);
    errno = atoi(error);
    return -1;
}

extern "C" ssize_t getdents64(int fd, void* buffer, size_t length) {
    static DirectoryFunction real = reinterpret_cast<DirectoryFunction>(dlsym(RTLD_NEXT, "getdents64"));
    static bool raised = false;
    const char* signal = getenv("KELVORIN_RAISE");
    if (!raised && signal != nullptr) {
        raised = true;
        raise(atoi(signal));
    }
    return real(fd, buffer, length);
}
