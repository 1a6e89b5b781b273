// Linux host: the MS-DOS operations over the host's file system.
//
// The directory the program is started in is mounted as the root of drive
// C:, the way a DOS emulator mounts a folder. DOS paths are resolved
// component by component beneath that root and never leave it: ".." is
// taken lexically and cannot climb above the root, no component may follow
// a symbolic link, and only names that DOS itself could hold (8.3 names)
// are seen or opened, so no host name can carry a separator or a wildcard
// into a DOS path.
//
// A file is opened as a descriptor on the very entry that was checked: the
// checks, the time change and the close all go through it, so whatever is
// renamed into the name meanwhile is never stamped, and no link and no
// mount on the name is crossed.
//
// Failures of the medium itself (read-only file system, I/O error, missing
// medium) go through INT 24h like a DOS device failure; everything else
// maps to the DOS error code of the same meaning.

#include "dosfile/platform/dosops.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "dosfile/platform/emulated/dosnames.h"
#include "dosfile/platform/emulated/handles.h"
#include "dosfile/platform/emulated/hostops.h"
#include "dosfile/platform/emulated/doswords.h"
#include "dosfile/platform/emulated/localtime.h"
#include "dosfile/platform/emulated/machine.h"
#include "dosfile/platform/emulated/searchslots.h"
#include "dosfile/platform/emulated/drive.h"

namespace {

using emulated::CriticalFailure;
using emulated::Failure;
using emulated::Success;

// Host errors: the ones that mean the medium failed become critical errors,
// the rest DOS error codes. notFound is the code for a missing entry: 2 for
// the file named last in a path, 3 for a directory on the way to it.
DosResult HostFailure(int error, uint16_t notFound) {
    switch (error) {
    case ENOENT:
        return Failure(notFound);
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
        return Failure(kDosPathNotFound);
    case EMFILE:
    case ENFILE:
        return Failure(kDosTooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EXDEV:  // a mount on the name: another file system's file
        return Failure(kDosAccessDenied);
    case EROFS:
        return CriticalFailure(kCriticalWriteProtect);
    case ENOMEDIUM:
    case ENODEV:
    case ENXIO:
        return CriticalFailure(kCriticalDriveNotReady);
    default:
        return CriticalFailure(kCriticalGeneralFailure);
    }
}

// ---------------------------------------------------------------------------
// The mounted drive and DOS paths.

int rootFd = -1;
int rootOpenError = ENOENT;  // why the mount failed, while rootFd is -1

// A resolved path: an open directory beneath the root and the name of the
// last component inside it.
struct ResolvedPath {
    int directoryFd;
    char name[emulated::kNameCapacity];
};

void ReleaseDirectory(int fd) {
    if (fd != rootFd && fd >= 0) close(fd);
}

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

// Resolves a NUL-terminated DOS path whose last component names a file or
// a pattern. Directories are opened one by one without following links.
DosResult ResolvePath(const char* path, bool wildcards, ResolvedPath& resolved) {
    if (rootFd < 0) return HostFailure(rootOpenError, kDosPathNotFound);
    if (!wildcards && IsNameAtRoot(path, resolved)) return Success(0);
    emulated::PathParts parts;
    uint16_t error = emulated::SplitDosPath(path, emulated::CurrentDirectoryOfDrive(), wildcards, parts);
    if (error != 0) return Failure(error);

    int fd = rootFd;
    for (size_t i = 0; i + 1 < parts.count; ++i) {
        int next = openat(fd, parts.components[i], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int openError = errno;
        ReleaseDirectory(fd);
        if (next < 0) return HostFailure(openError, kDosPathNotFound);
        fd = next;
    }
    resolved.directoryFd = fd;
    strcpy(resolved.name, parts.components[parts.count - 1]);
    return Success(0);
}

// ---------------------------------------------------------------------------
// DOS date and time words and host time.

}  // namespace

// The wall clock that localtime_r shows at the instant, less the instant.
// This is tm_gmtoff except in zones that count leap seconds ("right/"
// zones), whose clocks also run behind by the leap seconds so far. A leap
// second itself (second 60) counts as a second showing of second 59, so
// that second 0 of the next minute belongs to the instant after it alone.
int64_t emulated::HostUtcOffsetAt(int64_t instant) {
    time_t at = static_cast<time_t>(instant);
    tm local{};
    if (localtime_r(&at, &local) == nullptr) return 0;
    DosDateTime shown{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                local.tm_hour,        local.tm_min,     local.tm_sec > 59 ? 59 : local.tm_sec};
    return emulated::WallClockSeconds(shown) - instant;
}

namespace {

void PackHostTime(time_t instant, uint16_t& time, uint16_t& date) {
    tm local{};
    localtime_r(&instant, &local);
    emulated::PackDosWords(DosDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                                 local.tm_min, local.tm_sec},
                           time, date);
}

// ---------------------------------------------------------------------------
// Searches: each runs in one of the shared search slots, with its open
// directory and the entries read from it kept here.

constexpr size_t kDirectoryBufferSize = 32768;

struct Search {
    int fd;  // -1 while the slot runs no search
    uint16_t attribute;
    char pattern[11];
    size_t position;
    size_t filled;
    alignas(8) char buffer[kDirectoryBufferSize];
};

Search searches[emulated::kSearchSlots];

void CloseSearchDirectory(Search& search) {
    if (search.fd >= 0) close(search.fd);
    search.fd = -1;
}

void EndSearch(int slot) {
    CloseSearchDirectory(searches[slot]);
    emulated::ReleaseSearchSlot(slot);
}

enum class EntryKind { Skip, File, Directory };

EntryKind KindFromMode(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::File;
    if (S_ISDIR(mode)) return EntryKind::Directory;
    return EntryKind::Skip;  // links, FIFOs, sockets, devices: no DOS file
}

void FillFoundEntry(uint8_t* area, const char* name, uint8_t attribute, const struct stat* status) {
    if (status == nullptr) return emulated::FillFoundEntry(area, name, attribute, nullptr);
    emulated::FoundStamp stamp{};
    PackHostTime(status->st_mtime, stamp.time, stamp.date);
    stamp.size = status->st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(status->st_size);
    emulated::FillFoundEntry(area, name, attribute, &stamp);
}

// Judges one directory entry and, when the search takes it, fills the area.
// The entry's type comes from the directory itself; its status is read only
// where the directory cannot tell the type, or where the search asks for
// more than plain files and so compares attributes. A search for plain
// files (attribute 0) takes every ordinary file, read-only or not, and
// reports the archive bit alone for it.
bool TakeEntry(Search& search, const dirent64& entry, uint8_t* area) {
    size_t length = strlen(entry.d_name);
    if (!emulated::ExtensionMayMatch(search.pattern, entry.d_name, length)) return false;
    if (!emulated::IsDosName(entry.d_name, length, false)) return false;
    char form[11];
    emulated::ToElevenCharacterForm(entry.d_name, length, form);
    if (!emulated::MatchesPattern(search.pattern, form)) return false;

    EntryKind kind = entry.d_type == DT_REG   ? EntryKind::File
                     : entry.d_type == DT_DIR ? EntryKind::Directory
                                              : EntryKind::Skip;
    bool needStatus = entry.d_type == DT_UNKNOWN || (search.attribute != 0 && kind != EntryKind::Skip);
    struct stat status {};
    if (needStatus) {
        if (fstatat(search.fd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
        kind = KindFromMode(status.st_mode);
    }
    if (kind == EntryKind::Skip) return false;
    if (kind == EntryKind::Directory && (search.attribute & kAttrDirectory) == 0) return false;

    uint8_t attribute = kind == EntryKind::Directory ? kAttrDirectory : kAttrArchive;
    if (needStatus && (status.st_mode & S_IWUSR) == 0) attribute |= kAttrReadOnly;
    FillFoundEntry(area, entry.d_name, attribute, needStatus ? &status : nullptr);
    return true;
}

DosResult ContinueSearch(int slot, uint8_t* area) {
    Search& search = searches[slot];
    for (;;) {
        if (search.position >= search.filled) {
            ssize_t got = getdents64(search.fd, search.buffer, sizeof search.buffer);
            if (got < 0) {
                int error = errno;
                EndSearch(slot);
                return HostFailure(error, kDosNoMoreFiles);
            }
            if (got == 0) {
                EndSearch(slot);
                return Failure(kDosNoMoreFiles);
            }
            search.filled = static_cast<size_t>(got);
            search.position = 0;
        }
        const dirent64& entry = *reinterpret_cast<const dirent64*>(search.buffer + search.position);
        search.position += entry.d_reclen;
        if (TakeEntry(search, entry, area)) return Success(0);
    }
}

// ---------------------------------------------------------------------------
// File handles. Each DOS handle holds an O_PATH descriptor of the very
// entry its open checked: such a descriptor opens no device, never blocks
// on a FIFO and leaves the access time alone, and the time change and the
// close go through it (the close lets the descriptor go with the next
// batch).

int openFileFds[emulated::kHandleSlots];  // by handle slot

// The descriptors of closed handles are let go together: each unbroken run
// of descriptor numbers among them (a run of opens and closes gives them
// one after another) goes with one close_range, which thus closes exactly
// them; a descriptor on its own, or any on a kernel without close_range, is
// closed by itself. A closed handle thus costs no call of its own, and no
// more than a batch of descriptors ever waits.
constexpr int kClosingBatch = 16;
int closing[kClosingBatch];
int closingCount = 0;

void CloseRun(int low, int high) {
    if (low == high || close_range(static_cast<unsigned>(low), static_cast<unsigned>(high), 0) != 0)
        for (int fd = low; fd <= high; ++fd) close(fd);
}

void CloseWaitingDescriptors() {
    for (int i = 1; i < closingCount; ++i)  // in order, so that runs lie side by side
        for (int j = i; j > 0 && closing[j - 1] > closing[j]; --j) {
            int held = closing[j];
            closing[j] = closing[j - 1];
            closing[j - 1] = held;
        }
    for (int start = 0, end = 0; start < closingCount; start = end) {
        end = start + 1;
        while (end < closingCount && closing[end] == closing[end - 1] + 1) ++end;
        CloseRun(closing[start], closing[end - 1]);
    }
    closingCount = 0;
}

// Kernels before 5.6 have no openat2, and before 5.8 utimensat refuses
// AT_EMPTY_PATH; each lack is learnt at its first use after a mount, and
// the calls of older kernels keep the same promise.
bool noOpenat2 = false;
bool noEmptyPathTimes = false;

// The mount a descriptor lies on, as its entry in /proc tells it (the one
// report kernels without openat2 have); -1 when it cannot be had.
long long MountIdOf(int fd) {
    char path[40];
    snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
    int info = open(path, O_RDONLY | O_CLOEXEC);
    if (info < 0) return -1;
    char text[512];
    ssize_t got = read(info, text, sizeof text - 1);
    close(info);
    if (got <= 0) return -1;
    text[got] = '\0';
    const char* field = strstr(text, "mnt_id:");
    return field == nullptr ? -1 : strtoll(field + 7, nullptr, 10);
}

// Opens the entry called name in a directory as an O_PATH descriptor, not
// following a link (a link is opened as itself) and never crossing into
// another mount: a mount on the name fails with EXDEV. Gives -1 with errno.
int OpenEntry(int directoryFd, const char* name) {
    if (!noOpenat2) {
#ifdef SYS_openat2
        open_how how{};
        how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_BENEATH;
        long fd = syscall(SYS_openat2, directoryFd, name, &how, sizeof how);
        if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
#endif
        noOpenat2 = true;
    }
    int fd = openat(directoryFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    long long mount = MountIdOf(fd);
    if (mount < 0 || mount != MountIdOf(directoryFd)) {
        close(fd);
        errno = EXDEV;
        return -1;
    }
    return fd;
}

// Sets the times of the file a descriptor holds; the older form goes
// through the descriptor's own link in /proc, which leads to that file.
int SetTimesOf(int fd, const timespec times[2]) {
    if (!noEmptyPathTimes) {
        if (utimensat(fd, "", times, AT_EMPTY_PATH) == 0) return 0;
        if (errno != EINVAL) return -1;
    }
    char path[32];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int result = utimensat(AT_FDCWD, path, times, 0);
    if (result == 0) noEmptyPathTimes = true;
    return result;
}

void DropEverything() {
    for (int slot = 0; slot < emulated::kSearchSlots; ++slot) EndSearch(slot);
    emulated::CloseAllFiles();
    CloseWaitingDescriptors();
    if (rootFd >= 0) close(rootFd);
    rootFd = -1;
}

bool initialised = false;

void InitialiseOnce() {
    if (initialised) return;
    initialised = true;
    for (Search& search : searches) search.fd = -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// The operations.

DosResult HostStartSearch(const char* pattern, uint16_t attribute, uint8_t* area, int& slot) {
    InitialiseOnce();
    ResolvedPath resolved{};
    DosResult where = ResolvePath(pattern, true, resolved);
    if (where.failed) return where;
    int fd = openat(resolved.directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int openError = errno;
    ReleaseDirectory(resolved.directoryFd);
    if (fd < 0) return HostFailure(openError, kDosPathNotFound);

    slot = emulated::ClaimSearchSlot(area);
    Search& search = searches[slot];
    CloseSearchDirectory(search);
    search.fd = fd;
    search.attribute = attribute;
    emulated::ToElevenCharacterForm(resolved.name, strlen(resolved.name), search.pattern);
    search.position = 0;
    search.filled = 0;
    return Success(0);
}

DosResult HostContinueSearch(int slot, uint8_t* area) {
    InitialiseOnce();
    return ContinueSearch(slot, area);
}

void HostCloseSearch(int slot) {
    InitialiseOnce();
    CloseSearchDirectory(searches[slot]);
}

DosResult HostFindPath(const char* path) {
    ResolvedPath resolved{};
    DosResult where = ResolvePath(path, false, resolved);
    if (!where.failed) ReleaseDirectory(resolved.directoryFd);
    return where;
}

DosResult HostOpenEntry(const char* path, uint8_t access, int slot) {
    ResolvedPath resolved{};
    DosResult where = ResolvePath(path, false, resolved);
    if (where.failed) return where;
    int fd = OpenEntry(resolved.directoryFd, resolved.name);
    int openError = errno;
    ReleaseDirectory(resolved.directoryFd);
    if (fd < 0) return HostFailure(openError, kDosFileNotFound);
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        int error = errno;
        close(fd);
        return HostFailure(error, kDosFileNotFound);
    }
    DosResult admitted = emulated::AdmitEntry(S_ISREG(status.st_mode), (status.st_mode & S_IWUSR) == 0, access);
    if (admitted.failed) {
        close(fd);
        return admitted;
    }
    openFileFds[slot] = fd;
    return Success(0);
}

DosResult HostSetModificationTime(int slot, int64_t instant) {
    timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(instant), 0}};
    if (SetTimesOf(openFileFds[slot], times) != 0) return HostFailure(errno, kDosFileNotFound);
    return Success(0);
}

// The descriptor waits for the next batch of closes.
void HostReleaseFile(int slot) {
    closing[closingCount++] = openFileFds[slot];
    if (closingCount == kClosingBatch) CloseWaitingDescriptors();
}

bool MountDriveC(const char* hostRoot, const char* currentDir) {
    InitialiseOnce();
    DropEverything();
    emulated::ForgetLocalZone();  // the zone may have changed with the mount
    noOpenat2 = false;
    noEmptyPathTimes = false;
    if (!emulated::SetCurrentDirectoryOfDrive(currentDir)) return false;
    rootFd = open(hostRoot, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    rootOpenError = errno;
    return rootFd >= 0;
}
