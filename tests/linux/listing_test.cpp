// The listing services on real directories, through the Linux host.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dosfile/listing.h"
#include "dosfile/platform/dosops.h"
#include "tests/support/testing.h"
#include "tests/linux/temp_dir.h"

namespace {

ByteString Text(const std::string& s) { return ByteString{s.data(), static_cast<uint16_t>(s.size())}; }

struct Listing {
    int16_t count = -99;
    DosStatus countStatus = -99;
    DosStatus readStatus = -99;
    std::vector<std::string> slots;  // as written, 12 bytes each
};

// Counts, then reads into a buffer sized by the count, as the driver does.
Listing List(const std::string& pattern, int16_t attribute) {
    Listing result;
    CountFiles(Text(pattern), attribute, result.count, result.countStatus);
    if (result.count <= 0) return result;
    std::vector<char> buffer(static_cast<size_t>(result.count) * kNameSlotSize, '#');
    ReadFileNames(Text(pattern), attribute, buffer.data(), result.count, result.readStatus);
    for (int16_t i = 0; i < result.count; ++i)
        result.slots.emplace_back(buffer.data() + i * kNameSlotSize, kNameSlotSize);
    return result;
}

std::set<std::string> TrimmedNames(const Listing& listing) {
    std::set<std::string> names;
    for (std::string slot : listing.slots) names.insert(slot.erase(slot.find_last_not_of(' ') + 1));
    return names;
}

class Listings : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TestMountDrive(dir.path().c_str(), "")); }
    void TearDown() override { TestInjectCriticalError(0, 0, 0); }
    TempDir dir;
};

TEST_F(Listings, SeesOnlyDosNamesMatchingTheWildcardWithoutRegardToCase) {
    for (const char* name : {"a.pkt", "0000ABCD.PKT", "x.Pkt", "\xc3\x89T\xc3\x89.PKT", "A.PK", "A.PKTX",
                             "LONGNAME9.PKT", "AB CD.PKT", "x+y.PKT", "A.B.PKT", ".PKT", "NOEXT", "A.TXT"})
        WriteFile(dir / name);
    Listing listing = List("C:\\\\*.PKT", 0);
    EXPECT_EQ(listing.countStatus, 0);
    EXPECT_EQ(listing.readStatus, 0);
    EXPECT_EQ(TrimmedNames(listing),
              (std::set<std::string>{"a.pkt", "0000ABCD.PKT", "x.Pkt", "\xc3\x89T\xc3\x89.PKT"}));
    struct Case {
        std::string pattern;
        std::set<std::string> names;
    };
    const Case cases[] = {
        {"C:\\*.pk", {"A.PK"}}, {"C:\\?.P?T", {"a.pkt", "x.Pkt"}}, {"C:\\A*.*", {"a.pkt", "A.PK", "A.TXT"}},
        {"C:\\*.", {"NOEXT"}},  {"C:\\NOEXT", {"NOEXT"}},          {"C:\\A.PKT", {"a.pkt"}},
    };
    for (const Case& c : cases) EXPECT_EQ(TrimmedNames(List(c.pattern, 0)), c.names) << c.pattern;
}

TEST_F(Listings, SlotsArePaddedWithBlanksWithoutTerminator) {
    WriteFile(dir / "ABCDEFGH.PKT");
    WriteFile(dir / "A.PKT");
    Listing listing = List("C:\\*.PKT", 0);
    ASSERT_EQ(listing.count, 2);
    std::vector<std::string> slots = listing.slots;
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots[0], "A.PKT       ");
    EXPECT_EQ(slots[1], "ABCDEFGH.PKT");
}

TEST_F(Listings, PlainFileSearchSkipsEverythingThatIsNoOrdinaryFile) {
    WriteFile(dir / "PLAIN.PKT");
    WriteFile(dir / "RO.PKT", "", 0444);
    ASSERT_EQ(mkdir((dir / "SUB.PKT").c_str(), 0755), 0);
    ASSERT_EQ(symlink("PLAIN.PKT", (dir / "LINK.PKT").c_str()), 0);
    ASSERT_EQ(symlink("/etc/passwd", (dir / "OUT.PKT").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "PIPE.PKT").c_str(), 0644), 0);
    Listing listing = List("C:\\*.PKT", 0);
    EXPECT_EQ(TrimmedNames(listing), (std::set<std::string>{"PLAIN.PKT", "RO.PKT"}));
}

TEST_F(Listings, NegativeAttributeTakesOnlyExactAttributeMatches) {
    WriteFile(dir / "FILE");
    WriteFile(dir / "RO", "", 0444);
    ASSERT_EQ(mkdir((dir / "DIR1").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "RODIR").c_str(), 0555), 0);
    // DOS returns files along with the directories; only plain ones match.
    EXPECT_EQ(TrimmedNames(List("C:\\*.*", -16)), (std::set<std::string>{"DIR1"}));
    EXPECT_EQ(TrimmedNames(List("C:\\*.*", -17)), (std::set<std::string>{"RODIR"}));
    EXPECT_EQ(TrimmedNames(List("C:\\*.*", -1)), (std::set<std::string>{"RO"}));
    EXPECT_EQ(TrimmedNames(List("C:\\*.*", 16)), (std::set<std::string>{"FILE", "RO", "DIR1", "RODIR"}));
    Listing none = List("C:\\*.*", -0x40);  // a bit above 1Fh takes nothing
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.countStatus, 0);
}

TEST_F(Listings, EmptyAndFailedSearchesCountZero) {
    struct Case {
        std::string pattern;
        DosStatus status;
    };
    WriteFile(dir / "A.TXT");
    ASSERT_EQ(symlink("/tmp", (dir / "OUTSIDE").c_str()), 0);
    const Case cases[] = {
        {"", 2},                    // empty pattern never reaches DOS
        {"C:\\*.PKT", 0},           // no match: the search just ends
        {"C:\\NOPE\\*.PKT", 3},     // no such directory
        {"C:\\..\\*.PKT", 3},       // nothing above the root
        {"C:\\OUTSIDE\\*.PKT", 3},  // no link is followed out of the drive
        {"D:\\*.PKT", 3},           // only drive C: exists
        {"C:\\A.TXT\\*.PKT", 3},    // a file is no directory
    };
    for (const Case& c : cases) {
        int16_t count = -1;
        DosStatus status = -1;
        CountFiles(Text(c.pattern), 0, count, status);
        EXPECT_EQ(count, 0) << c.pattern;
        EXPECT_EQ(status, c.status) << c.pattern;
    }
}

TEST_F(Listings, ReadStopsAtTheCapacityItIsGiven) {
    for (const char* name : {"A.PKT", "B.PKT", "C.PKT"}) WriteFile(dir / name);
    char buffer[3 * kNameSlotSize + 1];
    memset(buffer, '#', sizeof buffer);
    DosStatus status = -1;
    ReadFileNames(Text("C:\\*.PKT"), 0, buffer, 2, status);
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
TEST_F(Listings, ReadStraightAfterTheCountGivesWhatTheCountSaw) {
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
    WriteFile(dir / "B.PKT");
    WriteFile(dir / "NOTE.TXT");
    for (const Case& c : cases) {
        WriteFile(dir / "A.PKT");
        unlink((dir / "C.PKT").c_str());
        int16_t count = -1;
        DosStatus status = -1;
        CountFiles(Text("C:\\*.PKT"), 0, count, status);
        ASSERT_EQ(count, 2) << c.what;
        WriteFile(dir / "C.PKT");
        ASSERT_EQ(unlink((dir / "A.PKT").c_str()), 0);
        if (c.operationBetween) GetCurrentDir();
        char buffer[3 * kNameSlotSize];
        memset(buffer, '#', sizeof buffer);
        ReadFileNames(Text(c.readPattern), c.readAttribute, buffer, 3, status);
        EXPECT_EQ(status, 0) << c.what;
        std::set<std::string> expected =
            c.seesTheChange ? std::set<std::string>{"B.PKT", "C.PKT"} : std::set<std::string>{"A.PKT", "B.PKT"};
        EXPECT_EQ(NamesRead(buffer, 3), expected) << c.what;
    }
    // A count that a critical error cut short answers no later read.
    int16_t count = -1;
    DosStatus status = -1;
    TestInjectCriticalError(kCriticalDriveNotReady, 1, 1);
    CountFiles(Text("C:\\*.PKT"), 0, count, status);
    EXPECT_EQ(status, 21);
    WriteFile(dir / "D.PKT");
    char buffer[4 * kNameSlotSize];
    memset(buffer, '#', sizeof buffer);
    ReadFileNames(Text("C:\\*.PKT"), 0, buffer, 4, status);
    EXPECT_EQ(NamesRead(buffer, 4), (std::set<std::string>{"B.PKT", "C.PKT", "D.PKT"}));
}

TEST_F(Listings, CriticalErrorAtFindNextDropsTheCountButKeepsSlotsRead) {
    for (const char* name : {"A.PKT", "B.PKT", "C.PKT"}) WriteFile(dir / name);
    DosPokeWord(0, kCriticalVectorOffsetWord, 0x1111);
    DosPokeWord(0, kCriticalVectorSegmentWord, 0x2222);

    int16_t count = -1;
    DosStatus status = -1;
    TestInjectCriticalError(kCriticalDriveNotReady, 1, 1);  // the first find next
    CountFiles(Text("C:\\*.PKT"), 0, count, status);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(status, 21);

    char buffer[3 * kNameSlotSize];
    memset(buffer, '#', sizeof buffer);
    TestInjectCriticalError(kCriticalGeneralFailure, 2, 1);  // the second find next
    ReadFileNames(Text("C:\\*.PKT"), 0, buffer, 3, status);
    EXPECT_EQ(status, 31);
    EXPECT_NE(buffer[kNameSlotSize], '#') << "the slots read before the error stay";
    EXPECT_EQ(buffer[2 * kNameSlotSize], '#');

    EXPECT_EQ(DosPeekWord(0, kCriticalVectorOffsetWord), 0x1111);
    EXPECT_EQ(DosPeekWord(0, kCriticalVectorSegmentWord), 0x2222);
}

TEST_F(Listings, CallersTransferAddressIsPutBack) {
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

// The counter stops at 65535 instead of wrapping: 65,537 files must not
// pass for one.
TEST_F(Listings, CountAbove32767IsNotPositiveAndNeverWraps) {
    char name[16];
    for (int i = 0; i < 65537; ++i) {
        snprintf(name, sizeof name, "%08X.PKT", i);
        int fd = open((dir / name).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    int16_t count = 0;
    DosStatus status = -1;
    CountFiles(Text("C:\\*.PKT"), 0, count, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count, -1) << "65535 read as a signed count";
}

TEST(CurrentDirectory, GivesDriveColonBackslashAndThePath) {
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "SUB").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "SUB/INNER").c_str(), 0755), 0);
    WriteFile(dir / "SUB/INNER/DEEP.PKT");
    WriteFile(dir / "TOP.PKT");
    const std::string longest = std::string(8, 'A') + "\\" + std::string(54, 'B');  // 63 characters
    struct Case {
        std::string current;
        std::string expected;
    };
    for (const Case& c : {Case{"", "C:\\"}, Case{"SUB\\INNER", "C:\\SUB\\INNER"}, Case{longest, "C:\\" + longest}}) {
        ASSERT_TRUE(TestMountDrive(dir.path().c_str(), c.current.c_str()));
        ByteString got = GetCurrentDir();
        EXPECT_EQ(std::string(got.bytes, got.length), c.expected);
    }
    // Patterns relative to a current directory below the root search there.
    ASSERT_TRUE(TestMountDrive(dir.path().c_str(), "SUB\\INNER"));
    int16_t count = 0;
    DosStatus status = -1;
    CountFiles(Text("*.PKT"), 0, count, status);
    EXPECT_EQ(count, 1);
    CountFiles(Text("..\\..\\*.PKT"), 0, count, status);
    EXPECT_EQ(count, 1) << "TOP.PKT";
    CountFiles(Text("..\\..\\..\\*.PKT"), 0, count, status);
    EXPECT_EQ(status, 3);
}

}  // namespace
