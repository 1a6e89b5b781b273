// Test-only preload library that makes things happen at set moments of a
// run:
//   KELVORIN_CLOCK="S.N,S.N,..."  the real-time clock answers these instants
//       (seconds and nanoseconds since 1970, UTC), one per reading, and
//       keeps the last one after that;
//   KELVORIN_RAISE=N  signal N is raised as the program first reads a
//       directory, that is in mid-run, after the banner;
//   KELVORIN_RAISE_AT_OPEN=N,S  signal S is sent to the process as it
//       opens its Nth entry (openat2, or openat of an O_PATH descriptor), on
//       whichever thread: in mid-pass;
//   KELVORIN_UNKNOWN_TYPES=1  directory reads tell no entry's type, as on
//       file systems that leave d_type DT_UNKNOWN;
//   KELVORIN_COUNT_READS=PATH  the number of directory reads so far is
//       written to PATH after each one;
//   KELVORIN_MILLISECONDS_PER_OPEN=N  the monotonic clock stands still but
//       for N milliseconds more at each entry the program opens (openat2,
//       or openat of an O_PATH descriptor), as on a file system where each
//       file takes that long: a slow run whose every moment is known.
//   KELVORIN_FLOCK_ERROR=N  flock fails with errno N, as on a file system
//       that has no locks for directories;
//   KELVORIN_THREADS_ALLOWED=N  pthread_create makes N threads and then
//       fails with EAGAIN, as when no more threads can be had;
//   KELVORIN_COUNT_THREADS=PATH  the number of threads made so far is
//       written to PATH after each one;
//   KELVORIN_COUNT_STAMPS=PATH  at the process's exit, "MAIN OTHERS" is
//       written to PATH: the time changes (utimensat) made on the main
//       thread and on the others.

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// With 64-bit time on a 32-bit target the C library's entry point has
// another name; this file's definition below takes that name too.
#if defined(__USE_TIME_BITS64) && __TIMESIZE == 32
constexpr const char* kRealClockName = "__clock_gettime64";
constexpr const char* kRealUtimensatName = "__utimensat64";
#else
constexpr const char* kRealClockName = "clock_gettime";
constexpr const char* kRealUtimensatName = "utimensat";
#endif

using ClockFunction = int (*)(clockid_t, timespec*);
using DirectoryFunction = ssize_t (*)(int, void*, size_t);
using OpenatFunction = int (*)(int, const char*, int, ...);
using SyscallFunction = long (*)(long, ...);

std::atomic<long> entriesOpened{0};

// Counts an entry opened, and sends KELVORIN_RAISE_AT_OPEN's signal to the
// process at its entry.
void NoteEntryOpened() {
    long opened = ++entriesOpened;
    static const char* raiseAt = getenv("KELVORIN_RAISE_AT_OPEN");
    if (raiseAt == nullptr) return;
    char* comma = nullptr;
    long at = strtol(raiseAt, &comma, 10);
    if (opened == at && *comma == ',') kill(getpid(), atoi(comma + 1));
}

// Writes a count to the file at path, where a path is given.
void WriteCount(const char* path, int count) {
    if (path == nullptr) return;
    char text[16];
    int textLength = snprintf(text, sizeof text, "%d", count);
    int out = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) return;
    ssize_t written = write(out, text, static_cast<size_t>(textLength));
    (void)written;  // the test finds a short count
    close(out);
}

// The monotonic clock of KELVORIN_MILLISECONDS_PER_OPEN; false without it.
bool SlowRunInstant(timespec& instant) {
    static const char* perOpen = getenv("KELVORIN_MILLISECONDS_PER_OPEN");
    if (perOpen == nullptr) return false;
    long long milliseconds = 1000000 + entriesOpened * atoll(perOpen);
    instant.tv_sec = static_cast<time_t>(milliseconds / 1000);
    instant.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000;
    return true;
}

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

extern "C" int clock_gettime(clockid_t clock, timespec* instant) {
    static ClockFunction real = reinterpret_cast<ClockFunction>(dlsym(RTLD_NEXT, kRealClockName));
    if (clock == CLOCK_REALTIME && NextScriptedInstant(*instant)) return 0;
    if (clock == CLOCK_MONOTONIC && SlowRunInstant(*instant)) return 0;
    return real(clock, instant);
}

// The function flock shares its name with <fcntl.h>'s struct flock.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
extern "C" int flock(int fd, int operation) {
    using FlockFunction = int (*)(int, int);
    static FlockFunction real = reinterpret_cast<FlockFunction>(dlsym(RTLD_NEXT, "flock"));
    const char* error = getenv("KELVORIN_FLOCK_ERROR");
    if (error == nullptr) return real(fd, operation);
    errno = atoi(error);
    return -1;
}
#pragma GCC diagnostic pop

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*),
                              void* argument) {
    using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static CreateFunction real = reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "pthread_create"));
    static std::atomic<int> made{0};
    const char* allowed = getenv("KELVORIN_THREADS_ALLOWED");
    if (allowed != nullptr && made.load() >= atoi(allowed)) return EAGAIN;
    int result = real(thread, attributes, body, argument);
    if (result != 0) return result;
    int count = ++made;
    WriteCount(getenv("KELVORIN_COUNT_THREADS"), count);
    return 0;
}

std::atomic<int> mainThreadStamps{0};
std::atomic<int> otherThreadStamps{0};

extern "C" int utimensat(int dirfd, const char* path, const timespec times[2], int flags) {
    using UtimensatFunction = int (*)(int, const char*, const timespec*, int);
    static UtimensatFunction real = reinterpret_cast<UtimensatFunction>(dlsym(RTLD_NEXT, kRealUtimensatName));
    // The program's question whether the kernel has the call, on no file,
    // stamps nothing.
    if (dirfd != -1) ++(gettid() == getpid() ? mainThreadStamps : otherThreadStamps);
    return real(dirfd, path, times, flags);
}

__attribute__((destructor)) void WriteStampCounts() {
    const char* path = getenv("KELVORIN_COUNT_STAMPS");
    if (path == nullptr) return;
    char text[32];
    int length = snprintf(text, sizeof text, "%d %d", mainThreadStamps.load(), otherThreadStamps.load());
    int out = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) return;
    ssize_t written = write(out, text, static_cast<size_t>(length));
    (void)written;  // the test finds a short count
    close(out);
}

extern "C" ssize_t getdents64(int fd, void* buffer, size_t length) {
    static DirectoryFunction real = reinterpret_cast<DirectoryFunction>(dlsym(RTLD_NEXT, "getdents64"));
    static bool raised = false;
    const char* signal = getenv("KELVORIN_RAISE");
    if (!raised && signal != nullptr) {
        raised = true;
        raise(atoi(signal));
    }
    ssize_t got = real(fd, buffer, length);
    if (getenv("KELVORIN_UNKNOWN_TYPES") != nullptr)
        for (ssize_t position = 0; position < got;) {
            dirent64* entry = reinterpret_cast<dirent64*>(static_cast<char*>(buffer) + position);
            entry->d_type = DT_UNKNOWN;
            position += entry->d_reclen;
        }
    static int reads = 0;
    ++reads;
    WriteCount(getenv("KELVORIN_COUNT_READS"), reads);
    return got;
}

extern "C" int openat(int dirfd, const char* path, int flags, ...) {
    static OpenatFunction real = reinterpret_cast<OpenatFunction>(dlsym(RTLD_NEXT, "openat"));
    va_list rest;
    va_start(rest, flags);
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(rest, int)) : 0;
    va_end(rest);
    if ((flags & O_PATH) != 0) NoteEntryOpened();
    return real(dirfd, path, flags, mode);
}

// openat2 has no wrapper of its own in the C library.
extern "C" long syscall(long number, ...) {
    static SyscallFunction real = reinterpret_cast<SyscallFunction>(dlsym(RTLD_NEXT, "syscall"));
    va_list rest;
    va_start(rest, number);
    // Only as many arguments are read as the program passes (openat2 four,
    // futex six): one read past them reads the caller's stack.
    int count = 6;
#ifdef SYS_openat2
    if (number == SYS_openat2) count = 4;
#endif
    long a[6] = {};
    for (int i = 0; i < count; ++i) a[i] = va_arg(rest, long);
    va_end(rest);
    long result = real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
#ifdef SYS_openat2
    // A kernel (or an emulator) without openat2 makes the program open
    // the entry again by openat, which counts then; the program's question
    // whether the kernel has the call, on no directory, opens nothing.
    if (number == SYS_openat2 && static_cast<int>(a[0]) != -1 && (result >= 0 || errno != ENOSYS)) NoteEntryOpened();
#endif
    return result;
}
