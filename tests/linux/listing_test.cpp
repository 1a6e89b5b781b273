// The listing services on real directories, through the Linux host: the
// host's own cases (names as bytes, links, FIFOs, directories without
// write permission, a directory of 65,537 files). What every host keeps
// is in tests/host_contract_test.cpp.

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
    ReadFileNames(Text(pattern), attribute, NameList{buffer.data()}, result.count, result.readStatus);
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

// A name is seen as the bytes it is stored as, UTF-8 or not.
TEST_F(Listings, NamesAreSeenAsTheirStoredBytes) {
    for (const char* name : {"a.pkt", "\xc3\x89T\xc3\x89.PKT"}) WriteFile(dir / name);
    Listing listing = List("C:\\\\*.PKT", 0);
    EXPECT_EQ(listing.countStatus, 0);
    EXPECT_EQ(listing.readStatus, 0);
    EXPECT_EQ(TrimmedNames(listing), (std::set<std::string>{"a.pkt", "\xc3\x89T\xc3\x89.PKT"}));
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

// A directory without write permission is a read-only directory, which
// only its exact attribute takes.
TEST_F(Listings, ReadOnlyDirectoriesMatchTheirExactAttribute) {
    WriteFile(dir / "FILE");
    WriteFile(dir / "RO", "", 0444);
    ASSERT_EQ(mkdir((dir / "DIR1").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "RODIR").c_str(), 0555), 0);
    EXPECT_EQ(TrimmedNames(List("C:\\*.*", -16)), (std::set<std::string>{"DIR1"}));
    EXPECT_EQ(TrimmedNames(List("C:\\*.*", -17)), (std::set<std::string>{"RODIR"}));
    EXPECT_EQ(TrimmedNames(List("C:\\*.*", 16)), (std::set<std::string>{"FILE", "RO", "DIR1", "RODIR"}));
}

// No link is followed out of the drive.
TEST_F(Listings, ALinkOutOfTheDriveIsNoDirectory) {
    ASSERT_EQ(symlink("/tmp", (dir / "OUTSIDE").c_str()), 0);
    int16_t count = -1;
    DosStatus status = -1;
    CountFiles(Text("C:\\OUTSIDE\\*.PKT"), 0, count, status);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(status, 3);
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

}  // namespace
