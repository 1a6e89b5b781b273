// Makes the Linux host meet the kernel calls of older kernels: the linker's
// --wrap (see tests/CMakeLists.txt) sends the test program's syscall and
// utimensat here first, and while the control is on, openat2 is a system
// call the kernel does not know and utimensat refuses AT_EMPTY_PATH, as
// before Linux 5.6 and 5.8. A time change can also be made to fail with a
// chosen error.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdarg>

#include "tests/support/testing.h"

extern "C" {
long __real_syscall(long number, ...);
int __real_utimensat(int directoryFd, const char* path, const struct timespec times[2], int flags);
}

namespace {

bool olderKernel = false;

int timeChangeError = 0;
int timeChangesBeforeError = 0;
bool dropTimeChanges = false;

}  // namespace

void TestUseOlderKernelCalls(bool older) { olderKernel = older; }

void TestDropTimeChanges(bool drop) { dropTimeChanges = drop; }

void TestFailTimeChange(int error, int skip) {
    timeChangeError = error;
    timeChangesBeforeError = skip;
}

extern "C" {

// A system call takes at most six arguments, passed on as they came.
long __wrap_syscall(long number, ...) {
#ifdef SYS_openat2
    if (olderKernel && number == SYS_openat2) {
        errno = ENOSYS;
        return -1;
    }
#endif
    va_list arguments;
    va_start(arguments, number);
    long a[6];
    for (long& argument : a) argument = va_arg(arguments, long);
    va_end(arguments);
    return __real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int __wrap_utimensat(int directoryFd, const char* path, const struct timespec times[2], int flags) {
    if (timeChangeError != 0 && timeChangesBeforeError-- == 0) {
        errno = timeChangeError;
        timeChangeError = 0;
        return -1;
    }
    if (dropTimeChanges) return 0;
    if (olderKernel && (flags & AT_EMPTY_PATH) != 0) {
        errno = EINVAL;
        return -1;
    }
    return __real_utimensat(directoryFd, path, times, flags);
}

}  // extern "C"
