// Test-only preload library: removes the file named by KELVORIN_VANISH just
// before the program first looks at it by name (a status call or an open),
// so that a name the program listed has no file behind it when the file is
// about to be stamped.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

using FstatatFunction = int (*)(int, const char*, struct stat*, int);
using OpenatFunction = int (*)(int, const char*, int, ...);
using SyscallFunction = long (*)(long, ...);

void RemoveIfNamed(int dirfd, const char* path) {
    static bool removed = false;
    const char* victim = getenv("KELVORIN_VANISH");
    if (removed || victim == nullptr || strcmp(path, victim) != 0) return;
    removed = true;
    unlinkat(dirfd, path, 0);
}

}  // namespace

extern "C" int fstatat(int dirfd, const char* path, struct stat* status, int flags) {
    static FstatatFunction real = reinterpret_cast<FstatatFunction>(dlsym(RTLD_NEXT, "fstatat"));
    RemoveIfNamed(dirfd, path);
    return real(dirfd, path, status, flags);
}

extern "C" int openat(int dirfd, const char* path, int flags, ...) {
    static OpenatFunction real = reinterpret_cast<OpenatFunction>(dlsym(RTLD_NEXT, "openat"));
    va_list rest;
    va_start(rest, flags);
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(rest, int)) : 0;
    va_end(rest);
    RemoveIfNamed(dirfd, path);
    return real(dirfd, path, flags, mode);
}

// openat2 has no wrapper of its own in the C library.
extern "C" long syscall(long number, ...) {
    static SyscallFunction real = reinterpret_cast<SyscallFunction>(dlsym(RTLD_NEXT, "syscall"));
    va_list rest;
    va_start(rest, number);
    long a[6];
    for (long& argument : a) argument = va_arg(rest, long);
    va_end(rest);
#ifdef SYS_openat2
    if (number == SYS_openat2) RemoveIfNamed(static_cast<int>(a[0]), reinterpret_cast<const char*>(a[1]));
#endif
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
