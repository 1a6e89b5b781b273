// Windows host: the MS-DOS operations over the host's file system.
//
// The directory the program is started in is mounted as the root of drive
// C:, the way a DOS emulator mounts a folder. DOS paths are resolved
// component by component beneath that root and never leave it: ".." is
// taken lexically and cannot climb above the root, no component may be a
// reparse point (symbolic link, junction), and only names that DOS itself
// could hold (8.3 names in the OEM code page) are seen or opened, so no
// host name can carry a separator, a wildcard or a device name into a DOS
// path.
//
// Every host path is a full path with the \\?\ prefix, which Windows takes
// literally: CON.PKT or NUL.PKT is the file of that name, never a device,
// and no trailing dot or blank is stripped behind the program's back.
//
// Failures of the medium itself (write-protected disk, drive not ready,
// read fault) go through INT 24h like a DOS device failure; everything
// else maps to the DOS error code of the same meaning.

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "dosfile/platform/dosops.h"
#include "dosfile/platform/emulated/dosnames.h"
#include "dosfile/platform/emulated/handles.h"
#include "dosfile/platform/emulated/hostops.h"
#include "dosfile/platform/emulated/doswords.h"
#include "dosfile/platform/emulated/localtime.h"
#include "dosfile/platform/emulated/machine.h"
#include "dosfile/platform/emulated/report.h"
#include "dosfile/platform/emulated/searchslots.h"
#include "dosfile/platform/emulated/drive.h"
#include "dosfile/platform/windows/localclock.h"

namespace {

using emulated::CriticalFailure;
using emulated::Failure;
using emulated::kNameCapacity;
using emulated::Success;

constexpr uint16_t kDosInsufficientMemory = 8;
constexpr uint16_t kDosInvalidAccessCode = 12;
constexpr uint16_t kDosSharingViolation = 32;
constexpr uint16_t kDosLockViolation = 33;

// Host errors: the ones that mean the medium failed become critical errors,
// the rest DOS error codes. notFound is the code for a missing entry: 2 for
// the file named last in a path, 3 for a directory on the way to it.
DosResult HostFailure(DWORD error, uint16_t notFound) {
    // Windows numbers the device failures as DOS does: the extended errors
    // 19 to 31 are the critical errors 0 to 12.
    if (error >= ERROR_WRITE_PROTECT && error <= ERROR_GEN_FAILURE)
        return CriticalFailure(static_cast<uint8_t>(error - ERROR_WRITE_PROTECT));
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return Failure(notFound);
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return Failure(kDosPathNotFound);
    case ERROR_NO_MORE_FILES:
        return Failure(kDosNoMoreFiles);
    case ERROR_TOO_MANY_OPEN_FILES:
        return Failure(kDosTooManyOpenFiles);
    case ERROR_ACCESS_DENIED:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_DELETE_PENDING:
        return Failure(kDosAccessDenied);
    case ERROR_SHARING_VIOLATION:
        return Failure(kDosSharingViolation);
    case ERROR_LOCK_VIOLATION:
        return Failure(kDosLockViolation);
    case ERROR_INVALID_HANDLE:
        return Failure(kDosInvalidHandle);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return Failure(kDosInsufficientMemory);
    case ERROR_INVALID_DRIVE:
        return Failure(kDosInvalidDrive);
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_UNRECOGNIZED_MEDIA:
    case ERROR_NOT_CONNECTED:
        return CriticalFailure(kCriticalDriveNotReady);
    default:
        return CriticalFailure(kCriticalGeneralFailure);
    }
}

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

// A stored wide name as DOS sees it: its OEM bytes, when they map back to
// the same name, are no longer than a DOS name can be and make a DOS name.
// A stored name with a trailing dot is no DOS name either: DOS reads "A."
// as "A", which is another file here.
bool StoredNameToDos(const wchar_t* stored, size_t length, char name[kNameCapacity]) {
    if (length == 0 || length >= kNameCapacity) return false;
    UINT codePage = OemCodePage();
    int bytes = WideCharToMultiByte(codePage, OemConversionFlags(codePage), stored, static_cast<int>(length), name,
                                    static_cast<int>(kNameCapacity - 1), nullptr, nullptr);
    if (bytes <= 0) return false;
    wchar_t back[kNameCapacity];
    int characters =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, name, bytes, back, static_cast<int>(kNameCapacity));
    if (characters != static_cast<int>(length) || wmemcmp(back, stored, length) != 0) return false;
    name[bytes] = '\0';
    if (name[bytes - 1] == '.') return false;
    return emulated::IsDosName(name, static_cast<size_t>(bytes), false);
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

// Appends a backslash and a DOS name, its OEM bytes as the wide
// characters they stand for; false when they stand for none. A trailing
// dot is dropped, as DOS reads "A." as "A" and Windows would take it
// literally after \\?\.
bool AppendToHostPath(const char* name) {
    size_t length = strlen(name);
    if (length > 0 && name[length - 1] == '.') --length;
    hostPath[hostPathLength] = L'\\';
    int characters = 0;
    if (length > 0) {
        characters = MultiByteToWideChar(OemCodePage(), MB_ERR_INVALID_CHARS, name, static_cast<int>(length),
                                         hostPath + hostPathLength + 1, static_cast<int>(kNameCapacity));
        if (characters <= 0) {
            hostPath[hostPathLength] = L'\0';
            return false;
        }
    }
    hostPathLength += 1 + static_cast<size_t>(characters);
    hostPath[hostPathLength] = L'\0';
    return true;
}

// The root's own path as the host names open files (beneath the volume,
// links resolved), where the host can tell it.
wchar_t rootName[kRootCapacity];
size_t rootNameLength = 0;
bool rootNameKnown = false;

alignas(8) uint8_t nameInformation[sizeof(FILE_NAME_INFO) + kRootCapacity * sizeof(wchar_t)];

// The host's name of what a handle reached, beneath the volume.
bool QueryHandleName(HANDLE handle, const wchar_t*& text, size_t& length, DWORD& error) {
    error = ERROR_SUCCESS;
    FILE_NAME_INFO* info = reinterpret_cast<FILE_NAME_INFO*>(nameInformation);
    if (!GetFileInformationByHandleEx(handle, FileNameInfo, info, sizeof nameInformation)) {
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

size_t LastComponentStart(const wchar_t* path, size_t length, size_t floor) {
    while (length > floor && path[length - 1] != L'\\') --length;
    return length;
}

// Whether an open file or directory is the entry at hostPath, stored under
// exactly the name asked for. The host names what the handle reached after
// links and short names are resolved; that must be the path asked for,
// case and all, so that no link is followed: not one to a name that
// differs only in case (a case-sensitive directory can hold both), nor one
// to a file of the same name elsewhere. The last component must also be
// the name a listing shows. Gives false with the host error when the name
// cannot be had; a file system that keeps no names is trusted.
bool HandleHasName(HANDLE handle, const char* name, DWORD& error) {
    const wchar_t* reported = nullptr;
    size_t length = 0;
    if (!QueryHandleName(handle, reported, length, error)) {
        if (!IsUnreportedName(error)) return false;
        error = ERROR_SUCCESS;
        return true;
    }
    size_t beneathLength = hostPathLength - rootLength;
    if (rootNameKnown &&
        (length != rootNameLength + beneathLength || wmemcmp(reported, rootName, rootNameLength) != 0 ||
         wmemcmp(reported + rootNameLength, hostPath + rootLength, beneathLength) != 0))
        return false;
    size_t start = LastComponentStart(reported, length, 0);
    size_t askedStart = LastComponentStart(hostPath, hostPathLength, rootLength);
    if (length - start != hostPathLength - askedStart ||
        wmemcmp(reported + start, hostPath + askedStart, length - start) != 0)
        return false;
    char storedName[kNameCapacity];
    if (!StoredNameToDos(reported + start, length - start, storedName)) return false;
    size_t askedLength = strlen(name);
    if (askedLength > 0 && name[askedLength - 1] == '.') --askedLength;
    return strlen(storedName) == askedLength && memcmp(storedName, name, askedLength) == 0;
}

// The directories on the way to a path's last component, each held open
// without delete sharing until the operation has its own handle: none of
// them can be renamed or swapped for a link in between.
HANDLE heldDirectories[emulated::kMaxComponents];
size_t heldCount = 0;

void ReleaseHeldDirectories() {
    while (heldCount > 0) CloseHandle(heldDirectories[--heldCount]);
}

// Opens the directory at hostPath, refusing reparse points, other kinds of
// entry and entries reached through a name other than the one asked for.
DosResult HoldDirectory(const char* name) {
    HANDLE directory = CreateFileW(hostPath, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (directory == INVALID_HANDLE_VALUE) return HostFailure(GetLastError(), kDosPathNotFound);
    BY_HANDLE_FILE_INFORMATION information{};
    DWORD error = ERROR_SUCCESS;
    bool isPlainDirectory = GetFileInformationByHandle(directory, &information) &&
                            (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                            (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    bool named = isPlainDirectory && HandleHasName(directory, name, error);
    if (!named) {
        CloseHandle(directory);
        if (error != ERROR_SUCCESS) return HostFailure(error, kDosPathNotFound);
        return Failure(kDosPathNotFound);
    }
    heldDirectories[heldCount++] = directory;
    return Success(0);
}

// Resolves a NUL-terminated DOS path whose last component names a file or
// a pattern: on success hostPath names the directory that holds it, the
// directories on the way are held (ReleaseHeldDirectories lets them go),
// and name is the last component.
DosResult ResolvePath(const char* path, bool wildcards, char name[kNameCapacity]) {
    if (rootHandle == INVALID_HANDLE_VALUE) return Failure(kDosPathNotFound);
    emulated::PathParts parts;
    uint16_t error = emulated::SplitDosPath(path, emulated::CurrentDirectoryOfDrive(), wildcards, parts);
    if (error != 0) return Failure(error);

    StartHostPath();
    for (size_t i = 0; i + 1 < parts.count; ++i) {
        DosResult held =
            AppendToHostPath(parts.components[i]) ? HoldDirectory(parts.components[i]) : Failure(kDosPathNotFound);
        if (held.failed) {
            ReleaseHeldDirectories();
            return held;
        }
    }
    strcpy(name, parts.components[parts.count - 1]);
    return Success(0);
}

// ---------------------------------------------------------------------------
// Host time: instants are seconds since 1 January 1970 UTC; a FILETIME
// counts 100 ns ticks since 1 January 1601 UTC.

constexpr int64_t kFileTimeEpochSeconds = 11644473600;
constexpr int64_t kTicksPerSecond = 10000000;

FILETIME FileTimeOfInstant(int64_t instant) {
    uint64_t ticks = static_cast<uint64_t>(instant + kFileTimeEpochSeconds) * kTicksPerSecond;
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

int64_t InstantOfFileTime(const FILETIME& time) {
    uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<int64_t>(ticks / kTicksPerSecond) - kFileTimeEpochSeconds;
}

emulated::DosDateTime FieldsOf(const SYSTEMTIME& time) {
    return emulated::DosDateTime{time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
}

// The local time zone's rules for one year (daylight saving dates and
// offsets as that year had them), a few years kept: a run needs one or two.
struct ZoneRules {
    bool valid;
    uint16_t year;
    TIME_ZONE_INFORMATION rules;
};
constexpr int kZoneRuleSlots = 4;
ZoneRules zoneRules[kZoneRuleSlots];
int nextZoneRuleSlot = 0;

const TIME_ZONE_INFORMATION& ZoneRulesOfYear(uint16_t year) {
    for (const ZoneRules& kept : zoneRules)
        if (kept.valid && kept.year == year) return kept.rules;
    ZoneRules& slot = zoneRules[nextZoneRuleSlot];
    nextZoneRuleSlot = (nextZoneRuleSlot + 1) % kZoneRuleSlots;
    slot.valid = true;
    slot.year = year;
    if (!GetTimeZoneInformationForYear(year, nullptr, &slot.rules)) GetTimeZoneInformation(&slot.rules);
    return slot.rules;
}

}  // namespace

// The local wall-clock time of a universal time, by the rules of its own
// year.
bool LocalTimeOfFileTime(const FILETIME& universal, SYSTEMTIME& local) {
    SYSTEMTIME utc{};
    if (!FileTimeToSystemTime(&universal, &utc)) return false;
    if (!SystemTimeToTzSpecificLocalTime(&ZoneRulesOfYear(utc.wYear), &utc, &local)) return false;
    // Across New Year the local year's rules are the ones that apply.
    if (local.wYear != utc.wYear && !SystemTimeToTzSpecificLocalTime(&ZoneRulesOfYear(local.wYear), &utc, &local))
        return false;
    return true;
}

// The precise clock where the system has it (Windows 8 and later), else the
// clock of the timer tick: the precise one is looked up at run time, as an
// import of it would keep the program from starting on Windows 7.
void HostReadSystemClock(FILETIME* now) {
    using PreciseClock = VOID(WINAPI*)(LPFILETIME);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC precise = kernel != nullptr ? GetProcAddress(kernel, "GetSystemTimePreciseAsFileTime") : nullptr;
    if (precise == nullptr) {
        GetSystemTimeAsFileTime(now);
        return;
    }
    // Through a pointer to a function without parameters, which any function
    // pointer may be cast to and from without a warning.
    reinterpret_cast<PreciseClock>(reinterpret_cast<void (*)()>(precise))(now);
}

namespace {

bool LocalTimeOfInstant(int64_t instant, SYSTEMTIME& local) {
    return LocalTimeOfFileTime(FileTimeOfInstant(instant), local);
}

}  // namespace

int64_t emulated::HostUtcOffsetAt(int64_t instant) {
    SYSTEMTIME local{};
    if (!LocalTimeOfInstant(instant, local)) return 0;
    return emulated::WallClockSeconds(FieldsOf(local)) - instant;
}

namespace {

// A time the local clock cannot show, or one outside the DOS years, packs
// as the earliest DOS stamp.
void PackHostTime(const FILETIME& written, uint16_t& time, uint16_t& date) {
    SYSTEMTIME local{};
    emulated::DosDateTime when{};
    if (LocalTimeOfInstant(InstantOfFileTime(written), local)) when = FieldsOf(local);
    emulated::PackDosWords(when, time, date);
}

// ---------------------------------------------------------------------------
// Searches: each runs in one of the shared search slots, with its find
// handle and the entry found last kept here.

struct Search {
    HANDLE find;   // INVALID_HANDLE_VALUE while the slot runs no search
    bool pending;  // entry holds a found entry not yet judged
    uint16_t attribute;
    char pattern[11];
    WIN32_FIND_DATAW entry;
};

Search searches[emulated::kSearchSlots];

void CloseSearchHandle(Search& search) {
    if (search.find != INVALID_HANDLE_VALUE) FindClose(search.find);
    search.find = INVALID_HANDLE_VALUE;
    search.pending = false;
}

void EndSearch(int slot) {
    CloseSearchHandle(searches[slot]);
    emulated::ReleaseSearchSlot(slot);
}

// The DOS attribute byte of a host entry: the bits that both know.
uint8_t DosAttributeOf(DWORD attributes) {
    uint8_t attribute = 0;
    if (attributes & FILE_ATTRIBUTE_READONLY) attribute |= kAttrReadOnly;
    if (attributes & FILE_ATTRIBUTE_HIDDEN) attribute |= kAttrHidden;
    if (attributes & FILE_ATTRIBUTE_SYSTEM) attribute |= kAttrSystem;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) attribute |= kAttrDirectory;
    if (attributes & FILE_ATTRIBUTE_ARCHIVE) attribute |= kAttrArchive;
    return attribute;
}

// A search for plain files (attribute 0), the program's own, reads names
// and attributes only: its entries carry no date, time or size, as on the
// Linux host, so that no entry goes through the zone rules for a stamp
// nobody reads. Any other search gets them.
void FillFoundEntry(uint8_t* area, const char* name, uint8_t attribute, const WIN32_FIND_DATAW& entry, bool withStamp) {
    if (!withStamp) return emulated::FillFoundEntry(area, name, attribute, nullptr);
    emulated::FoundStamp stamp{};
    PackHostTime(entry.ftLastWriteTime, stamp.time, stamp.date);
    stamp.size = entry.nFileSizeHigh != 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(entry.nFileSizeLow);
    emulated::FillFoundEntry(area, name, attribute, &stamp);
}

// Judges one directory entry and, when the search takes it, fills the area.
// Reparse points and devices are no DOS entries at all. As in DOS, a
// hidden, system or directory entry is taken only when the search
// attribute asks for each of those bits that it carries; read-only and
// archive entries are ordinary files.
bool TakeEntry(const Search& search, const WIN32_FIND_DATAW& entry, uint8_t* area) {
    char name[kNameCapacity];
    if (!StoredNameToDos(entry.cFileName, wcsnlen(entry.cFileName, MAX_PATH), name)) return false;
    char form[11];
    emulated::ToElevenCharacterForm(name, strlen(name), form);
    if (!emulated::MatchesPattern(search.pattern, form)) return false;

    DWORD attributes = entry.dwFileAttributes;
    if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) return false;
    uint8_t attribute = DosAttributeOf(attributes);
    uint8_t special = attribute & (kAttrHidden | kAttrSystem | kAttrDirectory);
    if ((special & ~search.attribute) != 0) return false;
    FillFoundEntry(area, name, attribute, entry, search.attribute != 0);
    return true;
}

DosResult ContinueSearch(int slot, uint8_t* area) {
    Search& search = searches[slot];
    for (;;) {
        if (!search.pending && !FindNextFileW(search.find, &search.entry)) {
            DWORD error = GetLastError();
            EndSearch(slot);
            return HostFailure(error, kDosNoMoreFiles);
        }
        search.pending = false;
        if (TakeEntry(search, search.entry, area)) return Success(0);
    }
}

// ---------------------------------------------------------------------------
// File handles. Each DOS handle holds the host handle of its file, opened
// for writing the file's data and attributes; setting a stamp needs the
// handle anyway, so nothing is saved by letting it go.

HANDLE openFileHandles[emulated::kHandleSlots];  // by handle slot

// The host handle of an open DOS handle, or INVALID_HANDLE_VALUE.
HANDLE HostHandleOf(uint16_t handle) {
    int slot = emulated::SlotOfOpenHandle(handle);
    return slot < 0 ? INVALID_HANDLE_VALUE : openFileHandles[slot];
}

void CloseOpenFile(int slot) {
    CloseHandle(openFileHandles[slot]);
    openFileHandles[slot] = INVALID_HANDLE_VALUE;
    emulated::ReleaseHandleSlot(slot);
}

// A dry run opens with no more access than its checks need: it changes
// nothing and takes no access that another program could be refused for.
DWORD AccessOfMode(uint8_t access) {
    if (emulated::StampsAreOnlyRecorded()) return FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    DWORD reading = FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    DWORD writing = FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    return access == 0 ? reading : access == 1 ? writing : (reading | writing);
}

// The host itself refuses a read-only file an open for writing; the report
// names that reason as the dry run's own check does, from the attributes.
void NoteWhyAccessWasDenied(DWORD error) {
    if (error != ERROR_ACCESS_DENIED || !emulated::ReportsFiles()) return;
    DWORD attributes = GetFileAttributesW(hostPath);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        emulated::NoteRefusal(emulated::Refusal::ReadOnly);
}

// Opens the file at hostPath as DOS would open it: an existing disk file,
// never a reparse point, a directory or a device, never truncated, and
// nothing read-only for writing (not even for a privileged user, whom
// Windows would let through).
DosResult OpenDiskFile(const char* name, uint8_t access, HANDLE& opened) {
    HANDLE file = CreateFileW(hostPath, AccessOfMode(access), FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        NoteWhyAccessWasDenied(error);
        return HostFailure(error, kDosFileNotFound);
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information)) {
        emulated::NoteRefusal(emulated::Refusal::NotARegularFile);
        CloseHandle(file);
        return Failure(kDosAccessDenied);
    }
    DWORD attributes = information.dwFileAttributes;
    bool writing = access != 0;
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0 ||
        (writing && (attributes & FILE_ATTRIBUTE_READONLY) != 0)) {
        emulated::NoteRefusal((attributes & FILE_ATTRIBUTE_READONLY) != 0 ? emulated::Refusal::ReadOnly
                                                                          : emulated::Refusal::NotARegularFile);
        CloseHandle(file);
        return Failure(kDosAccessDenied);
    }
    // A short name or a link the host resolved quietly reaches a file whose
    // own name is not the one asked for: that file is not what DOS sees.
    DWORD error = ERROR_SUCCESS;
    if (!HandleHasName(file, name, error)) {
        CloseHandle(file);
        if (error != ERROR_SUCCESS) return HostFailure(error, kDosFileNotFound);
        return Failure(kDosFileNotFound);
    }
    opened = file;
    return Success(0);
}

void DropEverything() {
    for (int slot = 0; slot < emulated::kSearchSlots; ++slot) EndSearch(slot);
    for (int slot = 0; slot < emulated::kHandleSlots; ++slot)
        if (emulated::HandleSlotIsOpen(slot)) CloseOpenFile(slot);
    ReleaseHeldDirectories();
    if (rootHandle != INVALID_HANDLE_VALUE) CloseHandle(rootHandle);
    rootHandle = INVALID_HANDLE_VALUE;
    rootLength = 0;
    rootNameKnown = false;
}

bool initialised = false;

void InitialiseOnce() {
    if (initialised) return;
    initialised = true;
    for (Search& search : searches) search.find = INVALID_HANDLE_VALUE;
    for (HANDLE& file : openFileHandles) file = INVALID_HANDLE_VALUE;
}

// The root's name as the host names open files, for HandleHasName; a
// root at the top of its volume is named by an empty path there.
void SetRootName() {
    const wchar_t* reported = nullptr;
    size_t length = 0;
    DWORD error = ERROR_SUCCESS;
    rootNameKnown = QueryHandleName(rootHandle, reported, length, error) && length < kRootCapacity;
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

}  // namespace

// ---------------------------------------------------------------------------
// The operations.

DosResult HostStartSearch(const char* pattern, uint16_t attribute, uint8_t* area, int& slot) {
    InitialiseOnce();
    char name[kNameCapacity];
    DosResult where = ResolvePath(pattern, true, name);
    if (where.failed) return where;
    slot = emulated::ClaimSearchSlot(area);
    Search& search = searches[slot];
    CloseSearchHandle(search);
    hostPath[hostPathLength] = L'\\';
    hostPath[hostPathLength + 1] = L'*';
    hostPath[hostPathLength + 2] = L'\0';
    HANDLE find = FindFirstFileExW(hostPath, FindExInfoBasic, &search.entry, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    DWORD error = GetLastError();
    ReleaseHeldDirectories();
    // An empty directory (a drive's root has no "." or "..") has no entry
    // at all; like one whose entries all fail the match, it ends the search
    // with "no more files".
    if (find == INVALID_HANDLE_VALUE) {
        EndSearch(slot);
        return HostFailure(error, kDosNoMoreFiles);
    }

    search.find = find;
    search.pending = true;
    search.attribute = attribute;
    emulated::ToElevenCharacterForm(name, strlen(name), search.pattern);
    return Success(0);
}

DosResult HostContinueSearch(int slot, uint8_t* area) {
    InitialiseOnce();
    return ContinueSearch(slot, area);
}

void HostCloseSearch(int slot) {
    InitialiseOnce();
    CloseSearchHandle(searches[slot]);
}

// The open, set and close themselves, beneath the report modes' notes.
DosResult HostOpenFile(const char* path, uint8_t mode) {
    InitialiseOnce();
    uint8_t access = mode & 7;
    if (access > 2) return Failure(kDosInvalidAccessCode);

    int freeSlot = emulated::FreeHandleSlot();

    char name[kNameCapacity];
    DosResult where = ResolvePath(path, false, name);
    if (where.failed) return where;
    if (freeSlot < 0) {
        ReleaseHeldDirectories();
        return Failure(kDosTooManyOpenFiles);
    }
    HANDLE file = INVALID_HANDLE_VALUE;
    DosResult opened = AppendToHostPath(name) ? OpenDiskFile(name, access, file) : Failure(kDosFileNotFound);
    ReleaseHeldDirectories();
    if (opened.failed) return opened;
    openFileHandles[freeSlot] = file;
    return Success(emulated::OccupyHandleSlot(freeSlot));
}

DosResult HostSetFileDateTime(uint16_t handle, uint16_t time, uint16_t date) {
    InitialiseOnce();
    HANDLE file = HostHandleOf(handle);
    if (file == INVALID_HANDLE_VALUE) return Failure(kDosInvalidHandle);
    emulated::DosDateTime when = emulated::UnpackDosWords(time, date);
    if (!emulated::IsValidDosDateTime(when)) return Failure(kDosInvalidData);
    if (emulated::StampsAreOnlyRecorded()) return Success(0);

    FILETIME written = FileTimeOfInstant(emulated::LocalToInstant(emulated::WallClockSeconds(when)));
    // Creation and last-access times are left as they are.
    if (!SetFileTime(file, nullptr, nullptr, &written)) return HostFailure(GetLastError(), kDosFileNotFound);
    return Success(0);
}

DosResult HostCloseFile(uint16_t handle) {
    InitialiseOnce();
    int slot = emulated::SlotOfOpenHandle(handle);
    if (slot < 0) return Failure(kDosInvalidHandle);
    CloseOpenFile(slot);
    return Success(0);
}

bool MountDriveC(const char* hostRoot, const char* currentDir) {
    InitialiseOnce();
    DropEverything();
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
        DropEverything();
        return false;
    }
    return true;
}
