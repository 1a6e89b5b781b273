// Test-only preload library: removes the file named by KELVORIN_VANISH just
// before the program first looks at it by name, so that a name the program
// listed has no file behind it when the file is about to be stamped.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

using FstatatFunction = int (*)(int, const char*, struct stat*, int);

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
