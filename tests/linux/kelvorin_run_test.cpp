// The program as a whole: the built binary run in fresh directories with a
// fixed clock, and the driver run in a child process where the host's test
// controls are needed.

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dosfile/platform/dosops.h"
#include "dosfile/platform/host.h"
#include "dosfile/platform/testing.h"
#include "driver/kelvorin.h"
#include "tests/linux/temp_dir.h"

namespace {

const std::string kBanner = "KELVORIN - (C) 2026 The Kelvorin Project by The Kelvorin Team (9:999/999)";
constexpr time_t kOldStamp = 946684800;  // 2000-01-01 00:00:00 UTC

// The program's command line: the binary, or on a cross-build the emulator
// running it. The emulator's own process must not load the target's preload
// libraries, so they are handed to it for the program alone.
std::vector<std::string> ProgramCommand(const std::string& preload) {
    std::vector<std::string> command;
    std::istringstream emulator(KELVORIN_EMULATOR);
    for (std::string word; emulator >> word;) command.push_back(word);
    if (!command.empty() && !preload.empty()) command.insert(command.end(), {"-E", "LD_PRELOAD=" + preload});
    command.push_back(KELVORIN_BINARY);
    return command;
}

bool Emulated() { return KELVORIN_EMULATOR[0] != 0; }

void ExecuteProgram(std::vector<std::string> command, char* const* envp) {
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    execve(argv[0], argv.data(), envp);
}

struct RunResult {
    int exitStatus = -1;
    std::string out;
    std::string err;
};

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs body in a child process with standard output and standard error
// caught in files beside dir; body ends the child itself.
template <typename Body>
RunResult RunInChild(const TempDir& dir, Body body) {
    RunResult run;
    std::string outPath = dir.path() + ".out", errPath = dir.path() + ".err";
    pid_t child = fork();
    if (child == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) _exit(127);
        dup2(out, 1);
        dup2(err, 2);
        body();
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadWhole(outPath);
    run.err = ReadWhole(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return run;
}

// Runs kelvorin in dir with the clock frozen at `clock` (local time in TZ
// `zone`), plus any extra environment.
RunResult RunKelvorin(const TempDir& dir, const std::string& clock, const std::vector<std::string>& extraEnv = {},
                      const std::string& zone = "UTC") {
    std::string preload = KELVORIN_FIXED_CLOCK_SHIM;
    std::vector<std::string> env = {"TZ=" + zone, "KELVORIN_FIXED_CLOCK=" + clock,
                                    "ASAN_OPTIONS=verify_asan_link_order=0", "PATH=/usr/bin:/bin"};
    for (const std::string& extra : extraEnv) {
        if (extra.rfind("LD_PRELOAD=", 0) == 0)
            preload = extra.substr(11) + ":" + preload;
        else
            env.push_back(extra);
    }
    if (!Emulated()) env.push_back("LD_PRELOAD=" + preload);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    return RunInChild(dir, [&] {
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        ExecuteProgram(ProgramCommand(preload), envp.data());
        _exit(127);
    });
}

// Packet files with contents and an old stamp.
void MakePackets(const TempDir& dir, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        WriteFile(dir / name, "contents of " + name);
        SetTimes(dir / name, kOldStamp - 3600, kOldStamp);
    }
}

std::string UpperCased(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// Names in the order the stamps are handed out, greatest first.
std::vector<std::string> DescendingByUpperCasedName(std::vector<std::string> names) {
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return UpperCased(a) > UpperCased(b); });
    return names;
}

void ExpectCountdown(const TempDir& dir, const std::vector<std::string>& descending, time_t first) {
    for (size_t k = 0; k < descending.size(); ++k) {
        timespec got = ModificationTime(dir / descending[k]);
        ASSERT_EQ(got.tv_sec, first - static_cast<time_t>(60 * k)) << descending[k] << " at place " << k + 1;
        ASSERT_EQ(got.tv_nsec, 0);
    }
}

class KelvorinRun : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(KelvorinRun, WithoutPacketFilesWritesTheNoFilesMessage) {
    WriteFile(dir / "README.TXT");
    WriteFile(dir / "LONGNAME9.PKT");
    RunResult run = RunKelvorin(dir, "2024-06-15 10:20:30");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "\n" + kBanner + "\n\nNo .PKT files found...\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(KelvorinRun, OneFileGetsTheCapturedMinuteWithSecondZero) {
    MakePackets(dir, {"0000ABCD.PKT"});
    RunResult run = RunKelvorin(dir, "2024-06-15 10:20:30");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "\n" + kBanner + "\n") << "nothing is written after the banner";
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ModificationTime(dir / "0000ABCD.PKT").tv_sec, UtcInstant(2024, 6, 15, 10, 20));
}

TEST_F(KelvorinRun, SixtyOneFilesFromTenOClockInDescendingCaseBlindOrder) {
    std::vector<std::string> names;
    char name[16];
    for (int i = 0; i < 61; ++i) {
        snprintf(name, sizeof name, "%c%d.Pkt", i % 2 == 0 ? 'p' : 'P', 100 + i);
        names.push_back(name);
    }
    MakePackets(dir, names);
    ASSERT_EQ(RunKelvorin(dir, "2024-06-15 10:00:59").exitStatus, 0);
    std::vector<std::string> descending = DescendingByUpperCasedName(names);
    ExpectCountdown(dir, descending, UtcInstant(2024, 6, 15, 10, 0));
    EXPECT_EQ(ModificationTime(dir / descending.back()).tv_sec, UtcInstant(2024, 6, 15, 9, 0));
}

TEST_F(KelvorinRun, MidnightStepsBackOneCalendarDay) {
    struct Case {
        const char* clock;
        time_t second;
    };
    const Case cases[] = {
        {"2024-03-01 00:00:00", UtcInstant(2024, 2, 29, 23, 59)},  // leap year
        {"2023-03-01 00:00:00", UtcInstant(2023, 2, 28, 23, 59)},  // common year
        {"2100-03-01 00:00:00", UtcInstant(2100, 2, 28, 23, 59)},  // common century year
        {"2024-01-01 00:00:00", UtcInstant(2023, 12, 31, 23, 59)},
    };
    for (const Case& c : cases) {
        TempDir fresh;
        MakePackets(fresh, {"A.PKT", "B.PKT"});
        ASSERT_EQ(RunKelvorin(fresh, c.clock).exitStatus, 0);
        EXPECT_EQ(ModificationTime(fresh / "A.PKT").tv_sec, c.second) << c.clock;
    }
}

TEST_F(KelvorinRun, MoreFilesThanADayHasMinutesCrossEachMidnightByOneDay) {
    std::vector<std::string> names;
    char name[16];
    for (int i = 0; i < 3000; ++i) {
        snprintf(name, sizeof name, "%08X.PKT", i * 7919);
        names.push_back(name);
    }
    MakePackets(dir, names);
    ASSERT_EQ(RunKelvorin(dir, "2024-03-02 00:30:00").exitStatus, 0);
    ExpectCountdown(dir, DescendingByUpperCasedName(names), UtcInstant(2024, 3, 2, 0, 30));
}

// A file that cannot be stamped keeps its stamp and its place: the next one
// still gets a stamp one minute earlier than it would have had. Nothing of
// any file but its stamp changes.
TEST_F(KelvorinRun, UnstampableFilesKeepTheirStampAndTheirPlace) {
    MakePackets(dir, {"A.PKT", "B.PKT", "C.PKT", "D.PKT", "E.PKT"});
    ASSERT_EQ(chmod((dir / "D.PKT").c_str(), 0444), 0);
    std::map<std::string, struct stat> before;
    for (const char* name : {"A.PKT", "B.PKT", "C.PKT", "D.PKT"}) before[name] = StatOf(dir / name);

    RunResult run =
        RunKelvorin(dir, "2024-06-15 10:20:00", {"LD_PRELOAD=" KELVORIN_VANISH_SHIM, "KELVORIN_VANISH=B.PKT"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(access((dir / "B.PKT").c_str(), F_OK), -1) << "the shim removed B.PKT before its stamp";
    EXPECT_EQ(ModificationTime(dir / "E.PKT").tv_sec, UtcInstant(2024, 6, 15, 10, 20));
    EXPECT_EQ(ModificationTime(dir / "D.PKT").tv_sec, kOldStamp) << "read-only";
    EXPECT_EQ(ModificationTime(dir / "C.PKT").tv_sec, UtcInstant(2024, 6, 15, 10, 18));
    EXPECT_EQ(ModificationTime(dir / "A.PKT").tv_sec, UtcInstant(2024, 6, 15, 10, 16));
    for (const char* name : {"A.PKT", "C.PKT", "D.PKT"}) {
        struct stat after = StatOf(dir / name);
        EXPECT_EQ(after.st_size, before[name].st_size) << name;
        EXPECT_EQ(after.st_atim.tv_sec, before[name].st_atim.tv_sec) << name;
        EXPECT_EQ(ReadWhole(dir / name), std::string("contents of ") + name);
    }
}

TEST_F(KelvorinRun, NamesThatDifferOnlyInCaseTakeNeighbouringMinutes) {
    MakePackets(dir, {"a.pkt", "A.PKT", "B.PKT", "0.PKT"});
    ASSERT_EQ(RunKelvorin(dir, "2024-06-15 10:20:00").exitStatus, 0);
    EXPECT_EQ(ModificationTime(dir / "B.PKT").tv_sec, UtcInstant(2024, 6, 15, 10, 20));
    time_t lower = ModificationTime(dir / "a.pkt").tv_sec, upper = ModificationTime(dir / "A.PKT").tv_sec;
    EXPECT_EQ(std::min(lower, upper), UtcInstant(2024, 6, 15, 10, 18));
    EXPECT_EQ(std::max(lower, upper), UtcInstant(2024, 6, 15, 10, 19));
    EXPECT_EQ(ModificationTime(dir / "0.PKT").tv_sec, UtcInstant(2024, 6, 15, 10, 17));
}

// The last half second of a day rounds to 24:00:00, which is 00:00 of the
// next day; hour 24 never reaches a stamp.
TEST_F(KelvorinRun, ClockInTheLastHalfSecondOfADayStartsAtTheNextMidnight) {
    MakePackets(dir, {"A.PKT", "B.PKT"});
    ASSERT_EQ(RunKelvorin(dir, "2024-02-29 23:59:59.70").exitStatus, 0);
    EXPECT_EQ(ModificationTime(dir / "B.PKT").tv_sec, UtcInstant(2024, 3, 1, 0, 0));
    EXPECT_EQ(ModificationTime(dir / "A.PKT").tv_sec, UtcInstant(2024, 2, 29, 23, 59));
}

TEST_F(KelvorinRun, ClockReadingRoundsToTheNearestSecond) {
    MakePackets(dir, {"A.PKT"});
    ASSERT_EQ(RunKelvorin(dir, "2024-06-15 10:59:59.50").exitStatus, 0);
    EXPECT_EQ(ModificationTime(dir / "A.PKT").tv_sec, UtcInstant(2024, 6, 15, 11, 0));
    ASSERT_EQ(RunKelvorin(dir, "2024-06-15 10:59:59.49").exitStatus, 0);
    EXPECT_EQ(ModificationTime(dir / "A.PKT").tv_sec, UtcInstant(2024, 6, 15, 10, 59));
}

// DOS stamps begin in 1980: the countdown stops stamping there, and a clock
// before 1980 stamps nothing.
TEST_F(KelvorinRun, CountdownNeverHandsOnAYearBefore1980) {
    MakePackets(dir, {"A.PKT", "B.PKT", "C.PKT", "D.PKT"});
    ASSERT_EQ(RunKelvorin(dir, "1980-01-01 00:01:00").exitStatus, 0);
    EXPECT_EQ(ModificationTime(dir / "D.PKT").tv_sec, UtcInstant(1980, 1, 1, 0, 1));
    EXPECT_EQ(ModificationTime(dir / "C.PKT").tv_sec, UtcInstant(1980, 1, 1, 0, 0));
    EXPECT_EQ(ModificationTime(dir / "B.PKT").tv_sec, kOldStamp);
    EXPECT_EQ(ModificationTime(dir / "A.PKT").tv_sec, kOldStamp);

    TempDir early;
    MakePackets(early, {"A.PKT"});
    ASSERT_EQ(RunKelvorin(early, "1979-12-31 23:59:00").exitStatus, 0);
    EXPECT_EQ(ModificationTime(early / "A.PKT").tv_sec, kOldStamp);
}

TEST_F(KelvorinRun, StampsAreLocalTimeInTheZoneOfTheRun) {
    if (access("/usr/share/zoneinfo/America/New_York", R_OK) != 0) GTEST_SKIP() << "no zone data";
    MakePackets(dir, {"A.PKT", "B.PKT"});
    ASSERT_EQ(RunKelvorin(dir, "2024-11-03 01:00:30", {}, "America/New_York").exitStatus, 0);
    // 01:00 repeats on this day: the first one, daylight time, is taken.
    EXPECT_EQ(ModificationTime(dir / "B.PKT").tv_sec, UtcInstant(2024, 11, 3, 5, 0));
    EXPECT_EQ(ModificationTime(dir / "A.PKT").tv_sec, UtcInstant(2024, 11, 3, 4, 59));
}

// Colours go to a terminal only, never with NO_COLOR, and the terminal's
// own colours are back when the program ends.
std::string RunOnTerminal(const TempDir& dir, const std::vector<std::string>& env) {
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        clearenv();
        setenv("TZ", "UTC", 1);
        setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        for (const std::string& entry : env) putenv(const_cast<char*>(entry.c_str()));
        ExecuteProgram(ProgramCommand(""), environ);
        _exit(127);
    }
    std::string out;
    char buffer[256];
    for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(got));
    waitpid(child, nullptr, 0);
    close(master);
    return out;
}

TEST(KelvorinTerminal, ColoursOnlyOnATerminalAndNeverWithNoColor) {
    TempDir dir;
    std::string coloured = RunOnTerminal(dir, {});
    EXPECT_NE(coloured.find("\x1b[97;40mKELVORIN \x1b[37;40m- \x1b[96;40m(C) 2026"), std::string::npos) << coloured;
    EXPECT_NE(coloured.find("\x1b[97;40m\r\nNo .PKT files found...\r\n\x1b[37;40m\x1b[0m"), std::string::npos)
        << coloured;
    EXPECT_EQ(coloured.substr(coloured.size() - 4), "\x1b[0m");

    std::string plain = RunOnTerminal(dir, {"NO_COLOR=1"});
    EXPECT_EQ(plain, "\r\n" + kBanner + "\r\n\r\nNo .PKT files found...\r\n");
}

// The driver in a child process, for the runs that need the host's test
// controls. Gives the exit status and what went to standard output and
// standard error.
template <typename Prepare>
RunResult RunDriverInChild(const TempDir& dir, Prepare prepare) {
    return RunInChild(dir, [&] {
        HostStart();
        if (!TestMountDrive(dir.path().c_str(), "")) _exit(126);
        prepare();
        Kelvorin();
        _exit(HostFinish(0));
    });
}

TEST(KelvorinDriver, OutOfMemoryEndsTheRunBeforeAnyStamp) {
    TempDir dir;
    MakePackets(dir, {"A.PKT", "B.PKT"});
    RunResult run = RunDriverInChild(dir, [] { TestFailAllocationsAfter(1); });
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "kelvorin: Out of memory\n");
    EXPECT_EQ(run.out, "\n" + kBanner + "\n");
    EXPECT_EQ(ModificationTime(dir / "A.PKT").tv_sec, kOldStamp);
    EXPECT_EQ(ModificationTime(dir / "B.PKT").tv_sec, kOldStamp);
}

TEST(KelvorinDriver, FailedNameReadAfterAGoodCountStampsNothingAndSaysNothing) {
    TempDir dir;
    MakePackets(dir, {"A.PKT", "B.PKT"});
    // Guarded operations before the read: get current directory, then find
    // first and two find nexts for the count.
    RunResult run = RunDriverInChild(dir, [] { TestInjectCriticalError(kCriticalDriveNotReady, 4, 1); });
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "\n" + kBanner + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ModificationTime(dir / "A.PKT").tv_sec, kOldStamp);
    EXPECT_EQ(ModificationTime(dir / "B.PKT").tv_sec, kOldStamp);
}

}  // namespace
