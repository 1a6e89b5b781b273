// Linux host: the mounted drive and DOS paths (see linux/linuxhost.h).

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dosfile/platform/emulated/drive.h"
#include "dosfile/platform/emulated/localtime.h"
#include "dosfile/platform/emulated/machine.h"
#include "dosfile/platform/linux/linuxhost.h"

namespace {

using emulated::Failure;
using emulated::Success;
using linuxhost::ErrorOutcome;
using linuxhost::ResolvedPath;

int rootFd = -1;
int rootOpenError = ENOENT;  // why the mount failed, while rootFd is -1

// "C:\NAME" with NAME a DOS name (the separators after the drive may be
// repeated, as anywhere in a path), the path of every file the program
// stamps: the root and the name, found without splitting the path.
bool IsNameAtRoot(const char* path, ResolvedPath& resolved) {
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    if ((path[0] != 'C' && path[0] != 'c') || path[1] != ':' || !separator(path[2])) return false;
    const char* name = path + 3;
    while (separator(*name)) ++name;
    size_t length = 0;
    while (name[length] != '\0') {
        if (separator(name[length]) || length == emulated::kNameCapacity - 1) return false;
        ++length;
    }
    if (!emulated::IsDosName(name, length, false)) return false;
    resolved.directoryFd = rootFd;
    memcpy(resolved.name, name, length + 1);
    return true;
}

}  // namespace

namespace linuxhost {

HostOutcome ResolvePath(const char* path, bool wildcards, ResolvedPath& resolved) {
    if (rootFd < 0) return ErrorOutcome(rootOpenError, kDosPathNotFound);
    if (!wildcards && IsNameAtRoot(path, resolved)) return emulated::Outcome(Success(0));
    emulated::PathParts parts;
    uint16_t error = emulated::SplitDosPath(path, emulated::CurrentDirectoryOfDrive(), wildcards, parts);
    if (error != 0) return emulated::Outcome(Failure(error));

    int fd = rootFd;
    for (size_t i = 0; i + 1 < parts.count; ++i) {
        int next = openat(fd, parts.components[i], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int openError = errno;
        ReleaseDirectory(fd);
        if (next < 0) return ErrorOutcome(openError, kDosPathNotFound);
        fd = next;
    }
    resolved.directoryFd = fd;
    strcpy(resolved.name, parts.components[parts.count - 1]);
    return emulated::Outcome(Success(0));
}

void ReleaseDirectory(int fd) {
    if (fd != rootFd && fd >= 0) close(fd);
}

int RootDirectory() { return rootFd; }

}  // namespace linuxhost

// The mount's own failure, as the C library words it.
const char* HostDirectoryProblem(const char*, bool& unreadable) {
    unreadable = rootOpenError == EACCES || rootOpenError == EPERM;
    return strerror(rootOpenError);
}

// The lock is the root's own descriptor's, let go with it or with the
// process.
DriveLock HostLockDriveC(uint32_t waitMilliseconds, const char*& problem) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t deadline = now.tv_sec * 1000 + now.tv_nsec / 1000000 + waitMilliseconds;
    for (;;) {
        if (flock(rootFd, LOCK_EX | LOCK_NB) == 0) return DriveLock::Held;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            problem = strerror(errno);
            return DriveLock::Unavailable;
        }
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec * 1000 + now.tv_nsec / 1000000 >= deadline) return DriveLock::HeldByAnother;
        timespec pause{0, 50 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

void HostUnlockDriveC() {
    if (rootFd >= 0) flock(rootFd, LOCK_UN);
}

// The directory a path names, through every link on the way.
bool HostIdentifyDirectory(const char* hostPath, DirectoryIdentity& identity) {
    struct stat status {};
    if (stat(hostPath, &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    identity = DirectoryIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
    return true;
}

bool MountDriveC(const char* hostRoot, const char* currentDir) {
    linuxhost::EndAllSearches();
    linuxhost::LetAllFilesGo();
    if (rootFd >= 0) close(rootFd);
    rootFd = -1;
    emulated::ForgetLocalZone();  // the zone may have changed with the mount
    if (!emulated::SetCurrentDirectoryOfDrive(currentDir)) return false;
    rootFd = open(hostRoot, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    rootOpenError = errno;
    if (rootFd < 0) return false;
    linuxhost::LearnAboutTheMount();
    return true;
}
