// The critical-error guard and the path buffer.

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "dosfile/guard.h"
#include "dosfile/listing.h"
#include "dosfile/platform/dosops.h"
#include "tests/support/testing.h"

namespace {

// The two words differ, so a restore that swapped offset and segment would be noticed.
constexpr uint16_t kSentinelOffset = 0x1234;
constexpr uint16_t kSentinelSegment = 0x5678;

// Puts a known address in the vector at segment 0, so that a test can tell whether the guard put
// back what it found.
void InstallSentinelVector() {
    DosPokeWord(0, kCriticalVectorOffsetWord, kSentinelOffset);
    DosPokeWord(0, kCriticalVectorSegmentWord, kSentinelSegment);
}

void ExpectSentinelVector() {
    EXPECT_EQ(DosPeekWord(0, kCriticalVectorOffsetWord), kSentinelOffset);
    EXPECT_EQ(DosPeekWord(0, kCriticalVectorSegmentWord), kSentinelSegment);
}

class Guard : public ::testing::Test {
protected:
    void SetUp() override { InstallSentinelVector(); }
    // Clears the injected error, so that it can't reach the next test.
    void TearDown() override { TestInjectCriticalError(0, 0, 0); }
};

// The vector is read between begin and end, since afterwards it must hold the sentinel again.
TEST_F(Guard, PointsTheVectorAtTheHandlerOnlyWhileActive) {
    BeginErrorGuard();
    FarAddress entry = DosCriticalErrorEntry();
    EXPECT_EQ(DosPeekWord(0, kCriticalVectorOffsetWord), entry.offset);
    EXPECT_EQ(DosPeekWord(0, kCriticalVectorSegmentWord), entry.segment);
    EndErrorGuard();
    ExpectSentinelVector();
}

TEST_F(Guard, HandsBackResultsUnchangedWithoutCriticalError) {
    BeginErrorGuard();
    DosResult ok = CheckDosResult(DosResult{false, 7});
    DosResult failed = CheckDosResult(DosResult{true, 3});
    EndErrorGuard();
    EXPECT_FALSE(ok.failed);
    EXPECT_EQ(ok.value, 7);
    EXPECT_TRUE(failed.failed);
    EXPECT_EQ(failed.value, 3);
}

TEST_F(Guard, CriticalErrorBecomesNineteenPlusCodeForEveryLaterCall) {
    struct Case {
        uint8_t code;
        uint16_t status;
    };
    // The status is 19 plus the code: 0 gives 19, 2 gives 21 and 12 gives 31.
    for (Case c : {Case{0, 19}, Case{2, 21}, Case{12, 31}}) {
        BeginErrorGuard();
        EXPECT_EQ(CriticalErrorHandler(c.code), 0) << "the handler answers ignore";
        DosResult first = CheckDosResult(DosResult{false, 0});
        // The second call also passes in a success, which shows that the error stays recorded
        // until the guard ends.
        DosResult second = CheckDosResult(DosResult{false, 0});
        EndErrorGuard();
        EXPECT_TRUE(first.failed);
        EXPECT_EQ(first.value, c.status);
        EXPECT_TRUE(second.failed);
        EXPECT_EQ(second.value, c.status);
    }
    // A new guard starts clean.
    BeginErrorGuard();
    EXPECT_FALSE(CheckDosResult(DosResult{false, 0}).failed);
    EndErrorGuard();
}

// A critical error raised inside the host reaches the handler through the
// vector that the guard installed, and the vector is back afterwards.
TEST_F(Guard, CriticalErrorFromTheHostFailsTheServiceAndRestoresTheVector) {
    TestInjectCriticalError(kCriticalDriveNotReady, 0, 1);
    ByteString directory = GetCurrentDir();
    ExpectSentinelVector();
    // The record holds the code plus one, which keeps an error with code 0 apart from a record of
    // 0.
    EXPECT_EQ(criticalErrorGuard.recordedError, kCriticalDriveNotReady + 1);
    // Without a directory the run goes on in the current one, named relatively.
    EXPECT_EQ(std::string(directory.bytes, directory.length), ".");
}

TEST(PathBuffer, CopiesUpTo79CharactersAndStopsAtNul) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::string s79(79, 'x');
    // The length 5 is given explicitly, because a plain literal would already end at its inner NUL
    // and never test the stop.
    const Case cases[] = {
        {"", ""}, {s79, s79}, {s79 + "y", s79}, {std::string("ab\0cd", 5), "ab"}, {"C:\\\\*.PKT", "C:\\\\*.PKT"},
    };
    for (const Case& c : cases) {
        // Filled with '#' so that the terminator found below must come from this call, not from an
        // earlier row.
        memset(PathBuffer, '#', sizeof PathBuffer);
        ToPathBuffer(ByteString{c.input.data(), static_cast<uint16_t>(c.input.size())});
        EXPECT_EQ(std::string(PathBuffer), c.expected);
        // For the 80-character input this looks at index 79, so the buffer needs room for 79
        // characters and the NUL.
        EXPECT_EQ(PathBuffer[c.expected.size()], '\0');
    }
}

}  // namespace
