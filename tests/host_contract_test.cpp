// What every emulating host's DOS file services promise, on real files of
// the host's own file system (tests/support/host_files.h). The cases of a
// single host (links, devices, the host's own names and zones) are in its
// own tests beneath tests/linux/ and tests/windows/.

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dosfile/listing.h"
#include "dosfile/platform/dosops.h"
#include "dosfile/stamp.h"
#include "tests/support/dos_calls.h"
#include "tests/support/host_files.h"
#include "tests/support/testing.h"

namespace {

int16_t Stamp(const std::string& dosPath, int16_t month, int16_t day, int16_t year, int16_t hour, int16_t minute,
              int16_t second) {
    return SetFileStamp(Text(dosPath), month, day, year, hour, minute, second);
}

void ExpectCriticalVector(uint16_t offset, uint16_t segment) {
    EXPECT_EQ(DosPeekWord(0, kCriticalVectorOffsetWord), offset);
    EXPECT_EQ(DosPeekWord(0, kCriticalVectorSegmentWord), segment);
}

class HostContract : public ::testing::Test {
protected:
    void TearDown() override { TestInjectCriticalError(0, 0, 0); }
    HostFiles files;
};

using ListingContract = HostContract;
using StampContract = HostContract;

// ---------------------------------------------------------------------------
// Listings.

// The rule applies to the name as stored: a name that is no 8.3 name is
// not seen at all.
TEST_F(ListingContract, SeesOnlyDosNamesMatchingTheWildcardWithoutRegardToCase) {
    for (const char* name : {"a.pkt", "0000ABCD.PKT", "x.Pkt", "A.PK", "A.PKTX", "LONGNAME9.PKT", "AB CD.PKT",
                             "x+y.PKT", "A.B.PKT", ".PKT", "NOEXT", "A.TXT"})
        files.MakeFile(name);
    struct Case {
        std::string pattern;
        std::set<std::string> names;
    };
    const Case cases[] = {
        {"C:\\\\*.PKT", {"a.pkt", "0000ABCD.PKT", "x.Pkt"}},
        {"c:\\*.pkt", {"a.pkt", "0000ABCD.PKT", "x.Pkt"}},
        {"C:\\?.PKT", {"a.pkt", "x.Pkt"}},
        {"C:\\A*.*", {"a.pkt", "A.PK", "A.TXT"}},
        {"C:\\*.", {"NOEXT"}},
        {"C:\\A.PKT", {"a.pkt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        DosStatus status = -1;
        EXPECT_EQ(Names(c.pattern, 0, &status), c.names);
        EXPECT_EQ(status, 0);
    }
}

TEST_F(ListingContract, SlotsArePaddedWithBlanksWithoutTerminator) {
    files.MakeFile("ABCDEFGH.PKT");
    files.MakeFile("A.PKT");
    int16_t count = 0;
    DosStatus status = -1;
    CountFiles(Text("C:\\*.PKT"), 0, count, status);
    ASSERT_EQ(count, 2);
    char buffer[2 * kNameSlotSize];
    ReadFileNames(Text("C:\\*.PKT"), 0, NameList{buffer}, count, status);
    EXPECT_EQ(status, 0);
    std::set<std::string> slots = {std::string(buffer, kNameSlotSize),
                                   std::string(buffer + kNameSlotSize, kNameSlotSize)};
    EXPECT_EQ(slots, (std::set<std::string>{"A.PKT       ", "ABCDEFGH.PKT"}));
}

// Directories come only when the search asks for them; a negative
// attribute takes exact matches of bits 0 to 4 only (DOS returns plain
// files along with the directories).
TEST_F(ListingContract, SearchAttributeDecidesWhichEntriesAreSeen) {
    files.MakeFile("FILE");
    files.MakeFile("RO", "x", true);
    files.MakeDirectory("DIR1");
    struct Case {
        int16_t attribute;
        std::set<std::string> names;
    };
    const Case cases[] = {
        {0, {"FILE", "RO"}}, {16, {"FILE", "RO", "DIR1"}}, {-16, {"DIR1"}}, {-1, {"RO"}},
        {-0x40, {}},  // a bit above 1Fh takes nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        DosStatus status = -1;
        EXPECT_EQ(Names("C:\\*.*", c.attribute, &status), c.names);
        EXPECT_EQ(status, 0);
    }
}

TEST_F(ListingContract, EmptyAndFailedSearchesCountZeroWithTheirStatus) {
    files.MakeFile("A.TXT");
    files.MakeDirectory("SUB");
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
        {"C:\\LONGNAME9\\*.*", 3},  // no DOS name on the way
        {"C:\\*.PKTX", 2},          // nor last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        int16_t count = -1;
        DosStatus status = -1;
        CountFiles(Text(c.pattern), 0, count, status);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(status, c.status);
    }
}

TEST_F(ListingContract, ReadStopsAtTheCapacityItIsGiven) {
    for (const char* name : {"A.PKT", "B.PKT", "C.PKT"}) files.MakeFile(name);
    char buffer[3 * kNameSlotSize + 1];
    memset(buffer, '#', sizeof buffer);
    DosStatus status = -1;
    ReadFileNames(Text("C:\\*.PKT"), 0, NameList{buffer}, 2, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::string(buffer + 2 * kNameSlotSize, kNameSlotSize + 1), std::string(kNameSlotSize + 1, '#'));
}

// The names in the slots of a read, up to the first slot left untouched.
std::set<std::string> NamesRead(const char* buffer, int16_t capacity) {
    std::set<std::string> names;
    for (int16_t i = 0; i < capacity && buffer[i * kNameSlotSize] != '#'; ++i) {
        std::string slot(buffer + i * kNameSlotSize, kNameSlotSize);
        names.insert(slot.erase(slot.find_last_not_of(' ') + 1));
    }
    return names;
}

// A read straight after a count of the same pattern and attribute gives
// exactly what the count saw, however the directory changed in between;
// another operation between them, another pattern or another attribute
// makes the read look at the directory as it is now.
TEST_F(ListingContract, ReadStraightAfterTheCountGivesWhatTheCountSaw) {
    struct Case {
        const char* what;
        std::string readPattern;
        int16_t readAttribute;
        bool operationBetween;
        bool seesTheChange;
    };
    const Case cases[] = {
        {"the same search straight after", "C:\\*.PKT", 0, false, false},
        {"an operation between", "C:\\*.PKT", 0, true, true},
        {"another attribute", "C:\\*.PKT", 16, false, true},
        {"another pattern", "C:\\?.PKT", 0, false, true},
    };
    files.MakeFile("B.PKT");
    files.MakeFile("NOTE.TXT");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        files.MakeFile("A.PKT");
        files.RemoveFile("C.PKT");
        int16_t count = -1;
        DosStatus status = -1;
        CountFiles(Text("C:\\*.PKT"), 0, count, status);
        ASSERT_EQ(count, 2);
        files.MakeFile("C.PKT");
        files.RemoveFile("A.PKT");
        if (c.operationBetween) GetCurrentDir();
        char buffer[3 * kNameSlotSize];
        memset(buffer, '#', sizeof buffer);
        ReadFileNames(Text(c.readPattern), c.readAttribute, NameList{buffer}, 3, status);
        EXPECT_EQ(status, 0);
        std::set<std::string> expected =
            c.seesTheChange ? std::set<std::string>{"B.PKT", "C.PKT"} : std::set<std::string>{"A.PKT", "B.PKT"};
        EXPECT_EQ(NamesRead(buffer, 3), expected);
    }
    // A count that a critical error cut short answers no later read.
    int16_t count = -1;
    DosStatus status = -1;
    TestInjectCriticalError(kCriticalDriveNotReady, 1, 1);
    CountFiles(Text("C:\\*.PKT"), 0, count, status);
    EXPECT_EQ(status, 21);
    files.MakeFile("D.PKT");
    char buffer[4 * kNameSlotSize];
    memset(buffer, '#', sizeof buffer);
    ReadFileNames(Text("C:\\*.PKT"), 0, NameList{buffer}, 4, status);
    EXPECT_EQ(NamesRead(buffer, 4), (std::set<std::string>{"B.PKT", "C.PKT", "D.PKT"}));
}

// A critical error at the find first or at any find next fails the count;
// one during the read keeps the slots read before it.
TEST_F(ListingContract, CriticalErrorDuringASearchFailsItAndRestoresTheVector) {
    for (const char* name : {"A.PKT", "B.PKT", "C.PKT"}) files.MakeFile(name);
    DosPokeWord(0, kCriticalVectorOffsetWord, 0x1111);
    DosPokeWord(0, kCriticalVectorSegmentWord, 0x2222);
    for (int16_t skip : {0, 1, 2}) {
        SCOPED_TRACE(skip);
        TestInjectCriticalError(kCriticalDriveNotReady, skip, 1);
        int16_t count = -1;
        DosStatus status = -1;
        CountFiles(Text("C:\\*.PKT"), 0, count, status);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(status, 21);
        ExpectCriticalVector(0x1111, 0x2222);
    }

    char buffer[3 * kNameSlotSize];
    memset(buffer, '#', sizeof buffer);
    DosStatus status = -1;
    TestInjectCriticalError(kCriticalGeneralFailure, 2, 1);  // the second find next
    ReadFileNames(Text("C:\\*.PKT"), 0, NameList{buffer}, 3, status);
    EXPECT_EQ(status, 31);
    EXPECT_NE(buffer[kNameSlotSize], '#') << "the slots read before the error stay";
    EXPECT_EQ(buffer[2 * kNameSlotSize], '#');
    ExpectCriticalVector(0x1111, 0x2222);

    EXPECT_EQ(Names("C:\\*.PKT", 0), (std::set<std::string>{"A.PKT", "B.PKT", "C.PKT"}));
}

TEST_F(ListingContract, CallersTransferAddressIsPutBack) {
    uint8_t callers[kFindAreaSize];
    DosSetTransferAddress(callers);
    int16_t count = 0;
    DosStatus status = 0;
    CountFiles(Text(""), 0, count, status);
    EXPECT_EQ(DosGetTransferAddress(), callers);
    CountFiles(Text("C:\\*.PKT"), 0, count, status);
    EXPECT_EQ(DosGetTransferAddress(), callers);
    DosSetTransferAddress(nullptr);
}

TEST_F(ListingContract, CurrentDirectoryGivesDriveColonBackslashAndPathsResolveFromIt) {
    files.MakeDirectory("SUB");
    files.MakeDirectory("SUB\\INNER");
    files.MakeFile("SUB\\INNER\\DEEP.PKT");
    files.MakeFile("TOP.PKT");
    const std::string longest = std::string(8, 'A') + "\\" + std::string(54, 'B');  // 63 characters
    struct Case {
        std::string current;
        std::string expected;
    };
    for (const Case& c : {Case{"", "C:\\"}, Case{"SUB\\INNER", "C:\\SUB\\INNER"}, Case{longest, "C:\\" + longest}}) {
        SCOPED_TRACE(c.current);
        ASSERT_TRUE(files.Mount(c.current));
        ByteString got = GetCurrentDir();
        EXPECT_EQ(std::string(got.bytes, got.length), c.expected);
    }

    // Patterns relative to a current directory below the root search there.
    ASSERT_TRUE(files.Mount("SUB\\INNER"));
    EXPECT_EQ(Names("*.PKT", 0), (std::set<std::string>{"DEEP.PKT"}));
    EXPECT_EQ(Names("..\\..\\*.PKT", 0), (std::set<std::string>{"TOP.PKT"}));
    EXPECT_EQ(Names("c:\\SUB\\.\\INNER\\*.pkt", 0), (std::set<std::string>{"DEEP.PKT"}));
    DosStatus status = -1;
    Names("..\\..\\..\\*.PKT", 0, &status);
    EXPECT_EQ(status, 3);
    // A directory is reached by its name as stored, case and all.
    Names("C:\\sub\\inner\\*.PKT", 0, &status);
    EXPECT_EQ(status, 3);
    ASSERT_TRUE(files.Mount("NOPE"));
    Names("*.PKT", 0, &status);
    EXPECT_EQ(status, 3) << "a current directory that is gone";
}

// ---------------------------------------------------------------------------
// Opening and stamping.

// What the host writes is the local time asked for, to the second the DOS
// words hold, and what it lists is the same local time again.
TEST_F(StampContract, YearRuleAndPackingReadBackAsLocalTime) {
    struct Case {
        int16_t year;
        int expectedYear;
    };
    const Case cases[] = {{0, 2000},   {79, 2079},   {80, 1980},   {99, 1999},
                          {100, 2000}, {1995, 1995}, {2107, 2107}, {2108, 1980}};
    files.MakeFile("A.PKT");
    uint8_t area[kFindAreaSize];
    for (Case c : cases) {
        SCOPED_TRACE(c.year);
        ASSERT_EQ(Stamp("C:\\A.PKT", 12, 31, c.year, 23, 59, 59), 0);
        EXPECT_EQ(files.LocalStamp("A.PKT"), (WallClock{c.expectedYear, 12, 31, 23, 59, 58, 0}));

        DosSetTransferAddress(area);
        ASSERT_FALSE(DosFindFirst("C:\\A.PKT", kAttrArchive).failed);
        DosSetTransferAddress(nullptr);
        uint16_t time = 0, date = 0;
        memcpy(&time, area + kFindTimeOffset, 2);
        memcpy(&date, area + kFindDateOffset, 2);
        EXPECT_EQ(date, PackDosDate(12, 31, static_cast<int16_t>(c.expectedYear)));
        EXPECT_EQ(time, PackDosTime(23, 59, 58));
    }
    ASSERT_EQ(Stamp("C:\\\\A.PKT", 6, 15, 95, 0, 0, 1), 0) << "doubled backslash reads as one";
    EXPECT_EQ(files.LocalStamp("A.PKT"), (WallClock{1995, 6, 15, 0, 0, 0, 0}));
}

TEST_F(StampContract, OnlyTheModificationTimeChanges) {
    files.MakeFile("A.PKT", "packet A.PKT");
    std::string before = files.KeptState("A.PKT");
    ASSERT_EQ(Stamp("C:\\A.PKT", 3, 1, 2024, 10, 0, 0), 0);
    EXPECT_EQ(files.LocalStamp("A.PKT"), (WallClock{2024, 3, 1, 10, 0, 0, 0}));
    EXPECT_EQ(files.KeptState("A.PKT"), before);
    EXPECT_EQ(files.Contents("A.PKT"), "packet A.PKT");
}

// Whatever DOS would not open for writing keeps its stamp: the host
// denies writing to a read-only file even to a privileged user.
TEST_F(StampContract, WhatDosWouldNotOpenForWritingKeepsItsStamp) {
    files.MakeFile("RO.PKT", "x", true);
    files.MakeFile("OK.PKT");
    files.MakeFile("LONGNAME9.PKT");
    files.MakeDirectory("DIR.PKT");
    int64_t directoryBefore = files.StampInstant("DIR.PKT");
    for (const char* path : {"C:\\RO.PKT", "C:\\DIR.PKT", "C:\\MISSING.PKT", "", "C:\\..\\OK.PKT", "C:\\NOPE\\OK.PKT",
                             "C:\\OK.PKT\\X", "C:\\LONGNAME9.PKT"})
        EXPECT_EQ(Stamp(path, 3, 1, 2024, 10, 0, 0), -1) << path;
    for (const char* name : {"RO.PKT", "OK.PKT", "LONGNAME9.PKT"})
        EXPECT_EQ(files.StampInstant(name), HostFiles::OldStamp()) << name;
    EXPECT_EQ(files.StampInstant("DIR.PKT"), directoryBefore);
    EXPECT_TRUE(files.IsReadOnly("RO.PKT"));
}

// A file is opened only under its name as stored, case and all, the way
// a listing shows it: a lookup without regard to case would reach, in a
// directory that holds both spellings, a file DOS did not ask for.
TEST_F(StampContract, OpensOnlyTheNameAsStoredCaseAndAll) {
    files.MakeFile("MiXed.Pkt");
    files.MakeDirectory("Sub");
    files.MakeFile("Sub\\In.PKT");
    struct Case {
        const char* path;
        int16_t result;
    };
    const Case cases[] = {
        {"C:\\MIXED.PKT", -1},   {"C:\\mixed.pkt", -1}, {"C:\\SUB\\In.PKT", -1},
        {"C:\\Sub\\IN.PKT", -1}, {"C:\\MiXed.Pkt", 0},  {"c:\\Sub\\In.PKT", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int64_t before = files.StampInstant("MiXed.Pkt") + files.StampInstant("Sub\\In.PKT");
        EXPECT_EQ(Stamp(c.path, 3, 1, 2024, 10, 0, 0), c.result);
        int64_t after = files.StampInstant("MiXed.Pkt") + files.StampInstant("Sub\\In.PKT");
        if (c.result != 0) {
            EXPECT_EQ(after, before);
        }
    }
}

TEST_F(StampContract, OpenSetAndCloseGiveDosErrorCodes) {
    files.MakeFile("A.PKT");
    files.MakeFile("RO.PKT", "x", true);
    files.MakeDirectory("DIR.PKT");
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
        SCOPED_TRACE(std::string(c.path) + " mode " + std::to_string(c.mode));
        DosResult opened = DosOpenFile(c.path, c.mode);
        EXPECT_EQ(opened.failed, c.error != 0);
        if (opened.failed) {
            EXPECT_EQ(opened.value, c.error);
        } else {
            EXPECT_FALSE(DosCloseFile(opened.value).failed);
        }
    }

    // Sixteen files can be open at once, as DOS's handles run out.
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
    // A closed handle is no handle.
    DosResult again = DosCloseFile(handles[0]);
    EXPECT_TRUE(again.failed);
    EXPECT_EQ(again.value, kDosInvalidHandle) << "closed twice";
    EXPECT_EQ(DosSetFileDateTime(handles[0], 0, 0x21).value, kDosInvalidHandle);
    EXPECT_EQ(DosCloseFile(0x1234).value, kDosInvalidHandle);
    EXPECT_EQ(Stamp("C:\\A.PKT", 3, 1, 2024, 10, 0, 0), 0) << "every handle was given back";
}

TEST_F(StampContract, WordsThatAreNoDateAndTimeAreRefused) {
    struct Case {
        int16_t month, day, year, hour, minute, second;
    };
    const Case cases[] = {
        {0, 1, 2024, 0, 0, 0},   {13, 1, 2024, 0, 0, 0},   {15, 1, 2024, 0, 0, 0}, {4, 31, 2024, 0, 0, 0},
        {2, 29, 2023, 0, 0, 0},  {2, 30, 2024, 0, 0, 0},   {1, 0, 2024, 0, 0, 0},  {1, 1, 2024, 24, 0, 0},
        {1, 1, 2024, 23, 60, 0}, {1, 1, 2024, 23, 59, 60},
    };
    files.MakeFile("A.PKT");
    for (Case c : cases)
        EXPECT_EQ(Stamp("C:\\A.PKT", c.month, c.day, c.year, c.hour, c.minute, c.second), -1)
            << c.month << "/" << c.day << "/" << c.year << " " << c.hour << ":" << c.minute << ":" << c.second;
    EXPECT_EQ(files.StampInstant("A.PKT"), HostFiles::OldStamp());
    EXPECT_EQ(Stamp("C:\\A.PKT", 2, 29, 2024, 23, 59, 58), 0) << "a leap day is a date";
}

TEST_F(StampContract, CriticalErrorsFailTheStampAndRestoreTheVector) {
    files.MakeFile("A.PKT");
    DosPokeWord(0, kCriticalVectorOffsetWord, 0xAAAA);
    DosPokeWord(0, kCriticalVectorSegmentWord, 0xBBBB);
    // At the open nothing happens; at the set the file is still unchanged.
    for (int16_t skip : {0, 1}) {
        SCOPED_TRACE(skip);
        TestInjectCriticalError(kCriticalWriteProtect, skip, 1);
        EXPECT_EQ(Stamp("C:\\A.PKT", 3, 1, 2024, 10, 0, 0), -1);
        EXPECT_EQ(files.StampInstant("A.PKT"), HostFiles::OldStamp());
        ExpectCriticalVector(0xAAAA, 0xBBBB);
    }
    // At the close the stamp is already set, but the call reports failure.
    TestInjectCriticalError(kCriticalWriteProtect, 2, 1);
    EXPECT_EQ(Stamp("C:\\A.PKT", 3, 1, 2024, 10, 0, 0), -1);
    EXPECT_EQ(files.LocalStamp("A.PKT"), (WallClock{2024, 3, 1, 10, 0, 0, 0}));
    ExpectCriticalVector(0xAAAA, 0xBBBB);
    // No handle was left behind by any of the failures.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(Stamp("C:\\A.PKT", 3, 1, 2024, 11, 0, 0), 0) << i;
}

// ---------------------------------------------------------------------------
// Local time across daylight saving changes.

// Seconds since 1970 of a UTC date and time of 2024, by plain arithmetic.
int64_t Utc2024(int month, int day, int hour, int minute) {
    static const int kDaysBeforeMonth[] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};  // a leap year
    constexpr int64_t kStartOf2024 = 1704067200;
    return kStartOf2024 + (kDaysBeforeMonth[month - 1] + day - 1) * int64_t{86400} + hour * 3600 + minute * 60;
}

// The local time of the stamp's own date: a local time that daylight
// saving repeats takes the earlier of its instants, one that it skips the
// instant of the change, so a countdown of local minutes never runs
// forward in absolute time.
class DaylightSavingContract : public HostContract {
protected:
    void SetUp() override {
        if (!files.UseCentralEuropeanTime()) GTEST_SKIP() << "needs the Europe/Berlin zone";
        files.MakeFile("A.PKT");
    }
};

TEST_F(DaylightSavingContract, RepeatedTakesTheEarlierInstantSkippedTheChange) {
    struct Case {
        int16_t month, day, hour, minute;
        int64_t expected;
    };
    const Case cases[] = {
        {1, 15, 12, 0, Utc2024(1, 15, 11, 0)},      // winter, +1
        {7, 15, 12, 0, Utc2024(7, 15, 10, 0)},      // summer, +2
        {10, 27, 2, 30, Utc2024(10, 27, 0, 30)},    // repeated: the first 02:30, still +2
        {10, 27, 3, 0, Utc2024(10, 27, 2, 0)},      // after the change, +1
        {3, 31, 1, 59, Utc2024(3, 31, 0, 59)},      // before the gap, +1
        {3, 31, 2, 0, Utc2024(3, 31, 1, 0)},        // skipped: the instant of the change
        {3, 31, 2, 59, Utc2024(3, 31, 1, 0)},       // skipped
        {3, 31, 3, 0, Utc2024(3, 31, 1, 0)},        // after the gap, +2
        {12, 31, 23, 59, Utc2024(12, 31, 22, 59)},  // New Year's Eve, by its own year's rules
    };
    for (Case c : cases) {
        SCOPED_TRACE(std::to_string(c.month) + "/" + std::to_string(c.day) + " " + std::to_string(c.hour) + ":" +
                     std::to_string(c.minute));
        ASSERT_EQ(Stamp("C:\\A.PKT", c.month, c.day, 2024, c.hour, c.minute, 0), 0);
        EXPECT_EQ(files.StampInstant("A.PKT"), c.expected);
    }
}

TEST_F(DaylightSavingContract, CountdownOfLocalMinutesNeverRunsForward) {
    struct Day {
        int16_t month, day;
    };
    for (Day d : {Day{3, 31}, Day{10, 27}}) {  // the days of the changes in 2024
        int64_t previous = INT64_MAX;
        for (int minutes = 4 * 60; minutes >= 0; --minutes) {
            int16_t hour = static_cast<int16_t>(minutes / 60), minute = static_cast<int16_t>(minutes % 60);
            ASSERT_EQ(Stamp("C:\\A.PKT", d.month, d.day, 2024, hour, minute, 0), 0);
            int64_t instant = files.StampInstant("A.PKT");
            EXPECT_LE(instant, previous) << d.month << "/" << d.day << " " << hour << ":" << minute;
            previous = instant;
        }
    }
}

}  // namespace
