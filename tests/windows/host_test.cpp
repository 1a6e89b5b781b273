// The file services on real directories, through the Windows host.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dosfile/listing.h"
#include "dosfile/platform/dosops.h"
#include "dosfile/platform/host.h"
#include "dosfile/platform/windows/localclock.h"
#include "tests/support/testing.h"
#include "tests/windows/clock_seam.h"
#include "dosfile/stamp.h"
#include "driver/kelvorin.h"

namespace {

constexpr int64_t kFileTimeEpochSeconds = 11644473600;
constexpr int64_t kTicksPerSecond = 10000000;

int64_t InstantOf(const FILETIME& time) {
    uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<int64_t>(ticks / kTicksPerSecond) - kFileTimeEpochSeconds;
}

// Seconds since 1970 of a UTC date and time.
int64_t UtcInstant(int year, int month, int day, int hour, int minute, int second = 0) {
    SYSTEMTIME fields{
        static_cast<WORD>(year),   static_cast<WORD>(month),  0, static_cast<WORD>(day), static_cast<WORD>(hour),
        static_cast<WORD>(minute), static_cast<WORD>(second), 0};
    FILETIME time{};
    EXPECT_TRUE(SystemTimeToFileTime(&fields, &time));
    return InstantOf(time);
}

const FILETIME kOldStamp = [] {
    SYSTEMTIME fields{2001, 2, 0, 3, 4, 5, 6, 0};
    FILETIME time{};
    SystemTimeToFileTime(&fields, &time);
    return time;
}();

ByteString Text(const std::string& s) { return ByteString{s.data(), static_cast<uint16_t>(s.size())}; }

// Host paths in the \\?\ form, so that names such as CON or "A." reach the
// file of that name.
std::wstring Literal(const std::wstring& path) { return L"\\\\?\\" + path; }

void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW entry{};
    HANDLE find = FindFirstFileW(Literal(path + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring child = path + L"\\" + name;
            SetFileAttributesW(Literal(child).c_str(), FILE_ATTRIBUTE_NORMAL);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileW(Literal(child).c_str());
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryW(Literal(path).c_str());
}

// A fresh directory of the system's temporary folder, removed with all it
// holds at the end.
class TempDir {
public:
    TempDir() {
        wchar_t base[MAX_PATH + 1];
        DWORD length = GetTempPathW(MAX_PATH + 1, base);
        if (length == 0) ADD_FAILURE() << "no temporary folder";
        static unsigned made = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = std::wstring(base, length) + L"kelvorin-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(made++);
            if (CreateDirectoryW(path_.c_str(), nullptr)) return;
        }
        ADD_FAILURE() << "cannot create a test directory";
    }
    // The mounted drive holds its root open, so it is unmounted first.
    ~TempDir() {
        TestMountDrive("", "");
        RemoveTree(path_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string narrow() const { return std::string(path_.begin(), path_.end()); }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

// A file with the given contents, attributes and an old stamp (all three
// times).
void MakeFile(const std::wstring& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL, const std::string& contents = "x") {
    HANDLE file =
        CreateFileW(Literal(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot create the fixture " << path << ": error " << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr));
    ASSERT_TRUE(SetFileTime(file, &kOldStamp, &kOldStamp, &kOldStamp));
    CloseHandle(file);
    if (attributes != FILE_ATTRIBUTE_NORMAL) {
        ASSERT_TRUE(SetFileAttributesW(Literal(path).c_str(), attributes));
    }
}

void MakeDirectory(const std::wstring& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    ASSERT_TRUE(CreateDirectoryW(Literal(path).c_str(), nullptr));
    if (attributes != FILE_ATTRIBUTE_NORMAL) {
        ASSERT_TRUE(SetFileAttributesW(Literal(path).c_str(), attributes));
    }
}

WIN32_FILE_ATTRIBUTE_DATA InformationOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA information{};
    EXPECT_TRUE(GetFileAttributesExW(Literal(path).c_str(), GetFileExInfoStandard, &information));
    return information;
}

int64_t WriteInstant(const std::wstring& path) { return InstantOf(InformationOf(path).ftLastWriteTime); }

bool SameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

std::string ContentsOf(const std::wstring& path) {
    HANDLE file = CreateFileW(Literal(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<cannot open>";
    char buffer[256];
    DWORD got = 0;
    ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    return std::string(buffer, got);
}

// The local wall-clock time of a file's last write, as the system's own
// conversion reads it.
SYSTEMTIME LocalWriteTime(const std::wstring& path) {
    FILETIME written = InformationOf(path).ftLastWriteTime;
    SYSTEMTIME utc{}, local{};
    EXPECT_TRUE(FileTimeToSystemTime(&written, &utc));
    EXPECT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    return local;
}

bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Central European rules: +1, daylight saving +2 from the last Sunday of
// March to the last Sunday of October.
bool ZoneHasCentralEuropeanRules() {
    TIME_ZONE_INFORMATION zone{};
    if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return false;
    return zone.Bias == -60 && zone.DaylightBias == -60 && zone.DaylightDate.wMonth == 3 &&
           zone.DaylightDate.wDay == 5 && zone.StandardDate.wMonth == 10 && zone.StandardDate.wDay == 5;
}

// ---------------------------------------------------------------------------
// Listings.

// Counts, then reads into a buffer sized by the count, as the driver does.
std::set<std::string> Names(const std::string& pattern, int16_t attribute, DosStatus* countStatus = nullptr) {
    int16_t count = -99;
    DosStatus status = -99;
    CountFiles(Text(pattern), attribute, count, status);
    if (countStatus != nullptr) *countStatus = status;
    std::set<std::string> names;
    if (count <= 0) return names;
    std::vector<char> buffer(static_cast<size_t>(count) * kNameSlotSize, '#');
    ReadFileNames(Text(pattern), attribute, buffer.data(), count, status);
    EXPECT_EQ(status, 0) << pattern;
    for (int16_t i = 0; i < count; ++i) {
        std::string slot(buffer.data() + i * kNameSlotSize, kNameSlotSize);
        names.insert(slot.erase(slot.find_last_not_of(' ') + 1));
    }
    return names;
}

class Listings : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TestMountDrive(dir.narrow().c_str(), "")); }
    void TearDown() override { TestInjectCriticalError(0, 0, 0); }
    TempDir dir;
};

// The rule applies to the name as stored: a name that is no 8.3 name, or
// that ends in a dot, is not seen at all, and a device name is an ordinary
// file name.
TEST_F(Listings, SeesOnlyDosNamesAsStoredMatchingTheWildcardWithoutRegardToCase) {
    for (const wchar_t* name :
         {L"a.pkt", L"0000ABCD.PKT", L"x.Pkt", L"CON.PKT", L"A.PK", L"A.PKTX", L"LONGNAME9.PKT", L"AB CD.PKT",
          L"x+y.PKT", L"A.B.PKT", L".PKT", L"TRAIL.PKT.", L"TRAIL.", L"NOEXT", L"A.TXT"})
        MakeFile(dir / name);
    struct Case {
        std::string pattern;
        std::set<std::string> names;
    };
    const Case cases[] = {
        {"C:\\\\*.PKT", {"a.pkt", "0000ABCD.PKT", "x.Pkt", "CON.PKT"}},
        {"c:\\*.pkt", {"a.pkt", "0000ABCD.PKT", "x.Pkt", "CON.PKT"}},
        {"C:\\?.PKT", {"a.pkt", "x.Pkt"}},
        {"C:\\A*.*", {"a.pkt", "A.PK", "A.TXT"}},
        {"C:\\*.", {"NOEXT"}},
        {"C:\\A.PKT", {"a.pkt"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Names(c.pattern, 0), c.names) << c.pattern;
}

// A stored name is seen as its bytes in the OEM code page when every
// character has a byte there that gives it back; a name with a character
// the code page lacks, or holds only a look-alike of, is not seen, and no
// look-alike's name reaches it. The cases are for the Western code pages
// 437 and 850, which hold the same bytes for these letters.
TEST_F(Listings, NamesAreSeenInTheOemCodePageWhenTheyRoundTrip) {
    if (GetOEMCP() != 437 && GetOEMCP() != 850) GTEST_SKIP() << "OEM code page " << GetOEMCP() << ", not 437 or 850";
    struct Case {
        const wchar_t* stored;
        const char* seen;  // nullptr: not seen
    };
    const Case cases[] = {
        {L"\u00c9T\u00c9.PKT", "\x90T\x90.PKT"},  // ÉTÉ
        {L"\u00e9.PKT", "\x82.PKT"},              // é
        {L"\u00dc"
         L"BER.\u00c4",
         "\x9a"
         "BER.\x8e"},              // ÜBER.Ä
        {L"\u0108.PKT", nullptr},  // Ĉ, whose best fit is C
        {L"\uff21.PKT", nullptr},  // fullwidth A, whose best fit is A
        {L"\u65e5.PKT", nullptr},  // 日
    };
    std::set<std::string> seen;
    for (const Case& c : cases) {
        MakeFile(dir / c.stored);
        if (c.seen != nullptr) seen.insert(c.seen);
    }
    EXPECT_EQ(Names("C:\\*.*", 0), seen);
    for (const Case& c : cases) {
        if (c.seen == nullptr) continue;
        EXPECT_EQ(SetFileStamp(Text(std::string("C:\\") + c.seen), 3, 1, 2024, 10, 0, 0), 0) << c.seen;
        EXPECT_NE(WriteInstant(dir / c.stored), InstantOf(kOldStamp)) << c.seen;
    }
    // The look-alikes' own names reach no file, nor does a letter's
    // capital (90h, É) reach the file of its small letter (é).
    for (const char* path : {"C:\\C.PKT", "C:\\A.PKT", "C:\\E.PKT", "C:\\\x90.PKT"})
        EXPECT_EQ(SetFileStamp(Text(path), 3, 1, 2024, 10, 0, 0), -1) << path;
    for (const Case& c : cases)
        if (c.seen == nullptr) {
            EXPECT_EQ(WriteInstant(dir / c.stored), InstantOf(kOldStamp));
        }
}

// Hidden, system and directory entries come only when the search asks for
// each of those bits; a negative attribute takes exact matches of bits 0
// to 4 only.
TEST_F(Listings, SearchAttributeDecidesWhichEntriesAreSeen) {
    MakeFile(dir / L"FILE");
    MakeFile(dir / L"RO", FILE_ATTRIBUTE_READONLY);
    MakeFile(dir / L"HID", FILE_ATTRIBUTE_HIDDEN);
    MakeFile(dir / L"SYS", FILE_ATTRIBUTE_SYSTEM);
    MakeFile(dir / L"HS", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    MakeDirectory(dir / L"DIR1");
    MakeDirectory(dir / L"HIDDIR", FILE_ATTRIBUTE_HIDDEN);
    struct Case {
        int16_t attribute;
        std::set<std::string> names;
    };
    const Case cases[] = {
        {0, {"FILE", "RO"}},
        {2, {"FILE", "RO", "HID"}},
        {4, {"FILE", "RO", "SYS"}},
        {6, {"FILE", "RO", "HID", "SYS", "HS"}},
        {16, {"FILE", "RO", "DIR1"}},
        {18, {"FILE", "RO", "HID", "DIR1", "HIDDIR"}},
        {-16, {"DIR1"}},
        {-18, {"HIDDIR"}},
        {-1, {"RO"}},
        {-6, {"HS"}},
        {-0x40, {}},  // a bit above 1Fh takes nothing
    };
    for (const Case& c : cases) EXPECT_EQ(Names("C:\\*.*", c.attribute), c.names) << c.attribute;
}

TEST_F(Listings, FailedSearchesCountZeroWithTheirStatus) {
    MakeFile(dir / L"A.TXT");
    MakeDirectory(dir / L"SUB");
    struct Case {
        std::string pattern;
        DosStatus status;
    };
    const Case cases[] = {
        {"", 2},                    // an empty pattern never reaches DOS
        {"C:\\*.PKT", 0},           // no match: the search just ends
        {"C:\\SUB\\*.*", 0},        // an empty directory ends the same way
        {"C:\\NOPE\\*.PKT", 3},     // no such directory
        {"C:\\..\\*.PKT", 3},       // nothing above the root
        {"D:\\*.PKT", 3},           // only drive C: exists
        {"C:\\A.TXT\\*.PKT", 3},    // a file is no directory
        {"C:\\SUB.\\*.*", 0},       // "SUB." names SUB
        {"C:\\LONGNAME9\\*.*", 3},  // no DOS name on the way
        {"C:\\*.PKTX", 2},          // nor last
    };
    for (const Case& c : cases) {
        DosStatus status = -1;
        EXPECT_TRUE(Names(c.pattern, 0, &status).empty()) << c.pattern;
        EXPECT_EQ(status, c.status) << c.pattern;
    }
}

TEST_F(Listings, CriticalErrorDuringASearchFailsItAndRestoresTheVector) {
    for (const wchar_t* name : {L"A.PKT", L"B.PKT", L"C.PKT"}) MakeFile(dir / name);
    DosPokeWord(0, kCriticalVectorOffsetWord, 0x1111);
    DosPokeWord(0, kCriticalVectorSegmentWord, 0x2222);
    for (int16_t skip : {0, 1, 2}) {
        TestInjectCriticalError(kCriticalDriveNotReady, skip, 1);
        int16_t count = -1;
        DosStatus status = -1;
        CountFiles(Text("C:\\*.PKT"), 0, count, status);
        EXPECT_EQ(count, 0) << skip;
        EXPECT_EQ(status, 21) << skip;
        EXPECT_EQ(DosPeekWord(0, kCriticalVectorOffsetWord), 0x1111);
        EXPECT_EQ(DosPeekWord(0, kCriticalVectorSegmentWord), 0x2222);
    }
    EXPECT_EQ(Names("C:\\*.PKT", 0), (std::set<std::string>{"A.PKT", "B.PKT", "C.PKT"}));
}

// A read straight after a count of the same pattern and attribute gives
// exactly what the count saw, however the directory changed in between;
// another operation between them makes the read look at the directory
// as it is now.
TEST_F(Listings, ReadStraightAfterTheCountGivesWhatTheCountSaw) {
    MakeFile(dir / L"B.PKT");
    for (bool operationBetween : {false, true}) {
        MakeFile(dir / L"A.PKT");
        DeleteFileW(Literal(dir / L"C.PKT").c_str());
        int16_t count = -1;
        DosStatus status = -1;
        CountFiles(Text("C:\\*.PKT"), 0, count, status);
        ASSERT_EQ(count, 2);
        MakeFile(dir / L"C.PKT");
        ASSERT_TRUE(DeleteFileW(Literal(dir / L"A.PKT").c_str()));
        if (operationBetween) GetCurrentDir();
        char buffer[3 * kNameSlotSize];
        memset(buffer, '#', sizeof buffer);
        ReadFileNames(Text("C:\\*.PKT"), 0, buffer, 3, status);
        EXPECT_EQ(status, 0);
        std::set<std::string> names;
        for (int i = 0; i < 3 && buffer[i * kNameSlotSize] != '#'; ++i) {
            std::string slot(buffer + i * kNameSlotSize, kNameSlotSize);
            names.insert(slot.erase(slot.find_last_not_of(' ') + 1));
        }
        const std::set<std::string> expected =
            operationBetween ? std::set<std::string>{"B.PKT", "C.PKT"} : std::set<std::string>{"A.PKT", "B.PKT"};
        EXPECT_EQ(names, expected) << operationBetween;
    }
}

TEST(CurrentDirectory, PathsResolveBelowTheRootFromIt) {
    TempDir dir;
    MakeDirectory(dir / L"SUB");
    MakeDirectory(dir / L"SUB\\INNER");
    MakeFile(dir / L"SUB\\INNER\\DEEP.PKT");
    MakeFile(dir / L"TOP.PKT");
    ASSERT_TRUE(TestMountDrive(dir.narrow().c_str(), "SUB\\INNER"));
    ByteString current = GetCurrentDir();
    EXPECT_EQ(std::string(current.bytes, current.length), "C:\\SUB\\INNER");
    EXPECT_EQ(Names("*.PKT", 0), (std::set<std::string>{"DEEP.PKT"}));
    EXPECT_EQ(Names("..\\..\\*.PKT", 0), (std::set<std::string>{"TOP.PKT"}));
    EXPECT_EQ(Names("c:\\SUB\\.\\INNER\\*.pkt", 0), (std::set<std::string>{"DEEP.PKT"}));
    DosStatus status = -1;
    Names("..\\..\\..\\*.PKT", 0, &status);
    EXPECT_EQ(status, 3);
    // A directory is reached by its name as stored, case and all.
    Names("C:\\sub\\inner\\*.PKT", 0, &status);
    EXPECT_EQ(status, 3);
    ASSERT_TRUE(TestMountDrive(dir.narrow().c_str(), "NOPE"));
    Names("*.PKT", 0, &status);
    EXPECT_EQ(status, 3) << "a current directory that is gone";
}

// ---------------------------------------------------------------------------
// Opening and stamping.

class Stamps : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TestMountDrive(dir.narrow().c_str(), "")); }
    void TearDown() override { TestInjectCriticalError(0, 0, 0); }
    static int16_t Stamp(const std::string& dosPath, int16_t month, int16_t day, int16_t year, int16_t hour,
                         int16_t minute, int16_t second) {
        return SetFileStamp(Text(dosPath), month, day, year, hour, minute, second);
    }
    TempDir dir;
};

// What the host writes is the local time asked for, and what it lists is
// the same local time again.
TEST_F(Stamps, YearRuleAndPackingReadBackAsLocalTime) {
    struct Case {
        int16_t year;
        WORD expectedYear;
    };
    const Case cases[] = {{0, 2000},   {79, 2079},   {80, 1980},   {99, 1999},
                          {100, 2000}, {1995, 1995}, {2107, 2107}, {2108, 1980}};
    MakeFile(dir / L"A.PKT");
    uint8_t area[kFindAreaSize];
    for (Case c : cases) {
        ASSERT_EQ(Stamp("C:\\A.PKT", 12, 31, c.year, 23, 59, 59), 0) << c.year;
        SYSTEMTIME local = LocalWriteTime(dir / L"A.PKT");
        EXPECT_EQ(local.wYear, c.expectedYear) << c.year;
        EXPECT_EQ(local.wMonth, 12);
        EXPECT_EQ(local.wDay, 31);
        EXPECT_EQ(local.wHour, 23);
        EXPECT_EQ(local.wMinute, 59);
        EXPECT_EQ(local.wSecond, 58);
        EXPECT_EQ(local.wMilliseconds, 0);

        DosSetTransferAddress(area);
        ASSERT_FALSE(DosFindFirst("C:\\A.PKT", kAttrArchive).failed);
        DosSetTransferAddress(nullptr);
        uint16_t time = 0, date = 0;
        memcpy(&time, area + 22, 2);
        memcpy(&date, area + 24, 2);
        EXPECT_EQ(date, PackDosDate(12, 31, c.expectedYear)) << c.year;
        EXPECT_EQ(time, PackDosTime(23, 59, 58)) << c.year;
    }
}

TEST_F(Stamps, OnlyTheLastWriteTimeChanges) {
    MakeFile(dir / L"A.PKT", FILE_ATTRIBUTE_ARCHIVE, "packet A.PKT");
    WIN32_FILE_ATTRIBUTE_DATA before = InformationOf(dir / L"A.PKT");
    ASSERT_EQ(Stamp("C:\\A.PKT", 3, 1, 2024, 10, 0, 0), 0);
    WIN32_FILE_ATTRIBUTE_DATA after = InformationOf(dir / L"A.PKT");
    EXPECT_FALSE(SameTime(after.ftLastWriteTime, before.ftLastWriteTime));
    EXPECT_EQ(after.dwFileAttributes, before.dwFileAttributes);
    EXPECT_EQ(after.nFileSizeLow, before.nFileSizeLow);
    EXPECT_EQ(ContentsOf(dir / L"A.PKT"), "packet A.PKT");
    // Wine reports the inode change time as the creation time, and reads
    // the file's first bytes itself when asked for its type, which moves
    // the access time: only Windows keeps these two as they were.
    if (RunningUnderWine()) return;
    EXPECT_TRUE(SameTime(after.ftCreationTime, before.ftCreationTime));
    EXPECT_TRUE(SameTime(after.ftLastAccessTime, before.ftLastAccessTime));
}

// Names such as CON or NUL reach the file of that name, never a device.
TEST_F(Stamps, DeviceNamesAreFiles) {
    for (const wchar_t* name :
         {L"CON.PKT", L"NUL.PKT", L"AUX.PKT", L"PRN.PKT", L"COM1.PKT", L"LPT1.PKT", L"CON", L"NUL"}) {
        std::wstring wide = name;
        std::string narrow(wide.begin(), wide.end());
        MakeFile(dir / name, FILE_ATTRIBUTE_NORMAL, "packet " + narrow);
        ASSERT_EQ(Stamp("C:\\" + narrow, 3, 1, 2024, 10, 0, 0), 0) << narrow;
        SYSTEMTIME local = LocalWriteTime(dir / name);
        EXPECT_EQ(local.wYear, 2024) << narrow;
        EXPECT_EQ(local.wMonth, 3) << narrow;
        EXPECT_EQ(local.wHour, 10) << narrow;
        EXPECT_EQ(ContentsOf(dir / name), "packet " + narrow);
    }
}

// Whatever DOS would not open for writing keeps its stamp.
TEST_F(Stamps, WhatDosWouldNotOpenForWritingKeepsItsStamp) {
    MakeFile(dir / L"RO.PKT", FILE_ATTRIBUTE_READONLY);
    MakeFile(dir / L"OK.PKT");
    MakeFile(dir / L"TRAIL.");
    MakeFile(dir / L"LONGNAME9.PKT");
    MakeDirectory(dir / L"DIR.PKT");
    int64_t old = InstantOf(kOldStamp);
    std::vector<std::string> paths = {"C:\\RO.PKT",        "C:\\DIR.PKT",      "C:\\MISSING.PKT", "",
                                      "C:\\..\\OK.PKT",    "C:\\NOPE\\OK.PKT", "C:\\OK.PKT\\X",   "C:\\OK.PKT.",
                                      "C:\\LONGNAME9.PKT", "C:\\TRAIL."};
    // A short name the host made up (where the volume makes them; Wine
    // always does) reaches a file whose own name is another: DOS does not
    // see that file under it.
    wchar_t shortPath[MAX_PATH];
    DWORD length = GetShortPathNameW(Literal(dir / L"LONGNAME9.PKT").c_str(), shortPath, MAX_PATH);
    std::wstring shortName(shortPath, length);
    shortName.erase(0, shortName.find_last_of(L'\\') + 1);
    if (length > 0 && shortName != L"LONGNAME9.PKT")
        paths.push_back("C:\\" + std::string(shortName.begin(), shortName.end()));

    for (const std::string& path : paths) EXPECT_EQ(Stamp(path, 3, 1, 2024, 10, 0, 0), -1) << path;
    for (const wchar_t* name : {L"RO.PKT", L"OK.PKT", L"TRAIL.", L"LONGNAME9.PKT"})
        EXPECT_EQ(WriteInstant(dir / name), old) << std::string(name, name + wcslen(name));
    EXPECT_EQ(InformationOf(dir / L"RO.PKT").dwFileAttributes & FILE_ATTRIBUTE_READONLY,
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

// A trailing dot belongs to the DOS name, not the stored one: "NOEXT."
// names NOEXT.
TEST_F(Stamps, TrailingDotNamesTheFileWithoutExtension) {
    MakeFile(dir / L"NOEXT");
    MakeDirectory(dir / L"SUB");
    MakeFile(dir / L"SUB\\IN.PKT");
    EXPECT_EQ(Stamp("C:\\NOEXT.", 3, 1, 2024, 10, 0, 0), 0);
    EXPECT_EQ(Stamp("C:\\SUB.\\IN.PKT", 3, 1, 2024, 10, 0, 0), 0);
    EXPECT_NE(WriteInstant(dir / L"NOEXT"), InstantOf(kOldStamp));
    EXPECT_NE(WriteInstant(dir / L"SUB\\IN.PKT"), InstantOf(kOldStamp));
}

TEST_F(Stamps, OpenSetAndCloseGiveDosErrorCodes) {
    MakeFile(dir / L"A.PKT");
    MakeFile(dir / L"RO.PKT", FILE_ATTRIBUTE_READONLY);
    MakeDirectory(dir / L"DIR.PKT");
    struct Case {
        const char* path;
        uint8_t mode;
        uint16_t error;  // 0: opens
    };
    const Case cases[] = {
        {"C:\\MISSING.PKT", 1, kDosFileNotFound},
        {"C:\\NOPE\\A.PKT", 1, kDosPathNotFound},
        {"C:\\..\\A.PKT", 1, kDosPathNotFound},
        {"D:\\A.PKT", 1, kDosPathNotFound},
        {"C:\\A.PKT\\X", 1, kDosPathNotFound},
        {"C:\\RO.PKT", 1, kDosAccessDenied},
        {"C:\\RO.PKT", 2, kDosAccessDenied},
        {"C:\\DIR.PKT", 1, kDosAccessDenied},
        {"C:\\A.PKT", 3, 12},
        {"C:\\RO.PKT", 0, 0},
        {"C:\\A.PKT", 0x41, 0},
        {"C:\\A.PKT", 2, 0},
    };
    for (const Case& c : cases) {
        DosResult opened = DosOpenFile(c.path, c.mode);
        EXPECT_EQ(opened.failed, c.error != 0) << c.path << " mode " << int(c.mode);
        if (opened.failed) {
            EXPECT_EQ(opened.value, c.error) << c.path << " mode " << int(c.mode);
        } else {
            EXPECT_FALSE(DosCloseFile(opened.value).failed);
        }
    }

    // Sixteen files can be open at once.
    std::vector<uint16_t> handles;
    for (;;) {
        DosResult opened = DosOpenFile("C:\\A.PKT", kOpenWriteCompatible);
        if (opened.failed) {
            EXPECT_EQ(opened.value, kDosTooManyOpenFiles);
            break;
        }
        handles.push_back(opened.value);
        ASSERT_LE(handles.size(), 16u);
    }
    EXPECT_EQ(handles.size(), 16u);
    EXPECT_EQ(DosSetFileDateTime(handles[0], 0, 0).value, kDosInvalidData) << "day 0";
    for (uint16_t handle : handles) EXPECT_FALSE(DosCloseFile(handle).failed);
    EXPECT_EQ(DosCloseFile(handles[0]).value, kDosInvalidHandle) << "closed twice";
    EXPECT_EQ(DosSetFileDateTime(handles[0], 0, 0x21).value, kDosInvalidHandle);
    EXPECT_EQ(DosCloseFile(0x1234).value, kDosInvalidHandle);
}

TEST_F(Stamps, WordsThatAreNoDateAndTimeAreRefused) {
    struct Case {
        int16_t month, day, year, hour, minute, second;
    };
    const Case cases[] = {
        {0, 1, 2024, 0, 0, 0},   {13, 1, 2024, 0, 0, 0},   {15, 1, 2024, 0, 0, 0}, {4, 31, 2024, 0, 0, 0},
        {2, 29, 2023, 0, 0, 0},  {2, 30, 2024, 0, 0, 0},   {1, 0, 2024, 0, 0, 0},  {1, 1, 2024, 24, 0, 0},
        {1, 1, 2024, 23, 60, 0}, {1, 1, 2024, 23, 59, 60},
    };
    MakeFile(dir / L"A.PKT");
    for (Case c : cases)
        EXPECT_EQ(Stamp("C:\\A.PKT", c.month, c.day, c.year, c.hour, c.minute, c.second), -1)
            << c.month << "/" << c.day << "/" << c.year << " " << c.hour << ":" << c.minute << ":" << c.second;
    EXPECT_EQ(WriteInstant(dir / L"A.PKT"), InstantOf(kOldStamp));
    EXPECT_EQ(Stamp("C:\\A.PKT", 2, 29, 2024, 23, 59, 58), 0) << "a leap day is a date";
}

TEST_F(Stamps, CriticalErrorsFailTheStampAndRestoreTheVector) {
    MakeFile(dir / L"A.PKT");
    int64_t old = InstantOf(kOldStamp);
    DosPokeWord(0, kCriticalVectorOffsetWord, 0xAAAA);
    DosPokeWord(0, kCriticalVectorSegmentWord, 0xBBBB);
    // At the open nothing happens; at the set the file is still unchanged.
    for (int16_t skip : {0, 1}) {
        TestInjectCriticalError(kCriticalWriteProtect, skip, 1);
        EXPECT_EQ(Stamp("C:\\A.PKT", 3, 1, 2024, 10, 0, 0), -1) << skip;
        EXPECT_EQ(WriteInstant(dir / L"A.PKT"), old) << skip;
        EXPECT_EQ(DosPeekWord(0, kCriticalVectorOffsetWord), 0xAAAA);
        EXPECT_EQ(DosPeekWord(0, kCriticalVectorSegmentWord), 0xBBBB);
    }
    // At the close the stamp is already set, but the call reports failure.
    TestInjectCriticalError(kCriticalWriteProtect, 2, 1);
    EXPECT_EQ(Stamp("C:\\A.PKT", 3, 1, 2024, 10, 0, 0), -1);
    EXPECT_NE(WriteInstant(dir / L"A.PKT"), old);
    EXPECT_EQ(DosPeekWord(0, kCriticalVectorOffsetWord), 0xAAAA);
    EXPECT_EQ(DosPeekWord(0, kCriticalVectorSegmentWord), 0xBBBB);
    // No handle was left behind by any of the failures.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(Stamp("C:\\A.PKT", 3, 1, 2024, 11, 0, 0), 0) << i;
}

// The local time of the stamp's own date: a local time that daylight
// saving repeats takes the earlier of its instants, one that it skips the
// instant of the change, so a countdown of local minutes never runs
// forward in absolute time.
class DaylightSaving : public Stamps {
protected:
    void SetUp() override {
        if (!ZoneHasCentralEuropeanRules()) GTEST_SKIP() << "needs TZ=Europe/Berlin (or a zone of the same rules)";
        Stamps::SetUp();
        MakeFile(dir / L"A.PKT");
    }
};

TEST_F(DaylightSaving, RepeatedTakesTheEarlierInstantSkippedTheChange) {
    struct Case {
        int16_t month, day, hour, minute;
        int64_t expected;
    };
    const Case cases[] = {
        {1, 15, 12, 0, UtcInstant(2024, 1, 15, 11, 0)},      // winter, +1
        {7, 15, 12, 0, UtcInstant(2024, 7, 15, 10, 0)},      // summer, +2
        {10, 27, 2, 30, UtcInstant(2024, 10, 27, 0, 30)},    // repeated: the first 02:30, still +2
        {10, 27, 3, 0, UtcInstant(2024, 10, 27, 2, 0)},      // after the change, +1
        {3, 31, 1, 59, UtcInstant(2024, 3, 31, 0, 59)},      // before the gap, +1
        {3, 31, 2, 0, UtcInstant(2024, 3, 31, 1, 0)},        // skipped: the instant of the change
        {3, 31, 2, 59, UtcInstant(2024, 3, 31, 1, 0)},       // skipped
        {3, 31, 3, 0, UtcInstant(2024, 3, 31, 1, 0)},        // after the gap, +2
        {12, 31, 23, 59, UtcInstant(2024, 12, 31, 22, 59)},  // New Year's Eve, by its own year's rules
    };
    for (Case c : cases) {
        ASSERT_EQ(Stamp("C:\\A.PKT", c.month, c.day, 2024, c.hour, c.minute, 0), 0);
        EXPECT_EQ(WriteInstant(dir / L"A.PKT"), c.expected)
            << c.month << "/" << c.day << " " << c.hour << ":" << c.minute;
    }
}

TEST_F(DaylightSaving, CountdownOfLocalMinutesNeverRunsForward) {
    struct Day {
        int16_t month, day;
    };
    for (Day d : {Day{3, 31}, Day{10, 27}}) {  // the days of the changes in 2024
        int64_t previous = INT64_MAX;
        for (int minutes = 4 * 60; minutes >= 0; --minutes) {
            int16_t hour = static_cast<int16_t>(minutes / 60), minute = static_cast<int16_t>(minutes % 60);
            ASSERT_EQ(Stamp("C:\\A.PKT", d.month, d.day, 2024, hour, minute, 0), 0);
            int64_t instant = WriteInstant(dir / L"A.PKT");
            EXPECT_LE(instant, previous) << d.month << "/" << d.day << " " << hour << ":" << minute;
            previous = instant;
        }
    }
}

// A file is opened only under its name as stored, case and all, the way
// a listing shows it: a lookup that the host makes without regard to case
// reaches a file DOS did not ask for, in a directory that holds both
// spellings the one of the other case.
TEST_F(Stamps, OpensOnlyTheNameAsStoredCaseAndAll) {
    MakeFile(dir / L"MiXed.Pkt");
    MakeDirectory(dir / L"Sub");
    MakeFile(dir / L"Sub\\In.PKT");
    struct Case {
        const char* path;
        int16_t result;
    };
    const Case cases[] = {
        {"C:\\MIXED.PKT", -1},   {"C:\\mixed.pkt", -1}, {"C:\\SUB\\In.PKT", -1},
        {"C:\\Sub\\IN.PKT", -1}, {"C:\\MiXed.Pkt", 0},  {"c:\\Sub\\In.PKT", 0},
    };
    for (const Case& c : cases) {
        int64_t before = WriteInstant(dir / L"MiXed.Pkt") + WriteInstant(dir / L"Sub\\In.PKT");
        EXPECT_EQ(Stamp(c.path, 3, 1, 2024, 10, 0, 0), c.result) << c.path;
        int64_t after = WriteInstant(dir / L"MiXed.Pkt") + WriteInstant(dir / L"Sub\\In.PKT");
        if (c.result != 0) {
            EXPECT_EQ(after, before) << c.path;
        }
    }
}

// Symbolic links, made by tests/windows/run (Wine shows a Unix link to a
// file as an ordinary file, and one to a directory as a directory): t.pKT
// to T.Pkt, and other to OTHER, which holds SAME.PKT. A name that differs
// from its target's only in case is no way to the target.
TEST(Links, ANameThatDiffersOnlyInCaseIsNoWayToItsTarget) {
    char fixture[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("KELVORIN_LINK_FIXTURE", fixture, sizeof fixture);
    if (length == 0 || length >= sizeof fixture) GTEST_SKIP() << "KELVORIN_LINK_FIXTURE (made by tests/windows/run)";
    std::wstring root(fixture, fixture + length);
    for (const wchar_t* name : {L"T.Pkt", L"t.pKT", L"OTHER\\SAME.PKT"})
        ASSERT_NE(GetFileAttributesW(Literal(root + L"\\" + name).c_str()), INVALID_FILE_ATTRIBUTES)
            << "the fixture lacks " << name;
    ASSERT_TRUE(TestMountDrive(fixture, ""));
    int64_t target = WriteInstant(root + L"\\T.Pkt"), other = WriteInstant(root + L"\\OTHER\\SAME.PKT");
    EXPECT_EQ(SetFileStamp(Text("C:\\t.pKT"), 3, 1, 2024, 10, 0, 0), -1);
    EXPECT_EQ(SetFileStamp(Text("C:\\other\\SAME.PKT"), 3, 1, 2024, 10, 0, 0), -1);
    EXPECT_EQ(WriteInstant(root + L"\\T.Pkt"), target);
    EXPECT_EQ(WriteInstant(root + L"\\OTHER\\SAME.PKT"), other);
    EXPECT_EQ(SetFileStamp(Text("C:\\T.Pkt"), 3, 1, 2024, 10, 0, 0), 0);
    EXPECT_EQ(SetFileStamp(Text("C:\\OTHER\\SAME.PKT"), 3, 1, 2024, 10, 0, 0), 0);
    EXPECT_NE(WriteInstant(root + L"\\T.Pkt"), target);
    TestMountDrive("", "");
}

// ---------------------------------------------------------------------------
// Listings over entries of many years.

// A file whose last write was about noon, local standard time, on 15
// January of a year.
void MakeFileOfYear(const std::wstring& path, int year) {
    MakeFile(path);
    TIME_ZONE_INFORMATION zone{};
    GetTimeZoneInformation(&zone);
    SYSTEMTIME fields{static_cast<WORD>(year), 1, 0, 15, 12, 0, 0, 0};
    FILETIME time{};
    ASSERT_TRUE(SystemTimeToFileTime(&fields, &time)) << year;
    uint64_t ticks = ((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) +
                     static_cast<int64_t>(zone.Bias) * 60 * kTicksPerSecond;
    time = FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
    HANDLE file = CreateFileW(Literal(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << year;
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &time)) << year;
    CloseHandle(file);
}

// The program's own search, for plain files, reads names and attributes
// only, however many years its entries' stamps span: it carries no date,
// time or size. A search that asks for more gets each entry's local date,
// and the earliest DOS date for a year DOS cannot hold.
TEST_F(Listings, PlainFileSearchDoesNoDateWorkOverEntriesOfManyYears) {
    std::vector<int> years;
    for (int year = 1601; year <= 2200; year += 7) years.push_back(year);
    for (int year : {1979, 1980, 2107, 2108, 30000}) years.push_back(year);
    auto nameOf = [](size_t i) {
        char name[16];
        snprintf(name, sizeof name, "Y%zu.PKT", i);
        return std::string(name);
    };
    std::set<std::string> expected;
    for (size_t i = 0; i < years.size(); ++i) {
        std::string name = nameOf(i);
        MakeFileOfYear(dir / std::wstring(name.begin(), name.end()), years[i]);
        expected.insert(name);
    }
    EXPECT_EQ(Names("C:\\*.PKT", 0), expected);

    uint8_t plain[kFindAreaSize], more[kFindAreaSize];
    for (size_t i = 0; i < years.size(); ++i) {
        std::string path = "C:\\" + nameOf(i);
        memset(plain, 0xEE, sizeof plain);
        DosSetTransferAddress(plain);
        ASSERT_FALSE(DosFindFirst(path.c_str(), 0).failed) << path;
        DosSetTransferAddress(more);
        ASSERT_FALSE(DosFindFirst(path.c_str(), kAttrArchive).failed) << path;
        DosSetTransferAddress(nullptr);
        for (int offset = 22; offset < 30; ++offset) EXPECT_EQ(plain[offset], 0) << path << " byte " << offset;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain + kFindNameOffset)), nameOf(i));
        uint16_t date = 0;
        memcpy(&date, more + 24, 2);
        int year = years[i];
        // 15 January, or a day either side where the zone's offset then
        // was another (as Samoa's before it crossed the date line).
        if (year < 1980 || year > 2107) {
            EXPECT_EQ(date, PackDosDate(1, 1, 1980)) << year;
        } else {
            int16_t y = static_cast<int16_t>(year);
            EXPECT_TRUE(date == PackDosDate(1, 14, y) || date == PackDosDate(1, 15, y) || date == PackDosDate(1, 16, y))
                << year << ": " << date;
        }
    }
}

// ---------------------------------------------------------------------------
// The clock and the run's stamps.

constexpr uint64_t kTicksPerMillisecond = 10000;

uint64_t TicksOf(const FILETIME& time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME FileTimeOfTicks(uint64_t ticks) {
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

uint64_t TicksOfUtc(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    SYSTEMTIME fields{static_cast<WORD>(year),   static_cast<WORD>(month),      0,
                      static_cast<WORD>(day),    static_cast<WORD>(hour),       static_cast<WORD>(minute),
                      static_cast<WORD>(second), static_cast<WORD>(millisecond)};
    FILETIME time{};
    EXPECT_TRUE(SystemTimeToFileTime(&fields, &time));
    return TicksOf(time);
}

// The local zone's offset at a universal time, by the host's own
// conversion, in ticks.
int64_t LocalOffsetTicks(uint64_t universal) {
    SYSTEMTIME local{};
    EXPECT_TRUE(LocalTimeOfFileTime(FileTimeOfTicks(universal), local));
    FILETIME asIfUniversal{};
    EXPECT_TRUE(SystemTimeToFileTime(&local, &asIfUniversal));
    return static_cast<int64_t>(TicksOf(asIfUniversal)) - static_cast<int64_t>(universal);
}

// The whole run in a directory of one packet file, with the clock read as
// answered (nothing answered: the system clock); gives the file's stamp in
// ticks.
class RunClock : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TestMountDrive(dir.narrow().c_str(), "")); }
    void TearDown() override { TestAnswerSystemClock(nullptr, 0); }
    uint64_t RunAt(const std::vector<uint64_t>& answers) {
        MakeFile(dir / L"ONE.PKT");
        TestAnswerSystemClock(answers.data(), static_cast<int>(answers.size()));
        Kelvorin();
        uint64_t stamp = TicksOf(InformationOf(dir / L"ONE.PKT").ftLastWriteTime);
        DeleteFileW(Literal(dir / L"ONE.PKT").c_str());
        return stamp;
    }
    TempDir dir;
};

// The minute the run stamps is the current minute in absolute time: the
// clock's instant, rounded to the nearest second, at second 0. The zone's
// offsets are whole minutes, so that is the instant's own minute.
uint64_t MinuteOfRoundedInstant(uint64_t ticks) {
    constexpr uint64_t kTicksPerMinute = 60 * kTicksPerSecond;
    uint64_t rounded = (ticks + 500 * kTicksPerMillisecond) / kTicksPerSecond * kTicksPerSecond;
    return rounded / kTicksPerMinute * kTicksPerMinute;
}

// The stamp is the clock's minute wherever the zone's rules put local
// time, over the years a stamp can hold (where the offset is the same two
// hours either side: a local hour that a change repeats takes its earlier
// instant).
TEST_F(RunClock, GreatestStampIsTheMinuteOfTheClockInEveryYear) {
    uint64_t first = TicksOfUtc(1981, 1, 1, 0, 0, 0, 0), last = TicksOfUtc(2106, 12, 1, 0, 0, 0, 0);
    constexpr uint64_t kStep = (37ull * 86400 + 7 * 3600 + 13 * 60 + 17) * kTicksPerSecond + 730 * kTicksPerMillisecond;
    constexpr uint64_t kTwoHours = 2 * 3600 * kTicksPerSecond;
    int checked = 0;
    for (uint64_t now = first; now < last; now += kStep) {
        if (LocalOffsetTicks(now - kTwoHours) != LocalOffsetTicks(now + kTwoHours)) continue;
        ASSERT_EQ(RunAt({now}), MinuteOfRoundedInstant(now)) << "clock at " << now;
        ++checked;
    }
    EXPECT_GT(checked, 1000);
}

// Date and time come from one instant: midnight between the two readings
// (the second answer) cannot put the stamp a day early. Each case is the
// last moment of a local day, at the end of a month and of a year too:
// 0.001 s before midnight rounds to 00:00 of the next day, 0.6 s before
// it stays on 23:59 of the day.
TEST_F(RunClock, DateAndTimeComeFromOneInstantAtMidnight) {
    struct Day {
        int year, month, day;
    };
    for (Day d : {Day{2026, 12, 23}, Day{2027, 2, 28}, Day{2026, 12, 31}, Day{2028, 2, 29}}) {
        for (int before : {1, 600}) {
            uint64_t wallMidnight = TicksOfUtc(d.year, d.month, d.day, 0, 0, 0, 0) + 86400 * kTicksPerSecond;
            uint64_t noon = TicksOfUtc(d.year, d.month, d.day, 12, 0, 0, 0);
            uint64_t now = wallMidnight - LocalOffsetTicks(noon) - before * kTicksPerMillisecond;
            SYSTEMTIME local{};
            ASSERT_TRUE(LocalTimeOfFileTime(FileTimeOfTicks(now), local));
            ASSERT_EQ(local.wDay, d.day) << "fixture: the clock is not just before local midnight";
            ASSERT_EQ(local.wHour * 3600 + local.wMinute * 60 + local.wSecond, 86399) << "fixture";
            uint64_t afterMidnight = now + 2 * before * kTicksPerMillisecond;
            EXPECT_EQ(RunAt({now, afterMidnight}), MinuteOfRoundedInstant(now))
                << d.year << "-" << d.month << "-" << d.day << ", " << before << " ms before midnight";
        }
    }
}

// With the real clock the stamp is the current minute: never in the
// future (but for the half second of rounding), less than a minute past.
TEST_F(RunClock, GreatestStampIsTheCurrentMinuteOfTheSystemClock) {
    for (int run = 0; run < 3; ++run) {
        FILETIME before{}, after{};
        GetSystemTimePreciseAsFileTime(&before);
        uint64_t stamp = RunAt({});
        GetSystemTimePreciseAsFileTime(&after);
        EXPECT_LE(stamp, TicksOf(after) + 500 * kTicksPerMillisecond);
        EXPECT_GT(stamp + 60 * kTicksPerSecond, TicksOf(before));
    }
}

}  // namespace
