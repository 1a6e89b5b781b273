// Windows host: the open files. Each DOS handle holds the host handle of
// its file, opened for writing the file's data and attributes; setting a
// stamp needs the handle anyway, so nothing is saved by letting it go.

#include <windows.h>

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
// read (the last access time is given again with each new modification
// time).
struct HeldFile {
    HANDLE handle;
    FILETIME accessed;
    FILETIME written;
};
HeldFile openFiles[emulated::kHostSlots];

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
    held = HeldFile{file, information.ftLastAccessTime, information.ftLastWriteTime};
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
    HeldFile file{INVALID_HANDLE_VALUE, {}, {}};
    HostOutcome opened = AppendToHostPath(name) ? OpenDiskFile(access, windowshost::MainScratch(), file)
                                                : Outcome(Failure(kDosFileNotFound));
    ReleaseHeldDirectories();
    if (emulated::Failed(opened)) return opened;
    openFiles[slot] = file;
    return Outcome(Success(0));
}

// The creation time is left as it is; the last-access time is given as the
// file had it, since a host that passes a time left out on as "unchanged"
// may meet a file system that then drops the whole change.
HostOutcome HostSetModificationTime(int slot, int64_t instant) {
    FILETIME written = windowshost::FileTimeOfInstant(instant);
    if (!SetFileTime(openFiles[slot].handle, nullptr, &openFiles[slot].accessed, &written))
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

void HostRestoreTimes(int slot) {
    SetFileTime(openFiles[slot].handle, nullptr, &openFiles[slot].accessed, &openFiles[slot].written);
}

void HostReleaseFile(int slot) { CloseHandle(openFiles[slot].handle); }

// Each handle is closed as it is released: none waits.
bool HostLetReleasedFilesGo() { return false; }

bool HostPrepareWorkers() { return windowshost::PrepareAheadScratch(emulated::kAheadSlots); }
