// The program as a whole: the built binary run in fresh directories with a
// fixed clock, and the driver run in a child process where the host's test
// controls are needed.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dosfile/platform/dosops.h"
#include "dosfile/platform/host.h"
#include "tests/support/testing.h"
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
        close(out);
        close(err);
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

// Runs kelvorin with the arguments in dir with the clock frozen at `clock`
// (local time in TZ `zone`), plus any extra environment; inChild, when given,
// runs in the child just before the program starts, in dir.
RunResult RunKelvorinWith(const TempDir& dir, const std::vector<std::string>& arguments, const std::string& clock,
                          const std::vector<std::string>& extraEnv = {}, const std::string& zone = "UTC",
                          void (*inChild)() = nullptr) {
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

    // Everything the child needs is made here: after inChild (a descriptor
    // limit, another user) the child only starts the program.
    std::vector<std::string> command = ProgramCommand(preload);
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);

    return RunInChild(dir, [&] {
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        if (inChild != nullptr) inChild();
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    });
}

// The plain run: no arguments.
RunResult RunKelvorin(const TempDir& dir, const std::string& clock, const std::vector<std::string>& extraEnv = {},
                      const std::string& zone = "UTC", void (*inChild)() = nullptr) {
    return RunKelvorinWith(dir, {}, clock, extraEnv, zone, inChild);
}

// Gives up root for the unprivileged user, as a child about to run the
// program does.
void DropToNobody() {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(124);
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

// The date and the time come from one reading of the clock: midnight
// between them moves neither the date nor the time on its own. The clock
// here answers each reading with the next instant given.
TEST_F(KelvorinRun, DateAndTimeAreOneInstantAtTheTurnOfADayMonthAndYear) {
    struct Case {
        const char* label;
        const char* readings;  // the date reading's instant, then the time reading's
        time_t first;
    };
    const time_t dayTurn = UtcInstant(2026, 12, 24, 0, 0), monthTurn = UtcInstant(2026, 2, 1, 0, 0),
                 yearTurn = UtcInstant(2027, 1, 1, 0, 0), halfSecond = UtcInstant(2026, 6, 16, 0, 0);
    std::string day = std::to_string(dayTurn - 1) + ".999999000," + std::to_string(dayTurn) + ".000001000";
    std::string month = std::to_string(monthTurn - 1) + ".600000000," + std::to_string(monthTurn) + ".100000000";
    std::string year = std::to_string(yearTurn - 1) + ".999000000," + std::to_string(yearTurn) + ".000001000";
    // The last half second of a day rounds to the next midnight; the half
    // second before it does not, even when the time is read after midnight.
    std::string lastHalf = std::to_string(halfSecond - 1) + ".500000000," + std::to_string(halfSecond) + ".200000000";
    std::string beforeIt = std::to_string(halfSecond - 1) + ".490000000," + std::to_string(halfSecond) + ".200000000";
    const Case cases[] = {
        {"turn of a day", day.c_str(), dayTurn},
        {"turn of a month", month.c_str(), monthTurn},
        {"turn of a year", year.c_str(), yearTurn},
        {"last half second of a day", lastHalf.c_str(), halfSecond},
        {"just before the last half second", beforeIt.c_str(), halfSecond - 60},
    };
    for (const Case& c : cases) {
        TempDir fresh;
        MakePackets(fresh, {"A.PKT", "B.PKT"});
        RunResult run = RunKelvorin(fresh, "2000-01-01 00:00:00",
                                    {"LD_PRELOAD=" KELVORIN_EVENT_SHIM, std::string("KELVORIN_CLOCK=") + c.readings});
        EXPECT_EQ(run.exitStatus, 0) << c.label;
        EXPECT_EQ(ModificationTime(fresh / "B.PKT").tv_sec, c.first) << c.label;
        EXPECT_EQ(ModificationTime(fresh / "A.PKT").tv_sec, c.first - 60) << c.label;
    }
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
std::string RunOnTerminal(const TempDir& dir, const std::vector<std::string>& env, int* waitStatus = nullptr) {
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::signal(signal, SIG_DFL);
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
    int status = 0;
    waitpid(child, &status, 0);
    if (waitStatus != nullptr) *waitStatus = status;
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

// A signal that ends the run in mid-course gives the terminal its colours
// back, and the run still ends by that signal.
TEST(KelvorinTerminal, ASignalInMidRunRestoresTheColoursAndEndsByThatSignal) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        TempDir dir;
        MakePackets(dir, {"A.PKT"});
        int status = 0;
        std::string out = RunOnTerminal(
            dir, {"LD_PRELOAD=" KELVORIN_EVENT_SHIM, "KELVORIN_RAISE=" + std::to_string(signal)}, &status);
        EXPECT_NE(out.find("\x1b[92;40m)\r\n"), std::string::npos) << "the banner came first: " << out;
        ASSERT_GE(out.size(), 4u);
        EXPECT_EQ(out.substr(out.size() - 4), "\x1b[0m") << "signal " << signal << ": " << out;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal << ", status " << status;
        EXPECT_EQ(ModificationTime(dir / "A.PKT").tv_sec, kOldStamp);
    }
}

// The driver in a child process, for the runs that need the host's test
// controls. Gives the exit status and what went to standard output and
// standard error.
template <typename Prepare>
RunResult RunDriverInChild(const TempDir& dir, const std::vector<std::string>& options, Prepare prepare) {
    return RunInChild(dir, [&] {
        char name[] = "kelvorin";
        std::vector<char*> arguments = {name};
        for (const std::string& option : options) arguments.push_back(const_cast<char*>(option.c_str()));
        arguments.push_back(nullptr);
        HostStart(static_cast<int>(arguments.size() - 1), arguments.data());
        if (!TestMountDrive(dir.path().c_str(), "")) _exit(126);
        prepare();
        Kelvorin();
        _exit(HostFinish(0));
    });
}

TEST(KelvorinDriver, OutOfMemoryEndsTheRunBeforeAnyStamp) {
    TempDir dir;
    MakePackets(dir, {"A.PKT", "B.PKT"});
    RunResult run = RunDriverInChild(dir, {}, [] { TestFailAllocationsAfter(0); });
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "kelvorin: Out of memory\n");
    EXPECT_EQ(run.out, "\n" + kBanner + "\n");
    EXPECT_EQ(ModificationTime(dir / "A.PKT").tv_sec, kOldStamp);
    EXPECT_EQ(ModificationTime(dir / "B.PKT").tv_sec, kOldStamp);
}

TEST(KelvorinDriver, FailedNameReadAfterAGoodCountStampsNothingAndSaysWhy) {
    TempDir dir;
    MakePackets(dir, {"A.PKT", "B.PKT"});
    // Guarded operations before the read: get current directory, then find
    // first and two find nexts for the count.
    RunResult run = RunDriverInChild(dir, {}, [] { TestInjectCriticalError(kCriticalDriveNotReady, 4, 1); });
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "\n" + kBanner + "\n");
    EXPECT_EQ(run.err, "kelvorin: cannot read the directory: drive not ready\n");
    EXPECT_EQ(ModificationTime(dir / "A.PKT").tv_sec, kOldStamp);
    EXPECT_EQ(ModificationTime(dir / "B.PKT").tv_sec, kOldStamp);
}

// ---------------------------------------------------------------------------
// The command line.

// Everything the program could change in a directory: per entry its type
// and permissions, size, modification time and contents.
std::map<std::string, std::string> Snapshot(const std::string& path) {
    std::map<std::string, std::string> entries;
    DIR* directory = opendir(path.c_str());
    if (directory == nullptr) return entries;
    while (dirent* entry = readdir(directory)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat status = StatOf(path + "/" + name);
        std::ostringstream state;
        state << std::oct << status.st_mode << std::dec << " " << status.st_size << " " << status.st_mtim.tv_sec << "."
              << status.st_mtim.tv_nsec;
        if (S_ISREG(status.st_mode)) state << " " << ReadWhole(path + "/" + name);
        if (S_ISDIR(status.st_mode))
            for (const auto& [inner, innerState] : Snapshot(path + "/" + name))
                entries[name + "/" + inner] = innerState;
        entries[name] = state.str();
    }
    closedir(directory);
    return entries;
}

std::string Usage() { return "Usage: kelvorin [OPTION]... [DIRECTORY]\n"; }

const std::string kTryHelp = "Try 'kelvorin --help'.\n";

// The small directory of the command-line cases: two packet files, a
// read-only one, a file of another type and a subdirectory of packets.
void MakeSmallDirectory(const TempDir& dir) {
    MakePackets(dir, {"A.PKT", "b.pkt", "RO.PKT"});
    ASSERT_EQ(chmod((dir / "RO.PKT").c_str(), 0444), 0);
    WriteFile(dir / "NOTES.TXT", "notes");
    ASSERT_EQ(mkdir((dir / "in").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "-n").c_str(), 0755), 0);
    MakePackets(dir, {"in/X.PKT", "-n/Y.PKT"});
}

// Every command line that asks for no run, and every dry run, leaves the
// directory exactly as it was; the others change what they name and
// nothing else.
TEST_F(KelvorinRun, CommandLinesTheirOutputAndTheirEffect) {
    struct Case {
        std::vector<std::string> arguments;
        int exitStatus;
        std::string out;  // a prefix of standard output where it ends in "..."
        std::string err;
        std::vector<std::string> changed;  // the entries whose stamp changes
    };
    const std::string banner = "\n" + kBanner + "\n";
    const std::string readOnlyKept = "kept              RO.PKT  (read-only)\n";
    const std::string dryRun = banner + readOnlyKept + "2024-06-15 10:19  b.pkt\n2024-06-15 10:18  A.PKT\n";
    const Case cases[] = {
        {{"--help"}, 0, Usage() + "...", "", {}},
        {{"-h"}, 0, Usage() + "...", "", {}},
        {{"-n", "--help"}, 0, Usage() + "...", "", {}},
        {{"--version"}, 0, "kelvorin " KELVORIN_VERSION "\n...", "", {}},
        {{"-V"}, 0, "kelvorin " KELVORIN_VERSION "\n...", "", {}},
        {{"-x"}, 2, "", "kelvorin: invalid option -- 'x'\n" + kTryHelp, {}},
        {{"-nx"}, 2, "", "kelvorin: invalid option -- 'x'\n" + kTryHelp, {}},
        {{"--dry"}, 2, "", "kelvorin: unrecognized option '--dry'\n" + kTryHelp, {}},
        {{"in", "-n"}, 0, banner + "2024-06-15 10:20  X.PKT\n", "", {}},
        {{"in", "."}, 2, "", "kelvorin: extra operand '.'\n" + kTryHelp, {}},
        {{"missing"}, 2, "", "kelvorin: cannot work in 'missing': No such file or directory\n" + kTryHelp, {}},
        {{"NOTES.TXT"}, 2, "", "kelvorin: cannot work in 'NOTES.TXT': Not a directory\n" + kTryHelp, {}},
        {{"-n"}, 0, dryRun, "", {}},
        {{"--dry-run"}, 0, dryRun, "", {}},
        {{"-nv"}, 0, dryRun, "", {}},
        {{"-n", "."}, 0, dryRun, "", {}},
        {{}, 0, banner, "", {"A.PKT", "b.pkt"}},
        {{"-v"}, 0, dryRun, "", {"A.PKT", "b.pkt"}},
        {{"--verbose", "in"}, 0, banner + "2024-06-15 10:20  X.PKT\n", "", {"in/X.PKT"}},
        {{"--", "-n"}, 0, banner, "", {"-n/Y.PKT"}},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& argument : c.arguments) line += " " + argument;
        SCOPED_TRACE("kelvorin" + line);
        TempDir fresh;
        MakeSmallDirectory(fresh);
        std::map<std::string, std::string> before = Snapshot(fresh.path());
        RunResult run = RunKelvorinWith(fresh, c.arguments, "2024-06-15 10:20:30");
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        if (c.out.size() >= 3 && c.out.substr(c.out.size() - 3) == "...")
            EXPECT_EQ(run.out.substr(0, c.out.size() - 3), c.out.substr(0, c.out.size() - 3)) << run.out;
        else
            EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        std::map<std::string, std::string> after = Snapshot(fresh.path());
        std::vector<std::string> changed;
        for (const auto& [name, state] : after)
            if (before[name] != state) changed.push_back(name);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(after.size(), before.size()) << "entries came or went";
    }
}

// The lines of a dry run are those of the real run that follows it, and
// each stamp line is the stamp the real run gave: a read-only file, a
// countdown that passes the first minute a DOS stamp holds.
TEST_F(KelvorinRun, DryRunAndVerboseRunAgreeLineForLineAndTheLinesAreTrue) {
    MakePackets(dir, {"A.PKT", "B.PKT", "C.PKT", "D.PKT", "E.PKT"});
    ASSERT_EQ(chmod((dir / "D.PKT").c_str(), 0444), 0);
    const std::string lines =
        "1980-01-01 00:01  E.PKT\n"
        "kept              D.PKT  (read-only)\n"
        "kept              C.PKT  (year outside 1980-2107)\n"
        "kept              B.PKT  (year outside 1980-2107)\n"
        "kept              A.PKT  (year outside 1980-2107)\n";
    RunResult dry = RunKelvorinWith(dir, {"-n"}, "1980-01-01 00:01:10");
    EXPECT_EQ(dry.out, "\n" + kBanner + "\n" + lines);
    for (const char* name : {"A.PKT", "B.PKT", "C.PKT", "D.PKT", "E.PKT"})
        EXPECT_EQ(ModificationTime(dir / name).tv_sec, kOldStamp) << name;
    RunResult real = RunKelvorinWith(dir, {"-v"}, "1980-01-01 00:01:10");
    EXPECT_EQ(real.out, dry.out);
    EXPECT_EQ(real.exitStatus, 0);
    EXPECT_EQ(ModificationTime(dir / "E.PKT").tv_sec, UtcInstant(1980, 1, 1, 0, 1));
    for (const char* name : {"A.PKT", "B.PKT", "C.PKT", "D.PKT"})
        EXPECT_EQ(ModificationTime(dir / name).tv_sec, kOldStamp) << name;
}

// In local time, with many files: every stamp line of a verbose run names
// the stamp its file got.
TEST_F(KelvorinRun, VerboseLinesNameTheLocalStampEachFileGot) {
    if (access("/usr/share/zoneinfo/America/New_York", R_OK) != 0) GTEST_SKIP() << "no zone data";
    std::vector<std::string> names;
    char name[16];
    for (int i = 0; i < 100; ++i) {
        snprintf(name, sizeof name, "%04X.PKT", i * 331);
        names.push_back(name);
    }
    MakePackets(dir, names);
    RunResult dry = RunKelvorinWith(dir, {"--dry-run"}, "2024-03-10 03:30:00", {}, "America/New_York");
    RunResult real = RunKelvorinWith(dir, {"--verbose"}, "2024-03-10 03:30:00", {}, "America/New_York");
    EXPECT_EQ(real.out, dry.out);
    std::istringstream lines(real.out.substr(kBanner.size() + 2));
    std::vector<std::string> descending = DescendingByUpperCasedName(names);
    for (const std::string& expectedName : descending) {
        std::string date, time, listed;
        ASSERT_TRUE(lines >> date >> time >> listed);
        EXPECT_EQ(listed, expectedName);
        struct tm local {};
        ASSERT_NE(strptime((date + " " + time).c_str(), "%Y-%m-%d %H:%M", &local), nullptr);
        local.tm_isdst = -1;
        setenv("TZ", "America/New_York", 1);
        tzset();
        time_t shown = mktime(&local);
        unsetenv("TZ");
        tzset();
        // 02:00 to 02:59 do not exist on this day: their files take 03:00
        // standard time, the instant of the change.
        time_t got = ModificationTime(dir / expectedName).tv_sec;
        if (time.rfind("02:", 0) == 0)
            EXPECT_EQ(got, UtcInstant(2024, 3, 10, 7, 0)) << date << " " << time << " " << listed;
        else
            EXPECT_EQ(got, shown) << date << " " << time << " " << listed;
    }
}

// A file that vanished before its open and a stamp that the host failed to
// set both keep their stamps; the verbose line says which DOS status the
// stamp met.
TEST(KelvorinDriver, VerboseLinesGiveTheDosStatusOfAFailedStamp) {
    TempDir dir;
    MakePackets(dir, {"A.PKT", "B.PKT", "C.PKT"});
    // Guarded operations before the stamps: get current directory, then
    // find first and three find nexts for the count and again for the
    // read; C.PKT's open, set and close; then B.PKT's open and its set.
    RunResult run = RunDriverInChild(dir, {"-v"}, [] { TestInjectCriticalError(kCriticalDriveNotReady, 12, 1); });
    EXPECT_EQ(run.exitStatus, 0);
    std::istringstream lines(run.out.substr(kBanner.size() + 2));
    std::string first, second, third;
    std::getline(lines, first);
    std::getline(lines, second);
    std::getline(lines, third);
    EXPECT_EQ(first.substr(16), "  C.PKT");
    EXPECT_EQ(second, "kept              B.PKT  (DOS error 21: drive not ready)");
    EXPECT_EQ(third.substr(16), "  A.PKT");
    EXPECT_EQ(ModificationTime(dir / "B.PKT").tv_sec, kOldStamp);
    EXPECT_NE(ModificationTime(dir / "A.PKT").tv_sec, kOldStamp);
}

TEST_F(KelvorinRun, VerboseLineOfAFileThatVanishedBeforeItsOpen) {
    MakePackets(dir, {"A.PKT", "B.PKT"});
    RunResult run = RunKelvorinWith(dir, {"-v"}, "2024-06-15 10:20:00",
                                    {"LD_PRELOAD=" KELVORIN_VANISH_SHIM, "KELVORIN_VANISH=B.PKT"});
    EXPECT_EQ(run.out, "\n" + kBanner + "\nkept              B.PKT  (DOS error 2: file not found)\n" +
                           "2024-06-15 10:19  A.PKT\n");
}

// The separator between the working directory and a name is added only
// where the directory does not already end in one, as a root does.
TEST(KelvorinDriver, PatternAndPathsHoldOneSeparatorAtTheRootAndBelowIt) {
    struct Case {
        const char* currentDir;
        const char* pattern;
        const char* path;
    };
    for (const Case& c : {Case{"", "C:\\*.PKT", "C:\\A.PKT"}, Case{"SUB", "C:\\SUB\\*.PKT", "C:\\SUB\\A.PKT"}}) {
        for (bool withPacket : {false, true}) {
            TempDir dir;
            ASSERT_EQ(mkdir((dir / "SUB").c_str(), 0755), 0);
            if (withPacket) MakePackets(dir, {c.currentDir[0] == '\0' ? "A.PKT" : "SUB/A.PKT"});
            RunResult run = RunInChild(dir, [&] {
                char name[] = "kelvorin";
                char* arguments[] = {name, nullptr};
                HostStart(1, arguments);
                if (!TestMountDrive(dir.path().c_str(), c.currentDir)) _exit(126);
                Kelvorin();
                HostFinish(0);
                const char* last = TestLastDosPath();
                ssize_t written = write(2, last, strlen(last));
                _exit(written < 0 ? 125 : 0);
            });
            EXPECT_EQ(run.exitStatus, 0);
            // Without packets the last DOS request is the search; with one,
            // the open of the file to stamp.
            EXPECT_EQ(run.err, withPacket ? c.path : c.pattern) << "current directory \"" << c.currentDir << "\"";
        }
    }
}

// A listing that fails is reported as such, never as "no files": the
// reason, nothing stamped, exit status 1.
TEST_F(KelvorinRun, AFailedListingSaysWhyAndStampsNothing) {
    struct Case {
        const char* label;
        mode_t mode;
        void (*inChild)();
        const char* reason;
    };
    const Case cases[] = {
        {"four descriptors", 0755,
         [] {
             // Only the standard descriptors stay open, whatever the test
             // runner handed down.
             closefrom(3);
             rlimit limit{4, 4};
             setrlimit(RLIMIT_NOFILE, &limit);
         },
         "too many open files"},
        {"mode 0311 as another user", 0311, [] { DropToNobody(); }, "access denied"},
        {"mode 000 as another user", 0, [] { DropToNobody(); }, "access denied"},
    };
    for (const Case& c : cases) {
        if (c.mode != 0755 && geteuid() != 0) continue;  // needs root to switch users
        // The program starts in the directory as root, then runs as
        // the unprivileged user where the case asks for it.
        TempDir fresh;
        MakePackets(fresh, {"A.PKT", "B.PKT"});
        ASSERT_EQ(chmod(fresh.path().c_str(), c.mode), 0);
        RunResult run = RunKelvorin(fresh, "2024-06-15 10:20:30", {}, "UTC", c.inChild);
        ASSERT_EQ(chmod(fresh.path().c_str(), 0700), 0);
        EXPECT_EQ(run.exitStatus, 1) << c.label;
        EXPECT_EQ(run.out, "\n" + kBanner + "\n") << c.label;
        EXPECT_EQ(run.err, std::string("kelvorin: cannot read the directory: ") + c.reason + "\n") << c.label;
        EXPECT_EQ(ModificationTime(fresh / "A.PKT").tv_sec, kOldStamp) << c.label;
        EXPECT_EQ(ModificationTime(fresh / "B.PKT").tv_sec, kOldStamp) << c.label;
    }
}

// More packet files than the signed count holds: said so, with the count,
// and nothing stamped.
TEST_F(KelvorinRun, MoreThan32767PacketFilesAreReportedAndNothingIsStamped) {
    char name[16];
    for (int i = 0; i < 32768; ++i) {
        snprintf(name, sizeof name, "%08X.PKT", i);
        int fd = open((dir / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << name;
        close(fd);
    }
    SetTimes(dir / "00000000.PKT", kOldStamp, kOldStamp);
    RunResult run = RunKelvorin(dir, "2024-06-15 10:20:30");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "\n" + kBanner + "\n");
    EXPECT_EQ(run.err, "kelvorin: more than 32767 .PKT files in the directory (32768); nothing stamped\n");
    EXPECT_EQ(ModificationTime(dir / "00000000.PKT").tv_sec, kOldStamp);
}

// The output is a report and the stamps are the job: output that cannot be
// written is dropped and every file is still stamped.
TEST_F(KelvorinRun, OutputThatCannotBeWrittenNeverStopsTheStamps) {
    struct Case {
        const char* label;
        void (*inChild)();
    };
    const Case cases[] = {
        {"a pipe whose reader is gone",
         [] {
             int ends[2];
             if (pipe(ends) != 0) _exit(127);
             close(ends[0]);
             dup2(ends[1], 1);
             close(ends[1]);
         }},
        {"/dev/full",
         [] {
             int full = open("/dev/full", O_WRONLY);
             if (full < 0) _exit(127);
             dup2(full, 1);
             close(full);
         }},
        {"standard output closed", [] { close(1); }},
    };
    for (const Case& c : cases) {
        for (bool packets : {true, false}) {
            TempDir fresh;
            if (packets) MakePackets(fresh, {"A.PKT", "B.PKT"});
            RunResult run = RunKelvorin(fresh, "2024-06-15 10:20:30", {}, "UTC", c.inChild);
            EXPECT_EQ(run.exitStatus, 0) << c.label;
            EXPECT_EQ(run.err, "") << c.label;
            if (!packets) continue;
            EXPECT_EQ(ModificationTime(fresh / "B.PKT").tv_sec, UtcInstant(2024, 6, 15, 10, 20)) << c.label;
            EXPECT_EQ(ModificationTime(fresh / "A.PKT").tv_sec, UtcInstant(2024, 6, 15, 10, 19)) << c.label;
        }
    }
}

}  // namespace
