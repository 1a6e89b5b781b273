// Windows host: the open files. Each DOS handle holds the host handle of
// its file, opened for writing the file's data and attributes; setting a
// stamp needs the handle anyway, so nothing is saved by letting it go.

#include <windows.h>

#include <atomic>

#include "dosfile/platform/emulated/handles.h"
#include "dosfile/platform/emulated/hostops.h"
#include "dosfile/platform/emulated/machine.h"
#include "dosfile/platform/ui/report.h"
#include "dosfile/platform/windows/windowshost.h"

namespace {

using emulated::Failure;
using emulated::Outcome;
using emulated::Success;
using windowshost::AppendToHostPath;
using windowshost::ErrorOutcome;
using windowshost::HandleHasName;
using windowshost::OpenScratch;
using windowshost::kNameCapacity;
using windowshost::ReleaseHeldDirectories;
using windowshost::ResolvePath;

// What each handle slot holds: the host handle, and the times its open
// What each handle slot holds: the host handle, the times its open read,
// to be given back (the access time also with each new modification time,
// where the drive needs it), and the number of names.
struct HeldFile {
    HANDLE handle;
    FILETIME accessed;
    FILETIME written;
    DWORD links;
};
HeldFile openFiles[emulated::kHostSlots];

// Whether the drive keeps a new modification time set without the access
// time (a null access time, which leaves the file's own as it is, to the
// nanosecond where the host stores finer times than a FILETIME holds).
// The first stamp of a mount is read back at once to learn it: Wine passes
// a time left out on to its host as "leave it", and bindfs, a libfuse2
// file system, then drops the whole change and reports success, so such a
// drive is given the access time as the file had it from then on. Shared
// by the pass and the workers; the pass learns it before workers start.
enum class AccessTime : uint8_t { NotYetKnown, LeftOut, Given };
std::atomic<AccessTime> accessTimeOnDrive{AccessTime::NotYetKnown};

bool LeavesAccessTimeOut() { return accessTimeOnDrive.load(std::memory_order_relaxed) != AccessTime::Given; }

// Whether the modification time the file has now is exactly the one set.
bool KeptWriteTime(HANDLE file, const FILETIME& set) {
    FILETIME written{};
    return GetFileTime(file, nullptr, nullptr, &written) && written.dwLowDateTime == set.dwLowDateTime &&
           written.dwHighDateTime == set.dwHighDateTime;
}

// A dry run opens with no more access than its checks need: it changes
// nothing and takes no access that another program could be refused for.
DWORD AccessOfMode(uint8_t access) {
    if (ui::StampsAreOnlyRecorded()) return FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    DWORD reading = FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    DWORD writing = FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    return access == 0 ? reading : access == 1 ? writing : (reading | writing);
}

// The host itself refuses a read-only file an open for writing; the report
// names that reason as the dry run's own check does, from the attributes,
// so that the file keeps its stamp as a read-only file, not as one that
// could not be stamped.
ui::Refusal WhyAccessWasDenied(DWORD error, const wchar_t* path) {
    if (error != ERROR_ACCESS_DENIED) return ui::Refusal::None;
    DWORD attributes = GetFileAttributesW(path);
    bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    return readOnly ? ui::Refusal::ReadOnly : ui::Refusal::None;
}

// Opens the file at the scratch's path as DOS would open it, never
// truncated: the entry itself, a reparse point too, which
// emulated::AdmitEntry then refuses as it refuses a directory, a device and
// a read-only file opened for writing (Windows would let a privileged user
// write to one).
HostOutcome OpenDiskFile(uint8_t access, const OpenScratch& scratch, HeldFile& held) {
    HANDLE file = CreateFileW(scratch.path, AccessOfMode(access), FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return ErrorOutcome(error, kDosFileNotFound, WhyAccessWasDenied(error, scratch.path));
    }
    BY_HANDLE_FILE_INFORMATION information{};
    bool known = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information);
    DWORD attributes = information.dwFileAttributes;
    DWORD otherKinds = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    bool regularFile = known && (attributes & otherKinds) == 0;
    bool readOnly = known && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    HostOutcome admitted = emulated::AdmitEntry(regularFile, readOnly, access);
    if (admitted.result.failed) {
        CloseHandle(file);
        return admitted;
    }
    // A short name or a link the host resolved quietly reaches a file whose
    // own name is not the one asked for: that file is not what DOS sees. A
    // listing shows no short names, so a listed name that reaches another
    // is a link (Wine shows a host's symbolic link so): no regular file,
    // which keeps its stamp as the rules say.
    DWORD error = ERROR_SUCCESS;
    if (!HandleHasName(file, scratch, error)) {
        CloseHandle(file);
        if (error != ERROR_SUCCESS) return ErrorOutcome(error, kDosFileNotFound);
        return Outcome(Failure(kDosFileNotFound), ui::Refusal::NotARegularFile);
    }
    // A dry run opens nothing for writing: it tells what the run's opens
    // would meet on a read-only volume.
    if (ui::StampsAreOnlyRecorded() && windowshost::OnReadOnlyVolume()) {
        CloseHandle(file);
        return Outcome(Failure(kDosAccessDenied), ui::Refusal::ReadOnlyFileSystem);
    }
    held = HeldFile{file, information.ftLastAccessTime, information.ftLastWriteTime, information.nNumberOfLinks};
    return Outcome(Success(0));
}

// A worker's open, of a name at the root through its slot's own scratch:
// nothing it touches is another thread's.
HostOutcome OpenAhead(const char* path, uint8_t access, int slot) {
    emulated::PathParts parts;
    uint16_t error = emulated::SplitDosPath(path, emulated::CurrentDirectoryOfDrive(), false, parts);
    if (error != 0) return Outcome(Failure(error));
    OpenScratch scratch{};
    if (parts.count != 1 || !windowshost::AheadScratch(slot, parts.components[0], scratch))
        return Outcome(Failure(kDosFileNotFound));
    return OpenDiskFile(access, scratch, openFiles[slot]);
}

}  // namespace

DosResult HostFindPath(const char* path) {
    char name[kNameCapacity];
    DosResult where = emulated::TellOutcome(ResolvePath(path, false, name));
    ReleaseHeldDirectories();
    return where;
}

HostOutcome HostOpenEntry(const char* path, uint8_t access, int slot) {
    if (slot >= emulated::kHandleSlots) return OpenAhead(path, access, slot);
    char name[kNameCapacity];
    HostOutcome where = ResolvePath(path, false, name);
    if (emulated::Failed(where)) return where;
    HeldFile file{INVALID_HANDLE_VALUE, {}, {}, 0};
    HostOutcome opened = AppendToHostPath(name) ? OpenDiskFile(access, windowshost::MainScratch(), file)
                                                : Outcome(Failure(kDosFileNotFound));
    ReleaseHeldDirectories();
    if (emulated::Failed(opened)) return opened;
    openFiles[slot] = file;
    return Outcome(Success(0));
}

// The creation time is left as it is, and so is the access time, on a
// drive that keeps the change without it (see accessTimeOnDrive); a drive
// that dropped it gets the access time as the file had it. A drive that
// drops both forms is given both from then on, and its read-backs tell it.
HostOutcome HostSetModificationTime(int slot, int64_t instant) {
    FILETIME written = windowshost::FileTimeOfInstant(instant);
    HeldFile& file = openFiles[slot];
    AccessTime known = accessTimeOnDrive.load(std::memory_order_relaxed);
    if (known != AccessTime::Given) {
        if (!SetFileTime(file.handle, nullptr, nullptr, &written))
            return ErrorOutcome(GetLastError(), kDosFileNotFound);
        if (known == AccessTime::LeftOut) return Outcome(Success(0));
        bool kept = KeptWriteTime(file.handle, written);
        accessTimeOnDrive.store(kept ? AccessTime::LeftOut : AccessTime::Given, std::memory_order_relaxed);
        if (kept) return Outcome(Success(0));
    }
    if (!SetFileTime(file.handle, nullptr, &file.accessed, &written))
        return ErrorOutcome(GetLastError(), kDosFileNotFound);
    return Outcome(Success(0));
}

HostOutcome HostReadModificationTime(int slot, int64_t& instant) {
    FILETIME written{};
    if (!GetFileTime(openFiles[slot].handle, nullptr, nullptr, &written))
        return ErrorOutcome(GetLastError(), kDosFileNotFound);
    instant = windowshost::InstantOfFileTime(written);
    return Outcome(Success(0));
}

HostOutcome HostRestoreTimes(int slot) {
    const HeldFile& file = openFiles[slot];
    if (!SetFileTime(file.handle, nullptr, LeavesAccessTimeOut() ? nullptr : &file.accessed, &file.written))
        return ErrorOutcome(GetLastError(), kDosFileNotFound);
    return Outcome(Success(0));
}

bool HostFileHasOtherNames(int slot) { return openFiles[slot].links > 1; }

void HostReleaseFile(int slot) { CloseHandle(openFiles[slot].handle); }

// Each handle is closed as it is released: none waits.
bool HostLetReleasedFilesGo() { return false; }

bool HostPrepareWorkers() { return windowshost::PrepareAheadScratch(emulated::kAheadSlots); }

void windowshost::ForgetHowTimesAreKept() {
    accessTimeOnDrive.store(AccessTime::NotYetKnown, std::memory_order_relaxed);
}

// A process's handles are not limited as Linux's descriptors are.
int32_t HostFilesHeldAhead() { return emulated::kAheadSlots; }
