// Windows host: the mounted drive, DOS paths and names as the host stores
// them (see windows/windowshost.h).

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <initializer_list>

#include "dosfile/platform/emulated/drive.h"
#include "dosfile/platform/host.h"
#include "dosfile/platform/emulated/handles.h"
#include "dosfile/platform/emulated/localtime.h"
#include "dosfile/platform/emulated/machine.h"
#include "dosfile/platform/windows/windowshost.h"

namespace {

using emulated::Failure;
using emulated::Outcome;
using emulated::Success;
using windowshost::ErrorOutcome;
using windowshost::kNameCapacity;

// ---------------------------------------------------------------------------
// Names as the host stores them.

// DOS held names in the OEM code page, so a stored wide name is seen by
// its bytes there, and only when those bytes give back exactly the same
// name: a character the code page has no byte for, or only a look-alike
// ("best fit"), leaves the name without a sure DOS form, and it is not seen.
UINT oemCodePage = 0;

UINT OemCodePage() {
    if (oemCodePage == 0) oemCodePage = GetOEMCP();
    return oemCodePage;
}

// The code pages that take no best-fit flag are checked by the round trip
// alone.
DWORD OemConversionFlags(UINT codePage) {
    if (codePage == CP_UTF8) return WC_ERR_INVALID_CHARS;
    if (codePage == CP_UTF7 || codePage == 42 || (codePage >= 50220 && codePage <= 50229) ||
        (codePage >= 57002 && codePage <= 57011))
        return 0;
    return WC_NO_BEST_FIT_CHARS;
}

// The OEM bytes of the wide characters, when they are exactly the bytes
// given: where a code page spells one character in two ways, only the form
// that a listing shows names the file.
bool RoundTrips(const char* dosName, size_t bytes, const wchar_t* name, size_t length) {
    UINT codePage = OemCodePage();
    char back[kNameCapacity];
    int backBytes = WideCharToMultiByte(codePage, OemConversionFlags(codePage), name, static_cast<int>(length), back,
                                        static_cast<int>(sizeof back), nullptr, nullptr);
    return backBytes == static_cast<int>(bytes) && memcmp(back, dosName, bytes) == 0;
}

// ---------------------------------------------------------------------------
// The mounted drive and DOS paths.

// Host paths: the root's full path (up to the longest path Windows has)
// and room for the DOS path beneath it.
constexpr size_t kRootCapacity = 32768;
constexpr size_t kHostPathCapacity = kRootCapacity + 4 * emulated::kMaxComponents * kNameCapacity;

// The root stays open for as long as it is mounted, without delete
// sharing, so its path keeps naming the same directory for the whole run.
HANDLE rootHandle = INVALID_HANDLE_VALUE;
bool readOnlyVolume = false;
wchar_t rootPath[kRootCapacity];  // \\?\ form, no trailing backslash
size_t rootLength = 0;

// The host path being built: the root, then one component after another.
wchar_t hostPath[kHostPathCapacity];
size_t hostPathLength = 0;

void StartHostPath() {
    memcpy(hostPath, rootPath, rootLength * sizeof(wchar_t));
    hostPathLength = rootLength;
    hostPath[hostPathLength] = L'\0';
}

// The root's own path as the host names open files (beneath the volume,
// links resolved), where the host can tell it, and whether the host keeps
// no names to tell on this drive at all.
wchar_t rootName[kRootCapacity];
size_t rootNameLength = 0;
bool rootNameKnown = false;
bool namesUnreported = false;

alignas(8) uint8_t nameInformation[sizeof(FILE_NAME_INFO) + kRootCapacity * sizeof(wchar_t)];

// The scratches of the files held ahead of the pass (PrepareAheadScratch).
uint8_t* aheadBlock = nullptr;
size_t aheadPathRoom = 0;  // wide characters
size_t aheadNameRoom = 0;  // bytes

// The host's name of what a handle reached, beneath the volume, read into
// the room given.
bool QueryHandleName(HANDLE handle, uint8_t* room, size_t roomSize, const wchar_t*& text, size_t& length,
                     DWORD& error) {
    error = ERROR_SUCCESS;
    FILE_NAME_INFO* info = reinterpret_cast<FILE_NAME_INFO*>(room);
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, info, static_cast<DWORD>(roomSize))) {
        error = GetLastError();
        return false;
    }
    text = info->FileName;
    length = info->FileNameLength / sizeof(wchar_t);
    return true;
}

// A file system that keeps no names to report.
bool IsUnreportedName(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
}

// The directories on the way to a path's last component, each held open
// without delete sharing until the operation has its own handle: none of
// them can be renamed or swapped for a link in between.
HANDLE heldDirectories[emulated::kMaxComponents];
size_t heldCount = 0;

// Opens the directory at hostPath, refusing reparse points, other kinds of
// entry and entries reached through a name other than the one asked for.
HostOutcome HoldDirectory() {
    HANDLE directory = CreateFileW(hostPath, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (directory == INVALID_HANDLE_VALUE) return ErrorOutcome(GetLastError(), kDosPathNotFound);
    BY_HANDLE_FILE_INFORMATION information{};
    DWORD error = ERROR_SUCCESS;
    bool isPlainDirectory = GetFileInformationByHandle(directory, &information) &&
                            (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                            (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    bool named = isPlainDirectory && windowshost::HandleHasName(directory, windowshost::MainScratch(), error);
    if (!named) {
        CloseHandle(directory);
        if (error != ERROR_SUCCESS) return ErrorOutcome(error, kDosPathNotFound);
        return Outcome(Failure(kDosPathNotFound));
    }
    heldDirectories[heldCount++] = directory;
    return Outcome(Success(0));
}

// The root's name as the host names open files, for HandleHasName; a
// root at the top of its volume is named by an empty path there.
void SetRootName() {
    const wchar_t* reported = nullptr;
    size_t length = 0;
    DWORD error = ERROR_SUCCESS;
    rootNameKnown = QueryHandleName(rootHandle, nameInformation, sizeof nameInformation, reported, length, error) &&
                    length < kRootCapacity;
    namesUnreported = !rootNameKnown && IsUnreportedName(error);
    if (!rootNameKnown) return;
    while (length > 0 && reported[length - 1] == L'\\') --length;
    wmemcpy(rootName, reported, length);
    rootNameLength = length;
}

// The root's full path in the \\?\ form, from the open handle where the
// host can tell it (links on the way resolved), else from the name.
bool SetRootPath(const wchar_t* hostRoot) {
    DWORD length =
        GetFinalPathNameByHandleW(rootHandle, rootPath, kRootCapacity, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= kRootCapacity) {
        static wchar_t full[kRootCapacity];
        DWORD fullLength = GetFullPathNameW(hostRoot, kRootCapacity, full, nullptr);
        if (fullLength == 0 || fullLength >= kRootCapacity - 8) return false;
        const wchar_t* prefix = L"\\\\?\\";
        const wchar_t* rest = full;
        if (wcsncmp(full, L"\\\\?\\", 4) == 0) {
            prefix = L"";
        } else if (wcsncmp(full, L"\\\\", 2) == 0) {
            prefix = L"\\\\?\\UNC\\";
            rest = full + 2;
        }
        size_t prefixLength = wcslen(prefix), restLength = wcslen(rest);
        memcpy(rootPath, prefix, prefixLength * sizeof(wchar_t));
        memcpy(rootPath + prefixLength, rest, (restLength + 1) * sizeof(wchar_t));
        length = static_cast<DWORD>(prefixLength + restLength);
    }
    while (length > 0 && rootPath[length - 1] == L'\\') --length;
    rootPath[length] = L'\0';
    rootLength = length;
    SetRootName();
    return true;
}

// Ends every search, lets every open file and held directory go and closes
// the root.
void Unmount() {
    readOnlyVolume = false;
    windowshost::EndAllSearches();
    emulated::CloseAllFiles();
    windowshost::ForgetHowTimesAreKept();
    windowshost::ReleaseHeldDirectories();
    HostRelease(aheadBlock);
    aheadBlock = nullptr;
    if (rootHandle != INVALID_HANDLE_VALUE) CloseHandle(rootHandle);
    rootHandle = INVALID_HANDLE_VALUE;
    rootLength = 0;
    rootNameKnown = false;
    namesUnreported = false;
}

}  // namespace

namespace windowshost {

bool OnReadOnlyVolume() { return readOnlyVolume; }

int OemFormOf(const wchar_t* stored, size_t length, char* bytes, size_t capacity) {
    if (length == 0 || length > MAX_PATH) return -1;
    UINT codePage = OemCodePage();
    int count = WideCharToMultiByte(codePage, OemConversionFlags(codePage), stored, static_cast<int>(length), bytes,
                                    static_cast<int>(capacity), nullptr, nullptr);
    if (count <= 0) return -1;
    wchar_t back[MAX_PATH + 1];
    int characters = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, count, back, MAX_PATH + 1);
    if (characters != static_cast<int>(length) || wmemcmp(back, stored, length) != 0) return -1;
    return count;
}

// A stored wide name as DOS sees it: its OEM bytes, when they map back to
// the same name, are no longer than a DOS name can be and make a DOS name.
// A stored name with a trailing dot is no DOS name either: DOS reads "A."
// as "A", which is another file here.
bool StoredNameToDos(const wchar_t* stored, size_t length, char name[kNameCapacity]) {
    if (length >= kNameCapacity) return false;
    int bytes = OemFormOf(stored, length, name, kNameCapacity - 1);
    if (bytes <= 0) return false;
    name[bytes] = '\0';
    if (name[bytes - 1] == '.') return false;
    return emulated::IsDosName(name, static_cast<size_t>(bytes), false);
}

const wchar_t* HostPath() { return hostPath; }

// A trailing dot is dropped, as DOS reads "A." as "A" and Windows would
// take it literally after \\?\.
bool HostFormOfDosName(const char* dosName, wchar_t* name, size_t& length) {
    size_t bytes = strlen(dosName);
    if (bytes > 0 && dosName[bytes - 1] == '.') --bytes;
    length = 0;
    if (bytes == 0) return true;
    int characters = MultiByteToWideChar(OemCodePage(), MB_ERR_INVALID_CHARS, dosName, static_cast<int>(bytes), name,
                                         static_cast<int>(kNameCapacity));
    if (characters <= 0) return false;
    length = static_cast<size_t>(characters);
    return RoundTrips(dosName, bytes, name, length);
}

bool AppendToHostPath(const char* name) {
    size_t length = 0;
    if (!HostFormOfDosName(name, hostPath + hostPathLength + 1, length)) {
        hostPath[hostPathLength] = L'\0';
        return false;
    }
    hostPath[hostPathLength] = L'\\';
    hostPathLength += 1 + length;
    hostPath[hostPathLength] = L'\0';
    return true;
}

bool IsNameAskedFor(WideName reported, WideName rootName, WideName beneath) {
    if (reported.length < beneath.length) return false;
    size_t rootPart = reported.length - beneath.length;
    if (wmemcmp(reported.text + rootPart, beneath.text, beneath.length) != 0) return false;
    return rootName.text == nullptr ||
           (rootPart == rootName.length && wmemcmp(reported.text, rootName.text, rootPart) == 0);
}

// The host names what the handle reached after links and short names are
// resolved; a file system that keeps no names is trusted. Every scratch
// has room for each name that can be the one asked for, so a name that
// does not fit (a link to a long name, say) is another file's.
bool HandleHasName(HANDLE handle, const OpenScratch& scratch, DWORD& error) {
    const wchar_t* reported = nullptr;
    size_t length = 0;
    if (!QueryHandleName(handle, scratch.nameRoom, scratch.nameRoomSize, reported, length, error)) {
        if (error == ERROR_MORE_DATA) {
            error = ERROR_SUCCESS;
            return false;
        }
        if (!IsUnreportedName(error)) return false;
        error = ERROR_SUCCESS;
        return true;
    }
    WideName root{rootNameKnown ? rootName : nullptr, rootNameLength};
    return IsNameAskedFor(WideName{reported, length}, root,
                          WideName{scratch.path + rootLength, scratch.length - rootLength});
}

OpenScratch MainScratch() { return OpenScratch{hostPath, hostPathLength, nameInformation, sizeof nameInformation}; }

// One block for the scratches of the files held ahead of the pass: the
// root's path and room for a backslash and a name, then room for the name
// the host reports. Only the root's own name and a backslash and a name can
// be the one asked for (IsNameAskedFor); where the root's name cannot be
// had but the host reports names, no room is sure to hold every name that
// could match, and workers do not run.
bool PrepareAheadScratch(int slots) {
    if (!rootNameKnown && !namesUnreported) return false;
    size_t rootPart = rootNameKnown && rootNameLength > rootLength ? rootNameLength : rootLength;
    aheadPathRoom = rootLength + 2 + kNameCapacity;
    aheadNameRoom = sizeof(FILE_NAME_INFO) + (rootPart + 2 + kNameCapacity) * sizeof(wchar_t);
    aheadNameRoom = (aheadNameRoom + 7) / 8 * 8;
    size_t each = aheadPathRoom * sizeof(wchar_t) + aheadNameRoom;
    if (aheadBlock == nullptr) aheadBlock = static_cast<uint8_t*>(HostAllocate(static_cast<uint32_t>(each * slots)));
    return aheadBlock != nullptr;
}

// The scratch of an ahead slot, with the host path of a DOS name at the root.
bool AheadScratch(int slot, const char* dosName, OpenScratch& scratch) {
    size_t each = aheadPathRoom * sizeof(wchar_t) + aheadNameRoom;
    uint8_t* mine = aheadBlock + each * static_cast<size_t>(slot - emulated::kHandleSlots);
    scratch.nameRoom = mine;
    scratch.nameRoomSize = aheadNameRoom;
    scratch.path = reinterpret_cast<wchar_t*>(mine + aheadNameRoom);
    memcpy(scratch.path, rootPath, rootLength * sizeof(wchar_t));
    size_t length = 0;
    if (!HostFormOfDosName(dosName, scratch.path + rootLength + 1, length)) return false;
    scratch.path[rootLength] = L'\\';
    scratch.length = rootLength + 1 + length;
    scratch.path[scratch.length] = L'\0';
    return true;
}

void ReleaseHeldDirectories() {
    while (heldCount > 0) CloseHandle(heldDirectories[--heldCount]);
}

HostOutcome ResolvePath(const char* path, bool wildcards, char name[kNameCapacity]) {
    if (rootHandle == INVALID_HANDLE_VALUE) return Outcome(Failure(kDosPathNotFound));
    emulated::PathParts parts;
    uint16_t error = emulated::SplitDosPath(path, emulated::CurrentDirectoryOfDrive(), wildcards, parts);
    if (error != 0) return Outcome(Failure(error));

    StartHostPath();
    for (size_t i = 0; i + 1 < parts.count; ++i) {
        HostOutcome held = AppendToHostPath(parts.components[i]) ? HoldDirectory() : Outcome(Failure(kDosPathNotFound));
        if (emulated::Failed(held)) {
            ReleaseHeldDirectories();
            return held;
        }
    }
    strcpy(name, parts.components[parts.count - 1]);
    return Outcome(Success(0));
}

}  // namespace windowshost

const char* HostDirectoryProblem(const char* directory, bool& unreadable) {
    unreadable = false;
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, directory, -1, nullptr, 0);
    if (length <= 0) return "No such file or directory";
    wchar_t* wide = static_cast<wchar_t*>(HostAllocate(static_cast<uint32_t>(length) * sizeof(wchar_t)));
    if (wide == nullptr) return "Out of memory";
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, directory, -1, wide, length);
    DWORD attributes = GetFileAttributesW(wide);
    DWORD error = GetLastError();
    HostRelease(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        unreadable = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return unreadable ? "Permission denied" : "Not a directory";
    }
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
        error == ERROR_BAD_NETPATH)
        return "No such file or directory";
    unreadable = error == ERROR_ACCESS_DENIED;
    if (unreadable) return "Permission denied";
    return "Cannot be opened";
}

// A named mutex stands for the directory: its name is the root's volume
// serial number and file index, the same whatever path a run names it by.
// It is held until HostUnlockDriveC, or the system lets it go with the
// process; one left by a run that ended without letting go is held anew. Global names reach the runs of every session,
// where the system lets this user make one; otherwise the session's own.
namespace {

HANDLE heldMutex = nullptr;  // the directory's mutex while the main thread holds it

}  // namespace

DriveLock HostLockDriveC(uint32_t waitMilliseconds, const char*& problem) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(rootHandle, &information)) {
        problem = "the directory has no file index";
        return DriveLock::Unavailable;
    }
    wchar_t name[80];
    HANDLE mutex = nullptr;
    for (const wchar_t* scope : {L"Global\\", L"Local\\"}) {
        swprintf(name, sizeof name / sizeof name[0], L"%lskelvorin-%08lx-%08lx%08lx", scope,
                 static_cast<unsigned long>(information.dwVolumeSerialNumber),
                 static_cast<unsigned long>(information.nFileIndexHigh),
                 static_cast<unsigned long>(information.nFileIndexLow));
        mutex = CreateMutexW(nullptr, FALSE, name);
        if (mutex != nullptr) break;
    }
    if (mutex == nullptr) {
        problem = "no named mutex can be made";
        return DriveLock::Unavailable;
    }
    DWORD waited = WaitForSingleObject(mutex, waitMilliseconds);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        heldMutex = mutex;
        return DriveLock::Held;
    }
    CloseHandle(mutex);
    if (waited == WAIT_TIMEOUT) return DriveLock::HeldByAnother;
    problem = "the wait for the directory's mutex failed";
    return DriveLock::Unavailable;
}

void HostUnlockDriveC() {
    if (heldMutex == nullptr) return;
    ReleaseMutex(heldMutex);
    CloseHandle(heldMutex);
    heldMutex = nullptr;
}

// The directory a path names (a drive letter's, a UNC share's), through
// every link and junction on the way: its volume's serial number and its
// file index, as the lock's name has them.
bool HostIdentifyDirectory(const char* hostPath, DirectoryIdentity& identity) {
    static wchar_t wide[kRootCapacity];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, hostPath, -1, wide, kRootCapacity) == 0) return false;
    HANDLE directory = CreateFileW(wide, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information{};
    bool known = GetFileInformationByHandle(directory, &information) &&
                 (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(directory);
    if (!known) return false;
    identity = DirectoryIdentity{information.dwVolumeSerialNumber,
                                 (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
    return true;
}

// A network drive: each request waits on a server.
bool HostRequestsWait() {
    static wchar_t volume[kRootCapacity];
    if (rootLength == 0 || !GetVolumePathNameW(rootPath, volume, kRootCapacity)) return false;
    return GetDriveTypeW(volume) == DRIVE_REMOTE;
}

bool MountDriveC(const char* hostRoot, const char* currentDir) {
    Unmount();
    emulated::ForgetLocalZone();
    if (!emulated::SetCurrentDirectoryOfDrive(currentDir)) return false;

    static wchar_t wideRoot[kRootCapacity];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, hostRoot, -1, wideRoot, kRootCapacity) == 0) return false;
    rootHandle =
        CreateFileW(wideRoot, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (rootHandle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information{};
    bool isDirectory = GetFileInformationByHandle(rootHandle, &information) &&
                       (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!isDirectory || !SetRootPath(wideRoot)) {
        Unmount();
        return false;
    }
    DWORD volumeFlags = 0;
    readOnlyVolume = GetVolumeInformationByHandleW(rootHandle, nullptr, 0, nullptr, nullptr, &volumeFlags, nullptr, 0) &&
                     (volumeFlags & FILE_READ_ONLY_VOLUME) != 0;
    return true;
}
