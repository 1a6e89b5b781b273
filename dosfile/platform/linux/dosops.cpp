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

#include "dosfile/guard.h"
#include "dosfile/platform/linux/drive.h"
#include "dosfile/platform/testing.h"

namespace {

// ---------------------------------------------------------------------------
// Machine state: the interrupt table and the far entries that INT 24h can
// name on this host.

uint8_t interruptTable[0x400];

// This host has no real code segments; a far address in this segment names
// one of the entries below.
constexpr uint16_t kHostCodeSegment = 0xF000;
constexpr uint16_t kSystemCriticalEntry = 0x0000;   // what DOS installs itself
constexpr uint16_t kProgramCriticalEntry = 0x0010;  // reaches CriticalErrorHandler

constexpr uint8_t kAnswerIgnore = 0;

uint8_t* transferAddress = nullptr;

void WriteTableWord(uint16_t offset, uint16_t value) {
    interruptTable[offset] = static_cast<uint8_t>(value & 0xFF);
    interruptTable[offset + 1] = static_cast<uint8_t>(value >> 8);
}

uint16_t ReadTableWord(uint16_t offset) {
    return static_cast<uint16_t>(interruptTable[offset] | (interruptTable[offset + 1] << 8));
}

void ResetInterruptTable() {
    memset(interruptTable, 0, sizeof interruptTable);
    WriteTableWord(kCriticalVectorOffsetWord, kSystemCriticalEntry);
    WriteTableWord(kCriticalVectorSegmentWord, kHostCodeSegment);
}

// Calls whatever handler the INT 24h vector names and gives its answer. The
// system's own handler would ask the user; with no one to ask it fails the
// call.
uint8_t RaiseCriticalError(uint8_t code) {
    uint16_t offset = ReadTableWord(kCriticalVectorOffsetWord);
    uint16_t segment = ReadTableWord(kCriticalVectorSegmentWord);
    if (segment == kHostCodeSegment && offset == kProgramCriticalEntry) return CriticalErrorHandler(code);
    return 3;  // fail
}

// A call that met a critical error fails whatever the handler answered:
// the host cannot finish an operation whose medium failed, and so no handle
// or search ever comes out of such a call.
DosResult CriticalFailure(uint8_t code) {
    uint8_t answer = RaiseCriticalError(code);
    if (answer == kAnswerIgnore) return DosResult{true, static_cast<uint16_t>(19 + code)};
    return DosResult{true, kDosFailOnCriticalError};
}

DosResult Failure(uint16_t code) { return DosResult{true, code}; }
DosResult Success(uint16_t value) { return DosResult{false, value}; }

// Test control: critical errors raised by the next guarded operations.
uint8_t injectedCode = 0;
int16_t injectedSkip = 0;
int16_t injectedCount = 0;

bool TakeInjectedCriticalError(uint8_t& code) {
    if (injectedCount <= 0) return false;
    if (injectedSkip > 0) {
        --injectedSkip;
        return false;
    }
    --injectedCount;
    code = injectedCode;
    return true;
}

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
// DOS names.

bool IsForbiddenNameByte(unsigned char c) {
    if (c < 0x21) return true;
    return strchr("\"*+,/:;<=>?[\\]|", c) != nullptr;
}

// A name DOS could hold: a base of 1 to 8 bytes, at most one dot, an
// extension of 0 to 3 bytes, none of the forbidden bytes. With wildcards,
// "*" and "?" may stand in it as well.
bool IsDosName(const char* name, size_t length, bool wildcards) {
    size_t base = 0, extension = 0;
    bool dotSeen = false;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '.') {
            if (dotSeen) return false;
            dotSeen = true;
            continue;
        }
        bool wildcard = wildcards && (c == '*' || c == '?');
        if (!wildcard && IsForbiddenNameByte(c)) return false;
        ++(dotSeen ? extension : base);
    }
    return base >= 1 && base <= 8 && extension <= 3;
}

// A name in DOS's 11-character form: base padded to 8, extension to 3.
// A "*" fills the rest of its field with "?".
void ToElevenCharacterForm(const char* name, size_t length, char form[11]) {
    memset(form, ' ', 11);
    size_t i = 0;
    for (int field = 0, start = 0, width = 8; field < 2; ++field, start = 8, width = 3) {
        int used = 0;
        for (; i < length && name[i] != '.'; ++i) {
            if (used == width) continue;
            if (name[i] == '*') {
                while (used < width) form[start + used++] = '?';
                continue;
            }
            form[start + used++] = name[i];
        }
        if (i < length) ++i;  // the dot
    }
}

char UpperAsciiLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool MatchesPattern(const char pattern[11], const char name[11]) {
    for (int i = 0; i < 11; ++i) {
        if (pattern[i] == '?') continue;
        if (UpperAsciiLetter(pattern[i]) != UpperAsciiLetter(name[i])) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The mounted drive and DOS paths.

constexpr uint8_t kDriveC = 2;
constexpr size_t kMaxComponents = 40;
constexpr size_t kNameCapacity = 13;  // 8 + dot + 3 + NUL

int rootFd = -1;
char currentDirectory[64] = "";  // DOS path below the root, no leading backslash

struct PathParts {
    char components[kMaxComponents][kNameCapacity];
    size_t count;
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Adds one component of a DOS path: "." stays, ".." goes up (never above
// the root), anything else must be a DOS name.
uint16_t AddComponent(PathParts& parts, const char* text, size_t length, bool last, bool wildcards) {
    if (length == 1 && text[0] == '.') return 0;
    if (length == 2 && text[0] == '.' && text[1] == '.') {
        if (parts.count == 0) return kDosPathNotFound;
        --parts.count;
        return 0;
    }
    if (!IsDosName(text, length, last && wildcards)) return last ? kDosFileNotFound : kDosPathNotFound;
    if (parts.count == kMaxComponents) return kDosPathNotFound;
    memcpy(parts.components[parts.count], text, length);
    parts.components[parts.count][length] = '\0';
    ++parts.count;
    return 0;
}

// Splits a path into components; repeated separators count as one.
uint16_t SplitComponents(PathParts& parts, const char* text, bool wildcards) {
    while (*text != '\0') {
        while (IsSeparator(*text)) ++text;
        const char* start = text;
        while (*text != '\0' && !IsSeparator(*text)) ++text;
        size_t length = static_cast<size_t>(text - start);
        if (length == 0) break;
        bool last = true;
        for (const char* rest = text; *rest != '\0'; ++rest)
            if (!IsSeparator(*rest)) last = false;
        uint16_t error = AddComponent(parts, start, length, last, wildcards);
        if (error != 0) return error;
    }
    return 0;
}

// A resolved path: an open directory beneath the root and the name of the
// last component inside it.
struct ResolvedPath {
    int directoryFd;
    char name[kNameCapacity];
};

void ReleaseDirectory(int fd) {
    if (fd != rootFd && fd >= 0) close(fd);
}

// Resolves a NUL-terminated DOS path whose last component names a file or
// a pattern. Directories are opened one by one without following links.
DosResult ResolvePath(const char* path, bool wildcards, ResolvedPath& resolved) {
    if (rootFd < 0) return Failure(kDosPathNotFound);
    if (path[0] != '\0' && path[1] == ':') {
        if (UpperAsciiLetter(path[0]) != 'C') return Failure(kDosPathNotFound);
        path += 2;
    }
    PathParts parts;
    parts.count = 0;
    if (!IsSeparator(path[0])) {
        uint16_t error = SplitComponents(parts, currentDirectory, false);
        if (error != 0) return Failure(kDosPathNotFound);
    }
    uint16_t error = SplitComponents(parts, path, wildcards);
    if (error != 0) return Failure(error);
    if (parts.count == 0) return Failure(kDosFileNotFound);  // the root itself is no file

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

// Days from 1 January 1970 to a civil date, proleptic Gregorian.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yearOfEra = year - era * 400;
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool IsGregorianLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsGregorianLeapYear(year) ? 29 : kDays[month - 1];
}

struct DosDateTime {
    int year, month, day, hour, minute, second;
};

DosDateTime UnpackDosWords(uint16_t time, uint16_t date) {
    return DosDateTime{1980 + (date >> 9), (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63,
                       (time & 31) * 2};
}

// A host cannot store a stamp that is no date and time, and normalising it
// would give another time than the one asked for.
bool IsValidDosDateTime(const DosDateTime& when) {
    if (when.month < 1 || when.month > 12) return false;
    if (when.day < 1 || when.day > DaysInMonth(when.year, when.month)) return false;
    return when.hour <= 23 && when.minute <= 59 && when.second <= 58;
}

long UtcOffsetAt(time_t instant) {
    tm local{};
    localtime_r(&instant, &local);
    return local.tm_gmtoff;
}

// The local time zone's offset for one local day, found once per day: when
// the offset is the same at every probe from two days before to three days
// after, every local time of the day has exactly one instant, local minus
// that offset. This keeps a run of minutes on one day to a single zone
// lookup instead of one per file (and no file-system access: mktime would
// recheck the zone file on every call).
struct DayOffsetCache {
    bool valid;
    int64_t localDay;
    bool uniform;
    long offset;
};
DayOffsetCache dayCache = {false, 0, false, 0};

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kProbeStep = 3 * 3600;

int64_t FloorDivide(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

void ProbeDay(int64_t localDay) {
    int64_t dayStart = localDay * kSecondsPerDay;
    long first = UtcOffsetAt(static_cast<time_t>(dayStart - 2 * kSecondsPerDay));
    bool uniform = true;
    for (int64_t at = dayStart - 2 * kSecondsPerDay; at <= dayStart + 3 * kSecondsPerDay; at += kProbeStep)
        if (UtcOffsetAt(static_cast<time_t>(at)) != first) uniform = false;
    dayCache = DayOffsetCache{true, localDay, uniform, first};
}

// The first instant of a new offset that starts between two instants.
time_t InstantOfChangeBetween(int64_t a, int64_t b) {
    int64_t before = a < b ? a : b, after = a < b ? b : a;
    long offsetBefore = UtcOffsetAt(static_cast<time_t>(before));
    while (after - before > 1) {
        int64_t middle = before + (after - before) / 2;
        if (UtcOffsetAt(static_cast<time_t>(middle)) == offsetBefore)
            before = middle;
        else
            after = middle;
    }
    return static_cast<time_t>(after);
}

// The instant of a local wall-clock time (seconds counted as if the local
// time were UTC), chosen so that stamps counted back minute by minute never
// run forward in absolute time. A local time that a daylight-saving change
// repeats takes the earlier of its two instants. One that the change skips
// has no instant of its own: it takes the instant of the change itself,
// which lies between the instants of the local minutes around the gap.
time_t LocalToInstant(int64_t local) {
    int64_t localDay = FloorDivide(local, kSecondsPerDay);
    if (!dayCache.valid || dayCache.localDay != localDay) ProbeDay(localDay);
    if (dayCache.uniform) return static_cast<time_t>(local - dayCache.offset);

    long offsets[2] = {UtcOffsetAt(static_cast<time_t>(local - kSecondsPerDay)),
                       UtcOffsetAt(static_cast<time_t>(local + kSecondsPerDay))};
    bool found = false;
    int64_t best = 0;
    for (long offset : offsets) {
        int64_t candidate = local - offset;
        if (UtcOffsetAt(static_cast<time_t>(candidate)) != offset) continue;
        if (!found || candidate < best) best = candidate;
        found = true;
    }
    if (found) return static_cast<time_t>(best);
    return InstantOfChangeBetween(local - offsets[0], local - offsets[1]);
}

void PackHostTime(time_t instant, uint16_t& time, uint16_t& date) {
    tm local{};
    localtime_r(&instant, &local);
    int year = local.tm_year + 1900;
    if (year < 1980 || year > 2107) {
        time = 0;
        date = (1 << 5) | 1;  // 1 January 1980: the earliest DOS stamp
        return;
    }
    date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

// ---------------------------------------------------------------------------
// Searches. Each find area that a search runs in owns one slot; the slot
// number and a generation stand in the area's first bytes, where DOS keeps
// its own search state.

constexpr int kSearchSlots = 4;
constexpr size_t kDirectoryBufferSize = 32768;

struct Search {
    bool active;
    uint8_t* area;
    uint32_t generation;
    int fd;
    uint16_t attribute;
    char pattern[11];
    size_t position;
    size_t filled;
    uint64_t lastUse;
    alignas(8) char buffer[kDirectoryBufferSize];
};

Search searches[kSearchSlots];
uint32_t nextGeneration = 1;
uint64_t useClock = 0;

void EndSearch(Search& search) {
    if (search.active && search.fd >= 0) close(search.fd);
    search.active = false;
    search.area = nullptr;
    search.fd = -1;
}

// The slot for a new search in an area: the area's earlier search if it
// had one, else a free slot, else the one used longest ago.
Search& SlotForArea(uint8_t* area) {
    Search* chosen = &searches[0];
    for (Search& search : searches)
        if (search.active && search.area == area) chosen = &search;
    if (!(chosen->active && chosen->area == area)) {
        for (Search& search : searches)
            if (!search.active) {
                chosen = &search;
                break;
            }
        if (chosen->active)
            for (Search& search : searches)
                if (search.lastUse < chosen->lastUse) chosen = &search;
    }
    EndSearch(*chosen);
    return *chosen;
}

void WriteAreaStamp(uint8_t* area, const Search& search) {
    area[0] = static_cast<uint8_t>(&search - searches + 1);
    memcpy(area + 1, &search.generation, sizeof search.generation);
}

Search* SearchOfArea(uint8_t* area) {
    if (area == nullptr || area[0] < 1 || area[0] > kSearchSlots) return nullptr;
    Search& search = searches[area[0] - 1];
    uint32_t generation = 0;
    memcpy(&generation, area + 1, sizeof generation);
    if (!search.active || search.area != area || search.generation != generation) return nullptr;
    return &search;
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
    if (!IsDosName(entry.d_name, length, false)) return false;
    char form[11];
    ToElevenCharacterForm(entry.d_name, length, form);
    if (!MatchesPattern(search.pattern, form)) return false;

    EntryKind kind = entry.d_type == DT_REG   ? EntryKind::File
                     : entry.d_type == DT_DIR ? EntryKind::Directory
                                              : EntryKind::Skip;
    bool needStatus = entry.d_type == DT_UNKNOWN || (search.attribute != 0 && kind != EntryKind::Skip);
    struct stat status{};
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

DosResult ContinueSearch(Search& search, uint8_t* area) {
    search.lastUse = ++useClock;
    for (;;) {
        if (search.position >= search.filled) {
            ssize_t got = getdents64(search.fd, search.buffer, sizeof search.buffer);
            if (got < 0) {
                int error = errno;
                EndSearch(search);
                return HostFailure(error, kDosNoMoreFiles);
            }
            if (got == 0) {
                EndSearch(search);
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
    char name[kNameCapacity];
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
    for (Search& search : searches) EndSearch(search);
    for (OpenFile& file : openFiles)
        if (file.open) CloseOpenFile(file);
    if (rootFd >= 0) close(rootFd);
    rootFd = -1;
}

bool initialised = false;

void InitialiseOnce() {
    if (initialised) return;
    initialised = true;
    ResetInterruptTable();
    for (Search& search : searches) search.fd = -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// The operations.

uint16_t DosPeekWord(uint16_t segment, uint16_t offset) {
    InitialiseOnce();
    if (segment != 0 || offset >= sizeof interruptTable - 1) return 0;
    return ReadTableWord(offset);
}

void DosPokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    InitialiseOnce();
    if (segment != 0 || offset >= sizeof interruptTable - 1) return;
    WriteTableWord(offset, value);
}

FarAddress DosCriticalErrorEntry() { return FarAddress{kHostCodeSegment, kProgramCriticalEntry}; }

uint8_t* DosGetTransferAddress() { return transferAddress; }

void DosSetTransferAddress(uint8_t* area) { transferAddress = area; }

DosResult DosFindFirst(const char* pattern, uint16_t attribute) {
    InitialiseOnce();
    uint8_t critical = 0;
    if (TakeInjectedCriticalError(critical)) return CriticalFailure(critical);
    uint8_t* area = transferAddress;
    if (area == nullptr) return Failure(kDosNoMoreFiles);

    ResolvedPath resolved{};
    DosResult where = ResolvePath(pattern, true, resolved);
    if (where.failed) return where;
    int fd = openat(resolved.directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int openError = errno;
    ReleaseDirectory(resolved.directoryFd);
    if (fd < 0) return HostFailure(openError, kDosPathNotFound);

    Search& search = SlotForArea(area);
    search.active = true;
    search.area = area;
    search.generation = nextGeneration++;
    search.fd = fd;
    search.attribute = attribute;
    ToElevenCharacterForm(resolved.name, strlen(resolved.name), search.pattern);
    search.position = 0;
    search.filled = 0;
    WriteAreaStamp(area, search);
    return ContinueSearch(search, area);
}

DosResult DosFindNext() {
    InitialiseOnce();
    uint8_t critical = 0;
    if (TakeInjectedCriticalError(critical)) return CriticalFailure(critical);
    Search* search = SearchOfArea(transferAddress);
    if (search == nullptr) return Failure(kDosNoMoreFiles);
    return ContinueSearch(*search, transferAddress);
}

DosResult DosGetCurrentDirectory(uint8_t drive, char* buffer) {
    InitialiseOnce();
    uint8_t critical = 0;
    if (TakeInjectedCriticalError(critical)) return CriticalFailure(critical);
    if (drive != 0 && drive != kDriveC + 1) return Failure(15);  // invalid drive
    strcpy(buffer, currentDirectory);
    return Success(0x0100);
}

uint8_t DosGetCurrentDrive() { return kDriveC; }

DosResult DosOpenFile(const char* path, uint8_t mode) {
    InitialiseOnce();
    uint8_t critical = 0;
    if (TakeInjectedCriticalError(critical)) return CriticalFailure(critical);
    uint8_t access = mode & 7;
    if (access > 2) return Failure(12);  // invalid access code

    ResolvedPath resolved{};
    DosResult where = ResolvePath(path, false, resolved);
    if (where.failed) return where;
    struct stat status{};
    if (fstatat(resolved.directoryFd, resolved.name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        int error = errno;
        ReleaseDirectory(resolved.directoryFd);
        return HostFailure(error, kDosFileNotFound);
    }
    // DOS opens nothing but files, and nothing read-only for writing, not
    // even for a privileged user.
    bool writing = access != 0;
    if (!S_ISREG(status.st_mode) || (writing && (status.st_mode & S_IWUSR) == 0)) {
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

DosResult DosSetFileDateTime(uint16_t handle, uint16_t time, uint16_t date) {
    InitialiseOnce();
    uint8_t critical = 0;
    if (TakeInjectedCriticalError(critical)) return CriticalFailure(critical);
    OpenFile* file = FileOfHandle(handle);
    if (file == nullptr) return Failure(kDosInvalidHandle);
    DosDateTime when = UnpackDosWords(time, date);
    if (!IsValidDosDateTime(when)) return Failure(kDosInvalidData);

    int64_t local = DaysFromCivil(when.year, when.month, when.day) * kSecondsPerDay + when.hour * 3600 +
                    when.minute * 60 + when.second;
    timespec times[2] = {{0, UTIME_OMIT}, {LocalToInstant(local), 0}};
    if (utimensat(file->directoryFd, file->name, times, AT_SYMLINK_NOFOLLOW) != 0)
        return HostFailure(errno, kDosFileNotFound);
    return Success(0);
}

DosResult DosCloseFile(uint16_t handle) {
    InitialiseOnce();
    uint8_t critical = 0;
    if (TakeInjectedCriticalError(critical)) return CriticalFailure(critical);
    OpenFile* file = FileOfHandle(handle);
    if (file == nullptr) return Failure(kDosInvalidHandle);
    CloseOpenFile(*file);
    return Success(0);
}

bool MountDriveC(const char* hostRoot, const char* currentDir) {
    InitialiseOnce();
    DropEverything();
    dayCache.valid = false;  // the zone may have changed with the mount
    size_t length = strlen(currentDir);
    if (length >= sizeof currentDirectory) return false;
    memcpy(currentDirectory, currentDir, length + 1);
    rootFd = open(hostRoot, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return rootFd >= 0;
}

bool TestMountDrive(const char* hostRoot, const char* currentDir) { return MountDriveC(hostRoot, currentDir); }

void TestInjectCriticalError(uint8_t code, int16_t skip, int16_t count) {
    injectedCode = code;
    injectedSkip = skip;
    injectedCount = count;
}
