// Makes the Linux host meet the kernel calls of older kernels: the linker's
// --wrap (see tests/CMakeLists.txt) sends the test program's syscall,
// statx, name_to_handle_at and utimensat here first, and while the control
// is on, openat2 is a system call the kernel does not know, statx gives no
// mount and utimensat refuses AT_EMPTY_PATH, as before Linux 5.6 and 5.8;
// name_to_handle_at can be made to find no file handles. A time change can also be made to fail with a
// chosen error or be dropped, and fstatfs and getxattr can answer for a
// file system of another kind. The processors the process may use and the
// threads it may start can be set too, and the threads it starts counted.

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tests/support/testing.h"

// With 64-bit times and file offsets on a 32-bit target the C library's
// entry points have other names, which tests/CMakeLists.txt wraps instead.
#if defined(__USE_TIME_BITS64) && __TIMESIZE == 32
#define KELVORIN_WRAP_UTIMENSAT __wrap___utimensat64
#define KELVORIN_REAL_UTIMENSAT __real___utimensat64
#else
#define KELVORIN_WRAP_UTIMENSAT __wrap_utimensat
#define KELVORIN_REAL_UTIMENSAT __real_utimensat
#endif
#if defined(__USE_TIME_BITS64) && __TIMESIZE == 32
#define KELVORIN_WRAP_CLOCK __wrap___clock_gettime64
#define KELVORIN_REAL_CLOCK __real___clock_gettime64
#else
#define KELVORIN_WRAP_CLOCK __wrap_clock_gettime
#define KELVORIN_REAL_CLOCK __real_clock_gettime
#endif
#if defined(__USE_FILE_OFFSET64) && __WORDSIZE == 32
#define KELVORIN_WRAP_FSTATFS __wrap_fstatfs64
#define KELVORIN_REAL_FSTATFS __real_fstatfs64
#else
#define KELVORIN_WRAP_FSTATFS __wrap_fstatfs
#define KELVORIN_REAL_FSTATFS __real_fstatfs
#endif

extern "C" {
int __real_sched_getaffinity(pid_t pid, size_t size, cpu_set_t* set);
int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*), void* argument);
long __real_syscall(long number, ...);
int KELVORIN_REAL_FSTATFS(int fd, struct statfs* fileSystem);
ssize_t __real_getxattr(const char* path, const char* name, void* value, size_t size);
int __real_statx(int directoryFd, const char* path, int flags, unsigned int mask, struct statx* status);
int __real_name_to_handle_at(int directoryFd, const char* path, struct file_handle* handle, int* mount, int flags);
int KELVORIN_REAL_UTIMENSAT(int directoryFd, const char* path, const struct timespec times[2], int flags);
int KELVORIN_REAL_CLOCK(clockid_t clock, struct timespec* now);
}

namespace {

bool olderKernel = false;
bool olderTimes = false;
bool noFileHandles = false;
bool statxTellsMounts = false;

int timeChangeError = 0;
int timeChangesBeforeError = 0;
bool dropTimeChanges = false;

// The real-time clock's fixed reading, and the latest time the file system
// stores (0: none).
int64_t fixedClock = 0;
int64_t latestStored = 0;

// The file whose time changes fail, by name, from whichever thread, and
// the one whose time changes are dropped.
char failingName[32] = "";
int failingNameError = 0;
char droppedName[32] = "";

// The processors sched_getaffinity reports (0: the real ones); the thread
// starts before the failing ones, how many fail, and the file that gets
// the threads started and the starts tried. Only the main thread starts
// threads.
int processorsSeen = 0;
int threadStartsBeforeFailure = -1;
int threadStartsFailing = 0;
char threadCountPath[4096] = "";
int threadsStarted = 0;
int threadStartsTried = 0;

void WriteThreadCounts() {
    if (threadCountPath[0] == '\0') return;
    FILE* out = fopen(threadCountPath, "w");
    if (out == nullptr) return;
    fprintf(out, "%d %d\n", threadsStarted, threadStartsTried);
    fclose(out);
}

// The name of the file a descriptor holds, from its link in /proc.
bool DescriptorNames(int fd, const char* name) {
    char link[40], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) return false;
    target[length] = '\0';
    const char* last = strrchr(target, '/');
    return strcmp(last == nullptr ? target : last + 1, name) == 0;
}

long seenFileSystemType = 0;
int attributeAnswer = 0;
int attributeQuestions = 0;

}  // namespace

void TestUseOlderKernelCalls(bool older) { olderKernel = olderTimes = older; }

void TestUseOlderOpensOnly(bool older) {
    olderKernel = older;
    olderTimes = false;
}

void TestRefuseFileHandles(bool refuse) { noFileHandles = refuse; }

void TestTellMountsByStatx(bool tell) { statxTellsMounts = tell; }

void TestDropTimeChanges(bool drop) { dropTimeChanges = drop; }

void TestSeeFileSystemAs(long type, int answer) {
    seenFileSystemType = type;
    attributeAnswer = answer;
    attributeQuestions = 0;
}

int TestAttributeQuestions() { return attributeQuestions; }

void TestFixClock(int64_t seconds) { fixedClock = seconds; }

void TestClampTimesPast(int64_t latest) { latestStored = latest; }

void TestFailTimeChangeOf(const char* name, int error) {
    snprintf(failingName, sizeof failingName, "%s", name);
    failingNameError = error;
}

void TestDropTimeChangeOf(const char* name) { snprintf(droppedName, sizeof droppedName, "%s", name); }

void TestSeeProcessors(int count) { processorsSeen = count; }

void TestFailThreadStarts(int skip, int count) {
    threadStartsBeforeFailure = skip;
    threadStartsFailing = count;
}

void TestCountThreadsInto(const char* path) {
    snprintf(threadCountPath, sizeof threadCountPath, "%s", path);
    threadsStarted = 0;
    threadStartsTried = 0;
    WriteThreadCounts();
}

void TestFailTimeChange(int error, int skip) {
    timeChangeError = error;
    timeChangesBeforeError = skip;
}

extern "C" {

// A system call takes at most six arguments, passed on as they came; only
// as many are read as the program passes (openat2 four, futex six), since
// one read past them reads the caller's stack.
long __wrap_syscall(long number, ...) {
    int count = 6;
#ifdef SYS_openat2
    if (olderKernel && number == SYS_openat2) {
        errno = ENOSYS;
        return -1;
    }
    if (number == SYS_openat2) count = 4;
#endif
    va_list arguments;
    va_start(arguments, number);
    long a[6] = {};
    for (int i = 0; i < count; ++i) a[i] = va_arg(arguments, long);
    va_end(arguments);
    return __real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int KELVORIN_WRAP_FSTATFS(int fd, struct statfs* fileSystem) {
    int result = KELVORIN_REAL_FSTATFS(fd, fileSystem);
    if (result == 0 && seenFileSystemType != 0 && fileSystem->f_type != PROC_SUPER_MAGIC)
        fileSystem->f_type = seenFileSystemType;
    return result;
}

ssize_t __wrap_getxattr(const char* path, const char* name, void* value, size_t size) {
    if (seenFileSystemType == 0) return __real_getxattr(path, name, value, size);
    ++attributeQuestions;
    if (attributeAnswer != 0) {
        errno = attributeAnswer;
        return -1;
    }
    static const unsigned char kReadOnlyArchive[4] = {0, 0, 0, 0x21};
    if (size < sizeof kReadOnlyArchive) return sizeof kReadOnlyArchive;
    memcpy(value, kReadOnlyArchive, sizeof kReadOnlyArchive);
    return sizeof kReadOnlyArchive;
}

int __wrap_statx(int directoryFd, const char* path, int flags, unsigned int mask, struct statx* status) {
    int result = __real_statx(directoryFd, path, flags, mask, status);
    if (result == 0 && olderKernel && !statxTellsMounts) status->stx_mask &= ~static_cast<unsigned int>(STATX_MNT_ID);
    return result;
}

int __wrap_name_to_handle_at(int directoryFd, const char* path, struct file_handle* handle, int* mount, int flags) {
    if (noFileHandles) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return __real_name_to_handle_at(directoryFd, path, handle, mount, flags);
}

int KELVORIN_WRAP_UTIMENSAT(int directoryFd, const char* path, const struct timespec times[2], int flags) {
    // The host's question whether the kernel knows AT_EMPTY_PATH, on a
    // descriptor that is none, is no time change.
    if (directoryFd == -1) {
        if (olderTimes && (flags & AT_EMPTY_PATH) != 0) {
            errno = EINVAL;
            return -1;
        }
        return KELVORIN_REAL_UTIMENSAT(directoryFd, path, times, flags);
    }
    if (failingNameError != 0 && (flags & AT_EMPTY_PATH) != 0 && DescriptorNames(directoryFd, failingName)) {
        errno = failingNameError;
        return -1;
    }
    if (droppedName[0] != '\0' && (flags & AT_EMPTY_PATH) != 0 && DescriptorNames(directoryFd, droppedName)) return 0;
    if (timeChangeError != 0 && timeChangesBeforeError-- == 0) {
        errno = timeChangeError;
        timeChangeError = 0;
        return -1;
    }
    if (dropTimeChanges) return 0;
    if (olderTimes && (flags & AT_EMPTY_PATH) != 0) {
        errno = EINVAL;
        return -1;
    }
    if (latestStored != 0 && times != nullptr && times[1].tv_sec > latestStored) {
        struct timespec clamped[2] = {times[0], {static_cast<time_t>(latestStored), 0}};
        return KELVORIN_REAL_UTIMENSAT(directoryFd, path, clamped, flags);
    }
    return KELVORIN_REAL_UTIMENSAT(directoryFd, path, times, flags);
}

int __wrap_sched_getaffinity(pid_t pid, size_t size, cpu_set_t* set) {
    int result = __real_sched_getaffinity(pid, size, set);
    if (result != 0 || processorsSeen == 0) return result;
    CPU_ZERO_S(size, set);
    for (int processor = 0; processor < processorsSeen; ++processor) CPU_SET_S(processor, size, set);
    return 0;
}

int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*), void* argument) {
    ++threadStartsTried;
    bool fails = false;
    if (threadStartsBeforeFailure == 0 && threadStartsFailing > 0) {
        --threadStartsFailing;
        fails = true;
    } else if (threadStartsBeforeFailure > 0) {
        --threadStartsBeforeFailure;
    }
    int result = fails ? EAGAIN : __real_pthread_create(thread, attributes, body, argument);
    if (result == 0) ++threadsStarted;
    WriteThreadCounts();
    return result;
}

int KELVORIN_WRAP_CLOCK(clockid_t clock, struct timespec* now) {
    if (clock != CLOCK_REALTIME || fixedClock == 0) return KELVORIN_REAL_CLOCK(clock, now);
    now->tv_sec = static_cast<time_t>(fixedClock);
    now->tv_nsec = 0;
    return 0;
}

}  // extern "C"
