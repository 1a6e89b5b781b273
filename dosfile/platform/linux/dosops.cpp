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
// Failures of the medium itself (read-only file system, I/O error, missing
// medium) go through INT 24h like a DOS device failure; everything else
// maps to the DOS error code of the same meaning.

#include "dosfile/platform/dosops.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dosfile/platform/emulated/dosnames.h"
#include "dosfile/platform/emulated/hostfiles.h"
#include "dosfile/platform/emulated/doswords.h"
#include "dosfile/platform/emulated/localtime.h"
#include "dosfile/platform/emulated/machine.h"
#include "dosfile/platform/emulated/report.h"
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

// Resolves a NUL-terminated DOS path whose last component names a file or
// a pattern. Directories are opened one by one without following links.
DosResult ResolvePath(const char* path, bool wildcards, ResolvedPath& resolved) {
    if (rootFd < 0) return HostFailure(rootOpenError, kDosPathNotFound);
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
    emulated::DosDateTime shown{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                local.tm_hour,        local.tm_min,     local.tm_sec > 59 ? 59 : local.tm_sec};
    return emulated::WallClockSeconds(shown) - instant;
}

namespace {

void PackHostTime(time_t instant, uint16_t& time, uint16_t& date) {
    tm local{};
    localtime_r(&instant, &local);
    emulated::PackDosWords(emulated::DosDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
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
    memset(area + kFindAttributeOffset, 0, kFindAreaSize - kFindAttributeOffset);
    area[kFindAttributeOffset] = attribute;
    if (status != nullptr) {
        uint16_t time = 0, date = 0;
        PackHostTime(status->st_mtime, time, date);
        uint32_t size = status->st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(status->st_size);
        memcpy(area + 22, &time, 2);
        memcpy(area + 24, &date, 2);
        memcpy(area + 26, &size, 4);
    }
    strcpy(reinterpret_cast<char*>(area + kFindNameOffset), name);
}

// Judges one directory entry and, when the search takes it, fills the area.
// The entry's type comes from the directory itself; its status is read only
// where the directory cannot tell the type, or where the search asks for
// more than plain files and so compares attributes. A search for plain
// files (attribute 0) takes every ordinary file, read-only or not, and
// reports the archive bit alone for it.
bool TakeEntry(Search& search, const dirent64& entry, uint8_t* area) {
    size_t length = strlen(entry.d_name);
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
// File handles. An open for writing is granted as DOS would grant it (a
// regular file whose owner write bit is set, or access denied) without
// holding a host descriptor: the set call then stamps the file by name,
// never following a link. Handles 0 to 4 belong to the standard devices.

constexpr int kHandleSlots = 16;
constexpr uint16_t kFirstHandle = 5;

struct OpenFile {
    bool open;
    int directoryFd;
    char name[emulated::kNameCapacity];
};

OpenFile openFiles[kHandleSlots];

OpenFile* FileOfHandle(uint16_t handle) {
    if (handle < kFirstHandle || handle >= kFirstHandle + kHandleSlots) return nullptr;
    OpenFile& file = openFiles[handle - kFirstHandle];
    return file.open ? &file : nullptr;
}

void CloseOpenFile(OpenFile& file) {
    ReleaseDirectory(file.directoryFd);
    file.open = false;
    file.directoryFd = -1;
}

void DropEverything() {
    for (int slot = 0; slot < emulated::kSearchSlots; ++slot) EndSearch(slot);
    for (OpenFile& file : openFiles)
        if (file.open) CloseOpenFile(file);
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

DosResult DosFindFirst(const char* pattern, uint16_t attribute) {
    InitialiseOnce();
    uint8_t* area = DosGetTransferAddress();
    if (area == nullptr) return Failure(kDosNoMoreFiles);

    ResolvedPath resolved{};
    DosResult where = ResolvePath(pattern, true, resolved);
    if (where.failed) return where;
    int fd = openat(resolved.directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int openError = errno;
    ReleaseDirectory(resolved.directoryFd);
    if (fd < 0) return HostFailure(openError, kDosPathNotFound);

    int slot = emulated::ClaimSearchSlot(area);
    Search& search = searches[slot];
    CloseSearchDirectory(search);
    search.fd = fd;
    search.attribute = attribute;
    emulated::ToElevenCharacterForm(resolved.name, strlen(resolved.name), search.pattern);
    search.position = 0;
    search.filled = 0;
    return ContinueSearch(slot, area);
}

DosResult DosFindNext() {
    InitialiseOnce();
    uint8_t* area = DosGetTransferAddress();
    int slot = emulated::SearchSlotOfArea(area);
    if (slot < 0) return Failure(kDosNoMoreFiles);
    return ContinueSearch(slot, area);
}

// The open, set and close themselves, beneath the report modes' notes.
DosResult HostOpenFile(const char* path, uint8_t mode) {
    InitialiseOnce();
    uint8_t access = mode & 7;
    if (access > 2) return Failure(12);  // invalid access code

    ResolvedPath resolved{};
    DosResult where = ResolvePath(path, false, resolved);
    if (where.failed) return where;
    struct stat status {};
    if (fstatat(resolved.directoryFd, resolved.name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        int error = errno;
        ReleaseDirectory(resolved.directoryFd);
        return HostFailure(error, kDosFileNotFound);
    }
    // DOS opens nothing but files, and nothing read-only for writing, not
    // even for a privileged user.
    bool writing = access != 0;
    if (!S_ISREG(status.st_mode) || (writing && (status.st_mode & S_IWUSR) == 0)) {
        emulated::NoteRefusal(S_ISREG(status.st_mode) ? emulated::Refusal::ReadOnly
                                                      : emulated::Refusal::NotARegularFile);
        ReleaseDirectory(resolved.directoryFd);
        return Failure(kDosAccessDenied);
    }
    for (int slot = 0; slot < kHandleSlots; ++slot) {
        OpenFile& file = openFiles[slot];
        if (file.open) continue;
        file.open = true;
        file.directoryFd = resolved.directoryFd;
        strcpy(file.name, resolved.name);
        return Success(static_cast<uint16_t>(kFirstHandle + slot));
    }
    ReleaseDirectory(resolved.directoryFd);
    return Failure(kDosTooManyOpenFiles);
}

DosResult HostSetFileDateTime(uint16_t handle, uint16_t time, uint16_t date) {
    InitialiseOnce();
    OpenFile* file = FileOfHandle(handle);
    if (file == nullptr) return Failure(kDosInvalidHandle);
    emulated::DosDateTime when = emulated::UnpackDosWords(time, date);
    if (!emulated::IsValidDosDateTime(when)) return Failure(kDosInvalidData);
    if (emulated::StampsAreOnlyRecorded()) return Success(0);
    timespec times[2] = {{0, UTIME_OMIT},
                         {static_cast<time_t>(emulated::LocalToInstant(emulated::WallClockSeconds(when))), 0}};
    if (utimensat(file->directoryFd, file->name, times, AT_SYMLINK_NOFOLLOW) != 0)
        return HostFailure(errno, kDosFileNotFound);
    return Success(0);
}

DosResult HostCloseFile(uint16_t handle) {
    InitialiseOnce();
    OpenFile* file = FileOfHandle(handle);
    if (file == nullptr) return Failure(kDosInvalidHandle);
    CloseOpenFile(*file);
    return Success(0);
}

bool MountDriveC(const char* hostRoot, const char* currentDir) {
    InitialiseOnce();
    DropEverything();
    emulated::ForgetLocalZone();  // the zone may have changed with the mount
    if (!emulated::SetCurrentDirectoryOfDrive(currentDir)) return false;
    rootFd = open(hostRoot, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    rootOpenError = errno;
    return rootFd >= 0;
}
