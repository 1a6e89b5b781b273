// The file services on real directories, through the Windows host: the
// host's own cases (devices, names ending in a dot, short aliases, OEM
// names, hidden and system entries, links, the clock). What every host
// keeps is in tests/host_contract_test.cpp.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dosfile/listing.h"
#include "dosfile/platform/dosops.h"
#include "dosfile/platform/emulated/drive.h"
#include "dosfile/platform/host.h"
#include "dosfile/platform/windows/windowshost.h"
#include "tests/support/dos_calls.h"
#include "tests/support/testing.h"
#include "tests/windows/temp_dir.h"
#include "tests/windows/clock_seam.h"
#include "dosfile/stamp.h"
#include "driver/kelvorin.h"

namespace {

// ---------------------------------------------------------------------------
// The lock on the directory.

// The directory's named mutex, once held, keeps every other holder out: one
// that waits is told, after its wait, that another run holds it; another
// directory has a mutex of its own.
TEST(DirectoryLock, AHeldDirectoryKeepsASecondRunOutAndOnlyThatDirectory) {
    TempDir held, other;
    ASSERT_TRUE(TestMountDrive(held.narrow().c_str(), ""));
    const char* problem = "";
    ASSERT_EQ(HostLockDriveC(0, problem), DriveLock::Held) << problem;
    DriveLock second = DriveLock::Held;
    std::thread run([&] {
        const char* ignored = "";
        second = HostLockDriveC(200, ignored);
    });
    run.join();
    EXPECT_EQ(second, DriveLock::HeldByAnother);
    ASSERT_TRUE(TestMountDrive(other.narrow().c_str(), ""));
    std::thread elsewhere([&] {
        const char* ignored = "";
        second = HostLockDriveC(200, ignored);
    });
    elsewhere.join();
    EXPECT_EQ(second, DriveLock::Held);
}

// ---------------------------------------------------------------------------
// Listings.

class Listings : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TestMountDrive(dir.narrow().c_str(), "")); }
    void TearDown() override { TestInjectCriticalError(0, 0, 0); }
    TempDir dir;
};

// The rule applies to the name as stored: a name that ends in a dot is
// not seen at all, and a device name is an ordinary file name.
TEST_F(Listings, DeviceNamesAreSeenAndNamesEndingInADotAreNot) {
    for (const wchar_t* name : {L"a.pkt", L"CON.PKT", L"TRAIL.PKT.", L"TRAIL.", L"NOEXT"}) MakeFile(dir / name);
    struct Case {
        std::string pattern;
        std::set<std::string> names;
    };
    const Case cases[] = {
        {"C:\\\\*.PKT", {"a.pkt", "CON.PKT"}},
        {"c:\\*.pkt", {"a.pkt", "CON.PKT"}},
        {"C:\\*.", {"NOEXT"}},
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

// A trailing dot belongs to the DOS name of a directory on the way too.
TEST_F(Listings, TrailingDotNamesTheDirectoryWithoutExtension) {
    MakeDirectory(dir / L"SUB");
    MakeFile(dir / L"SUB\\IN.PKT");
    DosStatus status = -1;
    EXPECT_EQ(Names("C:\\SUB.\\*.*", 0, &status), (std::set<std::string>{"IN.PKT"}));
    EXPECT_EQ(status, 0);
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

// Names that DOS would not open keep their stamps: a trailing dot that is
// no DOS name's, and a short name that the host made up.
TEST_F(Stamps, NamesEndingInADotAndShortAliasesKeepTheirStamps) {
    MakeFile(dir / L"OK.PKT");
    MakeFile(dir / L"TRAIL.");
    MakeFile(dir / L"LONGNAME9.PKT");
    int64_t old = InstantOf(kOldStamp);
    std::vector<std::string> paths = {"C:\\OK.PKT.", "C:\\TRAIL."};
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
    for (const wchar_t* name : {L"OK.PKT", L"TRAIL.", L"LONGNAME9.PKT"})
        EXPECT_EQ(WriteInstant(dir / name), old) << std::string(name, name + wcslen(name));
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
// The exact-name comparison: what the host names an open file against the
// path asked for, without the files (so that a root whose own name the host
// cannot tell is covered too).

// The host form of a DOS path beneath the root ("SUB\\A.PKT"), built as the
// host builds its paths: a backslash and the host form of each name.
std::wstring HostFormOf(const std::string& dosPath) {
    std::wstring form;
    size_t start = 0;
    for (;;) {
        size_t end = dosPath.find('\\', start);
        std::string name = dosPath.substr(start, end == std::string::npos ? std::string::npos : end - start);
        wchar_t wide[kDosNameCapacity];
        size_t length = 0;
        EXPECT_TRUE(windowshost::HostFormOfDosName(name.c_str(), wide, length)) << name;
        form += L'\\';
        form.append(wide, length);
        if (end == std::string::npos) return form;
        start = end + 1;
    }
}

struct NameCase {
    const wchar_t* reported;  // the host's name of what the handle reached
    const wchar_t* root;      // the root's own name; nullptr: unknown
    const char* asked;        // the DOS path beneath the root
    bool exact;
};

void ExpectNameCases(const std::vector<NameCase>& cases) {
    for (const NameCase& c : cases) {
        std::wstring beneath = HostFormOf(c.asked);
        windowshost::WideName root{c.root, c.root == nullptr ? 0 : wcslen(c.root)};
        windowshost::WideName reported{c.reported, wcslen(c.reported)};
        std::wstring shown = c.reported;
        EXPECT_EQ(windowshost::IsNameAskedFor(reported, root, windowshost::WideName{beneath.data(), beneath.size()}),
                  c.exact)
            << c.asked << " against " << std::string(shown.begin(), shown.end())
            << (c.root == nullptr ? ", root unknown" : "");
    }
}

// A name the host reports shorter than the path asked for is another
// file's, even where the characters before it in memory would spell the
// rest of the path: the comparison reads nothing before the name.
TEST(ExactName, ANameShorterThanThePathAskedForIsAnotherFile) {
    const wchar_t memory[] = L"\\SUB\\A.PKT";
    const std::wstring beneath = HostFormOf("SUB\\A.PKT");
    ASSERT_EQ(beneath, memory);
    for (const wchar_t* root : {static_cast<const wchar_t*>(nullptr), L""}) {
        windowshost::WideName rootName{root, 0};
        windowshost::WideName tail{memory + 4, wcslen(memory + 4)};  // "\\A.PKT"
        EXPECT_FALSE(windowshost::IsNameAskedFor(tail, rootName, windowshost::WideName{beneath.data(), beneath.size()}))
            << (root == nullptr ? "root unknown" : "root at the top of its volume");
    }
}

// Case, length and a trailing dot, with the root's own name known (also
// at the top of its volume, where it is empty) and unknown.
TEST(ExactName, IsTheAskedPathCaseAndAllWithTheTrailingDotDropped) {
    const wchar_t* root = L"\\work\\root";
    ExpectNameCases({
        {L"\\work\\root\\A.PKT", root, "A.PKT", true},
        {L"\\work\\root\\a.PKT", root, "A.PKT", false},  // the case of the name
        {L"\\work\\root\\SUB\\A.PKT", root, "SUB\\A.PKT", true},
        {L"\\work\\root\\SUB\\A.PKT", root, "sub\\A.PKT", false},           // of a directory on the way
        {L"\\work\\rooT\\A.PKT", root, "A.PKT", false},                     // of the root
        {L"\\work\\other\\A.PKT", root, "A.PKT", false},                    // a file of the name elsewhere
        {L"\\work\\root\\OTHER\\SAME.PKT", root, "LINK\\SAME.PKT", false},  // through a link
        {L"\\work\\root\\LONGNAME9.PKT", root, "LONGNA~1.PKT", false},      // a short name the host made up
        {L"\\work\\root\\A.PK", root, "A.PKT", false},                      // shorter
        {L"\\work\\root\\A.PKTX", root, "A.PKT", false},                    // longer
        {L"\\work\\root\\A.PKX", root, "A.PKT", false},                     // its last letter
        {L"\\work\\root\\SUB\\A.PKT", root, "A.PKT", false},                // a file of the name below
        {L"\\work\\root\\A.PK", root, "A.PK", true},
        {L"\\work\\root\\NOEXT", root, "NOEXT.", true},    // DOS reads "NOEXT." as NOEXT
        {L"\\work\\root\\NOEXT.", root, "NOEXT.", false},  // a name stored with the dot
        {L"\\work\\root\\SUB\\IN.PKT", root, "SUB.\\IN.PKT", true},
        {L"\\A.PKT", L"", "A.PKT", true},  // a root at the top of its volume
        {L"\\A.PKT", root, "A.PKT", false},
        {L"\\anywhere\\A.PKT", nullptr, "A.PKT", true},
        {L"\\anywhere\\a.PKT", nullptr, "A.PKT", false},
        {L"\\anywhere\\LONGNAME9.PKT", nullptr, "LONGNA~1.PKT", false},
        {L"\\anywhere\\A.PKTX", nullptr, "A.PKT", false},
        {L"\\anywhere\\A.PKX", nullptr, "A.PKT", false},
        {L"\\anywhere\\NOEXT", nullptr, "NOEXT.", true},
        {L"\\anywhere\\NOEXT.", nullptr, "NOEXT.", false},
    });
}

// A DOS name's OEM bytes stand for the characters of the name it reaches,
// in the Western code pages 437 and 850, which hold the same bytes for
// these letters: 90h is É, 82h is é.
TEST(ExactName, ComparesOemBytesAsTheCharactersTheyStandFor) {
    if (GetOEMCP() != 437 && GetOEMCP() != 850) GTEST_SKIP() << "OEM code page " << GetOEMCP() << ", not 437 or 850";
    const wchar_t* root = L"\\work\\root";
    ExpectNameCases({
        {L"\\work\\root\\\u00c9T\u00c9.PKT", root, "\x90T\x90.PKT", true},   // ÉTÉ
        {L"\\work\\root\\\u00e9T\u00e9.PKT", root, "\x90T\x90.PKT", false},  // éTé
        {L"\\work\\root\\ETE.PKT", root, "\x90T\x90.PKT", false},            // the look-alike
        {L"\\work\\root\\\u00e9.PKT", root, "\x82.PKT", true},
        {L"\\work\\root\\\u00c9\\A.PKT", root, "\x90\\A.PKT", true},  // a directory on the way
        {L"\\work\\root\\\u00e9\\A.PKT", root, "\x90\\A.PKT", false},
        {L"\\anywhere\\\u00c9T\u00c9.PKT", nullptr, "\x90T\x90.PKT", true},
        {L"\\anywhere\\\u00e9T\u00e9.PKT", nullptr, "\x90T\x90.PKT", false},
    });
}

// A double-byte OEM code page can spell a character twice: in code page
// 932 the Roman numeral one is 8754h and also FA4Ah. Only the spelling that
// gives the character back, the one a listing shows, has a host form, so
// that the other reaches no file. tests/windows/run runs this in a
// Japanese locale, whose OEM code page is 932.
TEST(ExactName, TakesADoubleByteNameOnlyInTheSpellingAListingShows) {
    if (GetOEMCP() != 932) GTEST_SKIP() << "OEM code page " << GetOEMCP() << ", not 932";
    wchar_t name[kDosNameCapacity];
    size_t length = 0;
    ASSERT_TRUE(windowshost::HostFormOfDosName("\x87\x54.PKT", name, length));
    EXPECT_EQ(std::wstring(name, length), L"\u2160.PKT");
    EXPECT_FALSE(windowshost::HostFormOfDosName("\xFA\x4A.PKT", name, length));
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
        for (int offset = kFindTimeOffset; offset < kFindNameOffset; ++offset)
            EXPECT_EQ(plain[offset], 0) << path << " byte " << offset;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain + kFindNameOffset)), nameOf(i));
        uint16_t date = 0;
        memcpy(&date, more + kFindDateOffset, 2);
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
    EXPECT_TRUE(windowshost::LocalTimeOfFileTime(FileTimeOfTicks(universal), local));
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
            ASSERT_TRUE(windowshost::LocalTimeOfFileTime(FileTimeOfTicks(now), local));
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
