// The program as a whole: the built binary run in fresh directories with a
// fixed clock, and the driver run in a child process where the host's test
// controls are needed.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/magic.h>
#include <pty.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csetjmp>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dosfile/platform/dosops.h"
#include "dosfile/platform/emulated/drive.h"
#include "dosfile/platform/host.h"
#include "dosfile/platform/nameslots.h"
#include "tests/support/testing.h"
#include "driver/kelvorin.h"
#include "tests/linux/temp_dir.h"

namespace {

const std::string kBanner = "KELVORIN - (C) 2026 The Kelvorin Project by The Kelvorin Team (9:999/999)";
constexpr time_t kOldStamp = 946684800;  // 2000-01-01 00:00:00 UTC

// The program and the shim that fixes its clock, as built or copied.
struct ProgramFiles {
    std::string binary = KELVORIN_BINARY;
    std::string clockShim = KELVORIN_FIXED_CLOCK_SHIM;
};

// The program's command line: the binary, or on a cross-build the emulator
// running it. The emulator's own process must not load the target's preload
// libraries, so they are handed to it for the program alone.
std::vector<std::string> ProgramCommand(const std::string& preload, const std::string& binary = KELVORIN_BINARY) {
    std::vector<std::string> command;
    std::istringstream emulator(KELVORIN_EMULATOR);
    for (std::string word; emulator >> word;) command.push_back(word);
    if (!command.empty() && !preload.empty()) command.insert(command.end(), {"-E", "LD_PRELOAD=" + preload});
    command.push_back(binary);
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
                          void (*inChild)() = nullptr, const ProgramFiles& program = {}) {
    std::string preload = program.clockShim;
    std::vector<std::string> env = {"TZ=" + zone, "KELVORIN_FIXED_CLOCK=" + clock, "PATH=/usr/bin:/bin"};
    std::string sanitizerOptions = "ASAN_OPTIONS=verify_asan_link_order=0";
    for (const std::string& extra : extraEnv) {
        if (extra.rfind("LD_PRELOAD=", 0) == 0)
            preload = extra.substr(11) + ":" + preload;
        else if (extra.rfind("ASAN_OPTIONS=", 0) == 0)
            sanitizerOptions += ":" + extra.substr(13);
        else
            env.push_back(extra);
    }
    env.push_back(sanitizerOptions);
    if (!Emulated()) env.push_back("LD_PRELOAD=" + preload);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // Everything the child needs is made here: after inChild (a descriptor
    // limit, another user) the child only starts the program.
    std::vector<std::string> command = ProgramCommand(preload, program.binary);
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
                      const std::string& zone = "UTC", void (*inChild)() = nullptr, const ProgramFiles& program = {}) {
    return RunKelvorinWith(dir, {}, clock, extraEnv, zone, inChild, program);
}

// Gives up root for the unprivileged user, as a child about to run the
// program does.
void DropToNobody() {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(124);
}

// Copies of the program and its clock shim in `dir`, opened to every user:
// the unprivileged user cannot reach the build itself when it lies below a
// home that only its owner may enter.
ProgramFiles CopiesForEveryUser(const TempDir& dir) {
    ProgramFiles built, copies{dir / "kelvorin", dir / "fixed_clock_shim.so"};
    EXPECT_EQ(chmod(dir.path().c_str(), 0755), 0);
    WriteFile(copies.binary, ReadWhole(built.binary), 0755);
    WriteFile(copies.clockShim, ReadWhole(built.clockShim), 0755);
    return copies;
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

// Without packet files a quiet run says nothing, unless it lists files.
TEST_F(KelvorinRun, QuietRunWithoutPacketFilesSaysNothingUnlessItListsFiles) {
    WriteFile(dir / "README.TXT");
    for (const char* options : {"-q", "--quiet"}) {
        RunResult run = RunKelvorinWith(dir, {options}, "2024-06-15 10:20:30");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.out, "") << options;
        EXPECT_EQ(run.err, "");
    }
    // The blank line before the message parts it from the banner, and goes
    // with it.
    RunResult dry = RunKelvorinWith(dir, {"-qn"}, "2024-06-15 10:20:30");
    EXPECT_EQ(dry.out, "No .PKT files found...\nDry run: nothing changed; 0 packet files would be stamped, 0 kept.\n");
    RunResult verbose = RunKelvorinWith(dir, {"-qv"}, "2024-06-15 10:20:30");
    EXPECT_EQ(verbose.out, "No .PKT files found...\n");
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

// count packet names %08X.PKT of 0, step, 2 * step, ...
std::vector<std::string> NumberedNames(int count, int step) {
    std::vector<std::string> names;
    char name[16];
    for (int i = 0; i < count; ++i) {
        snprintf(name, sizeof name, "%08X.PKT", i * step);
        names.push_back(name);
    }
    return names;
}

TEST_F(KelvorinRun, MoreFilesThanADayHasMinutesCrossEachMidnightByOneDay) {
    std::vector<std::string> names = NumberedNames(3000, 7919);
    MakePackets(dir, names);
    ASSERT_EQ(RunKelvorin(dir, "2024-03-02 00:30:00").exitStatus, 0);
    ExpectCountdown(dir, DescendingByUpperCasedName(names), UtcInstant(2024, 3, 2, 0, 30));
}

// A file that cannot be stamped keeps its stamp and its place: the next one
// still gets a stamp one minute earlier than it would have had. Nothing of
// any file but its stamp changes. A read-only file is kept without a word;
// one that went away is told, and the run ends with exit status 1.
TEST_F(KelvorinRun, UnstampableFilesKeepTheirStampAndTheirPlace) {
    MakePackets(dir, {"A.PKT", "B.PKT", "C.PKT", "D.PKT", "E.PKT"});
    ASSERT_EQ(chmod((dir / "D.PKT").c_str(), 0444), 0);
    std::map<std::string, struct stat> before;
    for (const char* name : {"A.PKT", "B.PKT", "C.PKT", "D.PKT"}) before[name] = StatOf(dir / name);

    RunResult run =
        RunKelvorin(dir, "2024-06-15 10:20:00", {"LD_PRELOAD=" KELVORIN_VANISH_SHIM, "KELVORIN_VANISH=B.PKT"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "kelvorin: B.PKT: not stamped: DOS error 2: file not found\n");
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

// DOS stamps hold the years 1980 to 2107: a countdown that runs back past
// 1980 tells each file it could not stamp, and a clock outside those years
// (one of more than four digits too) stamps nothing and says so once; the
// run ends with exit status 1 either way.
TEST_F(KelvorinRun, StampsHoldTheYears1980To2107AndNoOthers) {
    const std::string before1980 = "year 1979 is outside 1980-2107, the years a stamp holds";
    struct Case {
        const char* clock;
        int exitStatus;
        time_t d, c, b, a;  // the stamps of D.PKT, C.PKT, B.PKT and A.PKT after the run
        std::string err;
    };
    const Case cases[] = {
        {"1980-01-01 00:01:00", 1, UtcInstant(1980, 1, 1, 0, 1), UtcInstant(1980, 1, 1, 0, 0), kOldStamp, kOldStamp,
         "kelvorin: B.PKT: not stamped: " + before1980 + "\nkelvorin: A.PKT: not stamped: " + before1980 + "\n"},
        {"1979-12-31 23:59:59.70", 1, UtcInstant(1980, 1, 1, 0, 0), kOldStamp, kOldStamp, kOldStamp,
         "kelvorin: C.PKT: not stamped: " + before1980 + "\nkelvorin: B.PKT: not stamped: " + before1980 +
             "\nkelvorin: A.PKT: not stamped: " + before1980 + "\n"},
        {"2107-12-31 23:59:00", 0, UtcInstant(2107, 12, 31, 23, 59), UtcInstant(2107, 12, 31, 23, 58),
         UtcInstant(2107, 12, 31, 23, 57), UtcInstant(2107, 12, 31, 23, 56), ""},
        {"1979-12-31 23:59:00", 1, kOldStamp, kOldStamp, kOldStamp, kOldStamp,
         "kelvorin: the clock's year, 1979, is outside 1980-2107; nothing stamped\n"},
        {"2107-12-31 23:59:59.50", 1, kOldStamp, kOldStamp, kOldStamp, kOldStamp,
         "kelvorin: the clock's year, 2108, is outside 1980-2107; nothing stamped\n"},
        {"12026-06-15 10:20:00", 1, kOldStamp, kOldStamp, kOldStamp, kOldStamp,
         "kelvorin: the clock's year, 12026, is outside 1980-2107; nothing stamped\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        TempDir fresh;
        MakePackets(fresh, {"A.PKT", "B.PKT", "C.PKT", "D.PKT"});
        RunResult run = RunKelvorin(fresh, c.clock);
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        EXPECT_EQ(run.out, "\n" + kBanner + "\n");
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(ModificationTime(fresh / "D.PKT").tv_sec, c.d);
        EXPECT_EQ(ModificationTime(fresh / "C.PKT").tv_sec, c.c);
        EXPECT_EQ(ModificationTime(fresh / "B.PKT").tv_sec, c.b);
        EXPECT_EQ(ModificationTime(fresh / "A.PKT").tv_sec, c.a);
    }
    TempDir dry;
    MakePackets(dry, {"A.PKT"});
    RunResult run = RunKelvorinWith(dry, {"-n"}, "12026-06-15 10:20:00");
    EXPECT_EQ(run.exitStatus, 1) << "no dry run either";
    EXPECT_EQ(run.err, "kelvorin: the clock's year, 12026, is outside 1980-2107; nothing stamped\n");
}

TEST_F(KelvorinRun, StampsAreLocalTimeInTheZoneOfTheRun) {
    if (access("/usr/share/zoneinfo/America/New_York", R_OK) != 0) GTEST_SKIP() << "no zone data";
    MakePackets(dir, {"A.PKT", "B.PKT"});
    ASSERT_EQ(RunKelvorin(dir, "2024-11-03 01:00:30", {}, "America/New_York").exitStatus, 0);
    // 01:00 repeats on this day: the first one, daylight time, is taken.
    EXPECT_EQ(ModificationTime(dir / "B.PKT").tv_sec, UtcInstant(2024, 11, 3, 5, 0));
    EXPECT_EQ(ModificationTime(dir / "A.PKT").tv_sec, UtcInstant(2024, 11, 3, 4, 59));
}

// Colours go to a terminal only, never with NO_COLOR or TERM=dumb, and the
// terminal's own colours are back when the program ends.
struct TerminalRun {
    std::vector<std::string> env = {};
    std::vector<std::string> arguments = {};
    std::string preload = "";     // libraries to preload, separated by ':'
    std::string outputFile = "";  // standard output to this file, not to the terminal
    int* waitStatus = nullptr;
};

// Runs the program on a terminal of its own (standard input, output and
// error), in TZ=UTC and the environment given; gives what it wrote there.
std::string RunOnTerminal(const TempDir& dir, const TerminalRun& run) {
    std::vector<std::string> command = ProgramCommand(run.preload);
    command.insert(command.end(), run.arguments.begin(), run.arguments.end());
    std::string preload = "LD_PRELOAD=" + run.preload;
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::signal(signal, SIG_DFL);
        clearenv();
        setenv("TZ", "UTC", 1);
        setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        if (!run.preload.empty() && !Emulated()) putenv(preload.data());
        for (const std::string& entry : run.env) putenv(const_cast<char*>(entry.c_str()));
        if (!run.outputFile.empty()) {
            int out = open(run.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(127);
            close(out);
        }
        ExecuteProgram(command, environ);
        _exit(127);
    }
    std::string out;
    char buffer[256];
    for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(got));
    int status = 0;
    waitpid(child, &status, 0);
    if (run.waitStatus != nullptr) *run.waitStatus = status;
    close(master);
    return out;
}

// The parameters of every SGR sequence in the bytes.
std::vector<int> ColourParameters(const std::string& bytes) {
    std::vector<int> parameters;
    for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 1)) {
        size_t end = bytes.find('m', at);
        if (end == std::string::npos) break;
        std::stringstream sequence(bytes.substr(at + 2, end - at - 2));
        for (std::string parameter; std::getline(sequence, parameter, ';');) parameters.push_back(std::stoi(parameter));
    }
    return parameters;
}

// The DOS screen's black background is the terminal's own, and its white
// and bright white the terminal's own foreground (bright white in bold), so
// that a light theme reads as a dark one: no sequence sets a background.
TEST(KelvorinTerminal, ColoursOnlyOnATerminalAndNeverWithNoColorOrADumbTerminal) {
    TempDir dir;
    std::string coloured = RunOnTerminal(dir, {});
    EXPECT_NE(coloured.find("\x1b[1;39mKELVORIN \x1b[22;39m- \x1b[22;96m(C) 2026"), std::string::npos) << coloured;
    EXPECT_NE(coloured.find("\x1b[1;39m\r\nNo .PKT files found...\r\n\x1b[22;39m\x1b[0m"), std::string::npos)
        << coloured;
    EXPECT_EQ(coloured.substr(coloured.size() - 4), "\x1b[0m");
    for (int parameter : ColourParameters(coloured)) {
        EXPECT_FALSE(parameter >= 40 && parameter <= 49) << "a background: " << parameter;
        EXPECT_FALSE(parameter >= 100 && parameter <= 107) << "a background: " << parameter;
    }

    EXPECT_EQ(RunOnTerminal(dir, {.env = {"TERM=xterm-256color", "NO_COLOR="}}), coloured);
    const std::string plain = "\r\n" + kBanner + "\r\n\r\nNo .PKT files found...\r\n";
    for (const char* plainText : {"NO_COLOR=1", "TERM=dumb"}) {
        EXPECT_EQ(RunOnTerminal(dir, {.env = {plainText}}), plain) << plainText;
        EXPECT_EQ(RunOnTerminal(dir, {.env = {plainText}, .arguments = {"--color=always"}}), coloured) << plainText;
    }
    EXPECT_EQ(RunOnTerminal(dir, {.arguments = {"--color=never"}}), plain);
    EXPECT_EQ(RunOnTerminal(dir, {.arguments = {"--color=auto"}}), coloured);
    EXPECT_EQ(RunOnTerminal(dir, {.arguments = {"--color"}}), coloured);

    MakePackets(dir, {"A.PKT"});
    EXPECT_EQ(RunOnTerminal(dir, {.arguments = {"--quiet"}}), "") << "a quiet run sets no colour either";
}

// --color=always colours output that is no terminal too, and ends it with
// the reset; by default such output is plain text.
TEST_F(KelvorinRun, ColoursIntoAPipeOnlyWhenAlwaysAskedFor) {
    MakePackets(dir, {"A.PKT"});
    RunResult always = RunKelvorinWith(dir, {"-n", "--color=always"}, "2024-06-15 10:20:30");
    EXPECT_EQ(always.out,
              "\n\x1b[1;39mKELVORIN \x1b[22;39m- \x1b[22;96m(C) 2026 The Kelvorin Project \x1b[22;39mby "
              "\x1b[22;92mThe Kelvorin Team (\x1b[1;39m9:999/999\x1b[22;92m)\n\x1b[22;39m2024-06-15 10:20  A.PKT\n"
              "Dry run: nothing changed; 1 packet file would be stamped, 0 kept.\n\x1b[0m");
    RunResult automatic = RunKelvorinWith(dir, {"-n"}, "2024-06-15 10:20:30");
    EXPECT_EQ(automatic.out.find('\x1b'), std::string::npos) << automatic.out;
}

// A signal that ends the run in mid-course gives the terminal its colours
// back, and the run still ends by that signal.
TEST(KelvorinTerminal, ASignalInMidRunRestoresTheColoursAndEndsByThatSignal) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        TempDir dir;
        MakePackets(dir, {"A.PKT"});
        int status = 0;
        std::string out = RunOnTerminal(dir, {.env = {"KELVORIN_RAISE=" + std::to_string(signal)},
                                              .preload = KELVORIN_EVENT_SHIM,
                                              .waitStatus = &status});
        EXPECT_NE(out.find("\x1b[22;92m)\r\n"), std::string::npos) << "the banner came first: " << out;
        ASSERT_GE(out.size(), 4u);
        EXPECT_EQ(out.substr(out.size() - 4), "\x1b[0m") << "signal " << signal << ": " << out;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "signal " << signal << ", status " << status;
        EXPECT_EQ(ModificationTime(dir / "A.PKT").tv_sec, kOldStamp);
    }
}

// What a terminal shows once the bytes have reached it, row by row: a
// carriage return and a line end move the cursor, an escape sequence only
// sets colours, any other byte takes the cell under the cursor; blanks at
// the end of a row look as empty cells do.
std::vector<std::string> Screen(const std::string& bytes) {
    std::vector<std::string> rows(1);
    size_t column = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\x1b') {
            while (i < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[i]))) ++i;
        } else if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            rows.emplace_back();
        } else {
            std::string& row = rows.back();
            if (row.size() <= column) row.resize(column + 1, ' ');
            row[column++] = c;
        }
    }
    for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
    return rows;
}

// Twenty packet files in a run where each file takes 100 ms of the
// monotonic clock: the progress line shows from the first file taken after
// more than a second (the twelfth), and again no sooner than 250 ms later.
class KelvorinProgress : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> names;
        char name[16];
        for (int i = 10; i < 30; ++i) {
            snprintf(name, sizeof name, "P%d.PKT", i);
            names.push_back(name);
        }
        MakePackets(dir, names);
    }
    std::string Run(int millisecondsPerOpen, std::vector<std::string> env, const std::vector<std::string>& arguments,
                    const std::string& outputFile = "") {
        env.push_back("KELVORIN_MILLISECONDS_PER_OPEN=" + std::to_string(millisecondsPerOpen));
        env.push_back("KELVORIN_FIXED_CLOCK=2024-06-15 10:20:30");
        return RunOnTerminal(dir, {.env = env,
                                   .arguments = arguments,
                                   .preload = KELVORIN_EVENT_SHIM ":" KELVORIN_FIXED_CLOCK_SHIM,
                                   .outputFile = outputFile});
    }
    TempDir dir;
};

const std::string kProgressDrawings = "\rStamping 12 of 20\rStamping 15 of 20\rStamping 18 of 20";
const std::string kProgressErased = "\r                 \r";  // blanks over "Stamping 18 of 20"

// Drawn in place, erased at the end: the finished terminal is that of a
// fast run, whose bytes are those of a run without a progress line.
TEST_F(KelvorinProgress, ASlowRunShowsItInPlaceAndLeavesTheTerminalAsAFastRun) {
    std::string fast = Run(0, {"NO_COLOR=1"}, {});
    EXPECT_EQ(fast, "\r\n" + kBanner + "\r\n");
    std::string slow = Run(100, {"NO_COLOR=1"}, {});
    EXPECT_EQ(slow, "\r\n" + kBanner + "\r\n" + kProgressDrawings + kProgressErased);
    EXPECT_EQ(Screen(slow), Screen(fast));
    EXPECT_EQ(Run(100, {"NO_COLOR=1"}, {"-q"}), "") << "never in a quiet run";
}

// In the terminal's own colours, with the run's colour given back after
// each drawing, so that the cells the line leaves are the terminal's own.
TEST_F(KelvorinProgress, ItIsDrawnAndErasedInTheTerminalsOwnColours) {
    std::string slow = Run(100, {}, {});
    const std::string bannerEnd = "\x1b[22;92m)\r\n";
    ASSERT_NE(slow.find(bannerEnd), std::string::npos) << slow;
    std::string after = slow.substr(slow.find(bannerEnd) + bannerEnd.size());
    auto inOwnColours = [](const std::string& text) { return "\x1b[0m" + text + "\x1b[22;92m"; };
    EXPECT_EQ(after, inOwnColours("\rStamping 12 of 20") + inOwnColours("\rStamping 15 of 20") +
                         inOwnColours("\rStamping 18 of 20") + inOwnColours(kProgressErased) + "\x1b[0m");
    EXPECT_EQ(Screen(slow), Screen(Run(0, {}, {})));
}

// Verbose lines on the same terminal: the progress line is erased before
// each and drawn again after it, so that no line runs into it.
TEST_F(KelvorinProgress, VerboseLinesOnTheSameTerminalNeverRunIntoIt) {
    std::string fast = Run(0, {"NO_COLOR=1"}, {"-v"});
    std::string slow = Run(100, {"NO_COLOR=1"}, {"-v"});
    EXPECT_EQ(Screen(slow), Screen(fast));
    const std::string twelve = "\rStamping 12 of 20";
    std::string aroundTheLines =
        twelve + kProgressErased + "2024-06-15 10:09  P18.PKT\r\n" + twelve + kProgressErased + "2024-06-15 10:08  P17.PKT\r\n";
    EXPECT_NE(slow.find(aroundTheLines), std::string::npos) << slow;
    std::string lastLine = "2024-06-15 10:01  P10.PKT\r\n";
    std::string end = lastLine + "\rStamping 18 of 20" + kProgressErased;
    EXPECT_EQ(slow.substr(slow.size() - end.size()), end);

    // With the lines in a file, only the terminal has the progress line.
    std::string log = dir.path() + ".log";
    std::string terminal = Run(100, {"NO_COLOR=1"}, {"-v"}, log);
    EXPECT_EQ(terminal, kProgressDrawings + kProgressErased);
    std::string lines = ReadWhole(log);
    unlink(log.c_str());
    std::string fastLines = fast;
    fastLines.erase(std::remove(fastLines.begin(), fastLines.end(), '\r'), fastLines.end());
    EXPECT_EQ(lines, fastLines);
}

// Standard error that is no terminal never gets it.
TEST_F(KelvorinProgress, NeverInAFileOrAPipe) {
    RunResult run = RunKelvorinWith(dir, {}, "2024-06-15 10:20:30",
                                    {"LD_PRELOAD=" KELVORIN_EVENT_SHIM, "KELVORIN_MILLISECONDS_PER_OPEN=100"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "\n" + kBanner + "\n");
    EXPECT_EQ(run.err, "");
}

// The driver in a child process, for the runs that need the host's test
// controls. Gives the exit status and what went to standard output and
// standard error.
template <typename Prepare>
RunResult RunDriverInChild(const TempDir& dir, const std::vector<std::string>& options, Prepare prepare) {
    return RunInChild(dir, [&] {
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        char name[] = "kelvorin";
        std::vector<char*> arguments = {name};
        for (const std::string& option : options) arguments.push_back(const_cast<char*>(option.c_str()));
        arguments.push_back(nullptr);
        HostStart(static_cast<int>(arguments.size() - 1), arguments.data());
        if (!emulated::BeginDirectoryRun(0)) _exit(125);
        if (!TestMountDrive(dir.path().c_str(), "")) _exit(126);
        prepare();
        if (setjmp(emulated::RunEndPoint()) == 0) Kelvorin();
        _exit(HostFinish(static_cast<int16_t>(emulated::EndDirectoryRun())));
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

std::string Usage() { return "Usage: kelvorin [OPTION]... [DIRECTORY]...\n"; }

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
    const std::string lines = readOnlyKept + "2024-06-15 10:19  b.pkt\n2024-06-15 10:18  A.PKT\n";
    const std::string verbose = banner + lines;
    const std::string dryRun = verbose + "Dry run: nothing changed; 2 packet files would be stamped, 1 kept.\n";
    const std::string dryRunIn = banner + "2024-06-15 10:20  X.PKT\nDry run: nothing changed; 1 packet file would be stamped, 0 kept.\n";
    const Case cases[] = {
        {{"--help"}, 0, Usage() + "...", "", {}},
        {{"-h"}, 0, Usage() + "...", "", {}},
        {{"-n", "--help"}, 0, Usage() + "...", "", {}},
        {{"--version"}, 0, "kelvorin " KELVORIN_VERSION "\n...", "", {}},
        {{"-V"}, 0, "kelvorin " KELVORIN_VERSION "\n...", "", {}},
        {{"-x"}, 2, "", "kelvorin: invalid option -- 'x'\n" + kTryHelp, {}},
        {{"-nx"}, 2, "", "kelvorin: invalid option -- 'x'\n" + kTryHelp, {}},
        {{"--ve"},
         2,
         "",
         "kelvorin: option '--ve' is ambiguous; possibilities: '--verbose' '--version'\n" + kTryHelp,
         {}},
        {{"--dry-run=no"}, 2, "", "kelvorin: option '--dry-run' doesn't allow an argument\n" + kTryHelp, {}},
        {{"in", "-n"}, 0, dryRunIn, "", {}},
        // Every DIRECTORY is checked before any is worked on.
        {{"in", "missing"}, 2, "", "kelvorin: cannot work in 'missing': No such file or directory\n" + kTryHelp, {}},
        {{"-v", "in", "NOTES.TXT"}, 2, "", "kelvorin: cannot work in 'NOTES.TXT': Not a directory\n" + kTryHelp, {}},
        // Several: each its own run, the banner once, and with -n or -v a
        // header for each and a blank line between them, as ls writes.
        {{"in", "--", "-n"}, 0, banner, "", {"-n/Y.PKT", "in/X.PKT"}},
        {{"-q", "in", "."}, 0, "", "", {"A.PKT", "b.pkt", "in/X.PKT"}},
        {{"-v", "in", "--", "-n"},
         0,
         banner + "in:\n2024-06-15 10:20  X.PKT\n\n-n:\n2024-06-15 10:20  Y.PKT\n",
         "",
         {"-n/Y.PKT", "in/X.PKT"}},
        {{"-qn", ".", "in"},
         0,
         ".:\n" + dryRun.substr(banner.size()) + "\nin:\n" + dryRunIn.substr(banner.size()),
         "",
         {}},
        // The same directory, by whatever path, is worked on once.
        {{"-n", "in", "./in/", "in/../in"}, 0, banner + "in:\n" + dryRunIn.substr(banner.size()), "", {}},
        {{"missing"}, 2, "", "kelvorin: cannot work in 'missing': No such file or directory\n" + kTryHelp, {}},
        {{"NOTES.TXT"}, 2, "", "kelvorin: cannot work in 'NOTES.TXT': Not a directory\n" + kTryHelp, {}},
        {{"-n"}, 0, dryRun, "", {}},
        {{"--dry-run"}, 0, dryRun, "", {}},
        {{"-nv"}, 0, dryRun, "", {}},
        {{"-n", "."}, 0, dryRun, "", {}},
        {{".", "--dry"}, 0, dryRun, "", {}},
        {{}, 0, banner, "", {"A.PKT", "b.pkt"}},
        {{"-v"}, 0, verbose, "", {"A.PKT", "b.pkt"}},
        {{"--verbose", "in"}, 0, banner + "2024-06-15 10:20  X.PKT\n", "", {"in/X.PKT"}},
        {{"in", "--verb"}, 0, banner + "2024-06-15 10:20  X.PKT\n", "", {"in/X.PKT"}},
        // A quiet run writes nothing on standard output but the lines of -n
        // and -v; its errors still go to standard error.
        {{"-q"}, 0, "", "", {"A.PKT", "b.pkt"}},
        {{"--qu", "in"}, 0, "", "", {"in/X.PKT"}},
        {{"-qn"}, 0, dryRun.substr(banner.size()), "", {}},
        {{"-q", "--verbose"}, 0, lines, "", {"A.PKT", "b.pkt"}},
        {{"-q", "missing"}, 2, "", "kelvorin: cannot work in 'missing': No such file or directory\n" + kTryHelp, {}},
        {{"-qx"}, 2, "", "kelvorin: invalid option -- 'x'\n" + kTryHelp, {}},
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
// countdown that passes the first minute a DOS stamp holds. The real run
// also tells the files it could not stamp; the dry run, which stamps
// nothing, does not.
TEST_F(KelvorinRun, DryRunAndVerboseRunAgreeLineForLineAndTheLinesAreTrue) {
    MakePackets(dir, {"A.PKT", "B.PKT", "C.PKT", "D.PKT", "E.PKT"});
    ASSERT_EQ(chmod((dir / "D.PKT").c_str(), 0444), 0);
    const std::string lines =
        "1980-01-01 00:01  E.PKT\n"
        "kept              D.PKT  (read-only)\n"
        "kept              C.PKT  (year 1979 is outside 1980-2107, the years a stamp holds)\n"
        "kept              B.PKT  (year 1979 is outside 1980-2107, the years a stamp holds)\n"
        "kept              A.PKT  (year 1979 is outside 1980-2107, the years a stamp holds)\n";
    RunResult dry = RunKelvorinWith(dir, {"-n"}, "1980-01-01 00:01:10");
    EXPECT_EQ(dry.out,
              "\n" + kBanner + "\n" + lines + "Dry run: nothing changed; 1 packet file would be stamped, 4 kept.\n");
    EXPECT_EQ(dry.exitStatus, 0);
    EXPECT_EQ(dry.err, "");
    for (const char* name : {"A.PKT", "B.PKT", "C.PKT", "D.PKT", "E.PKT"})
        EXPECT_EQ(ModificationTime(dir / name).tv_sec, kOldStamp) << name;
    RunResult real = RunKelvorinWith(dir, {"-v"}, "1980-01-01 00:01:10");
    EXPECT_EQ(real.out, "\n" + kBanner + "\n" + lines);
    EXPECT_EQ(real.exitStatus, 1);
    EXPECT_EQ(std::count(real.err.begin(), real.err.end(), '\n'), 3) << real.err;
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
    EXPECT_EQ(real.out + "Dry run: nothing changed; 100 packet files would be stamped, 0 kept.\n", dry.out);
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

// Entries that a user would take for packet files but that the run does not
// treat as such: their names are no DOS names, or they are no plain files.
// Every name is shown safe: no byte of it reaches the terminal as a
// control character.
void MakeLookAlikes(const TempDir& dir) {
    MakePackets(dir, {"A.PKT", "RO.PKT"});
    ASSERT_EQ(chmod((dir / "RO.PKT").c_str(), 0444), 0);
    for (const char* name : {"LONGNAME9.PKT", "longname9.pkt", "a b.pkt", "two.dots.pkt", ".pkt", "x\x1b[31m.pkt",
                             "back\\slash.pkt", "\xc3\xa9t\xc3\xa9-long.Pkt", "NOTES.TXT", "X.PKTX", "PKT"})
        WriteFile(dir / name);
    ASSERT_EQ(symlink("A.PKT", (dir / "LINK.PKT").c_str()), 0);
    ASSERT_EQ(symlink("/etc/passwd", (dir / "OUT.PKT").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "DIR.PKT").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "FIFO.PKT").c_str(), 0644), 0);
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = dir / "SOCK.PKT";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(listener);
    // A device node needs root; as another user the case goes without it.
    if (geteuid() == 0) {
        ASSERT_EQ(mknod((dir / "NULL.PKT").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    }
}

const std::vector<std::string> kLookAlikeLines = {
    "ignored           .pkt  (not a DOS name)",
    "ignored           DIR.PKT  (directory)",
    "ignored           FIFO.PKT  (FIFO)",
    "ignored           LINK.PKT  (symbolic link)",
    "ignored           LONGNAME9.PKT  (name longer than DOS allows)",
    "ignored           OUT.PKT  (symbolic link)",
    "ignored           SOCK.PKT  (socket)",
    "ignored           \\xc3\\xa9t\\xc3\\xa9-long.Pkt  (name longer than DOS allows)",
    "ignored           a\\x20b.pkt  (not a DOS name)",
    "ignored           back\\\\slash.pkt  (not a DOS name)",
    "ignored           longname9.pkt  (name longer than DOS allows)",
    "ignored           two.dots.pkt  (not a DOS name)",
    "ignored           x\\x1b[31m.pkt  (not a DOS name)",
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A dry run and a verbose run list the look-alikes, in the directory's own
// order, after the stamp lines and before a dry run's summary; a plain run
// does not even look for them: it reads the directory as often as
// without them.
TEST_F(KelvorinRun, LookAlikesAreListedWithTheirReasonAfterTheStampLines) {
    MakeLookAlikes(dir);
    std::vector<std::string> expected = kLookAlikeLines;
    if (geteuid() == 0) expected.insert(expected.begin() + 5, "ignored           NULL.PKT  (device)");
    const std::vector<std::string> stampLines = {"kept              RO.PKT  (read-only)", "2024-06-15 10:19  A.PKT"};
    for (const char* options : {"-n", "-v", "-qn"}) {
        for (bool typesUnknown : {false, true}) {
            SCOPED_TRACE(std::string("kelvorin ") + options + (typesUnknown ? ", no entry types" : ""));
            std::vector<std::string> env = {"LD_PRELOAD=" KELVORIN_EVENT_SHIM};
            if (typesUnknown) env.push_back("KELVORIN_UNKNOWN_TYPES=1");
            RunResult run = RunKelvorinWith(dir, {options}, "2024-06-15 10:20:30", env);
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_EQ(run.err, "");
            std::vector<std::string> lines = Lines(run.out);
            if (options[1] != 'q') lines.erase(lines.begin(), lines.begin() + 2);  // the banner
            if (options[1] != 'v') {
                ASSERT_FALSE(lines.empty());
                EXPECT_EQ(lines.back(), "Dry run: nothing changed; 1 packet file would be stamped, 1 kept.");
                lines.pop_back();
            }
            ASSERT_GE(lines.size(), stampLines.size());
            EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2), stampLines);
            std::vector<std::string> ignored(lines.begin() + 2, lines.end());
            std::sort(ignored.begin(), ignored.end());
            EXPECT_EQ(ignored, expected);
        }
    }

    auto directoryReads = [](const TempDir& where, const std::vector<std::string>& options) {
        std::string counter = where.path() + ".reads";
        RunKelvorinWith(where, options, "2024-06-15 10:20:30",
                        {"LD_PRELOAD=" KELVORIN_EVENT_SHIM, "KELVORIN_COUNT_READS=" + counter});
        std::string count = ReadWhole(counter);
        unlink(counter.c_str());
        return count;
    };
    TempDir packetsAlone;
    MakePackets(packetsAlone, {"A.PKT", "RO.PKT"});
    RunResult plain = RunKelvorin(dir, "2024-06-15 10:20:30");
    EXPECT_EQ(plain.out, "\n" + kBanner + "\n");
    EXPECT_EQ(directoryReads(dir, {}), directoryReads(packetsAlone, {}));
    EXPECT_NE(directoryReads(dir, {"-v"}), directoryReads(dir, {}));
}

// In an hour that daylight saving skips, a stamp takes the instant of the
// change, and the line shows the local time of that instant: the file the
// countdown gives 02:59 is stamped, and listed, at 03:00 daylight time.
TEST_F(KelvorinRun, TheLineOfAStampInASkippedHourShowsTheTimeTheFileGot) {
    if (access("/usr/share/zoneinfo/America/New_York", R_OK) != 0) GTEST_SKIP() << "no zone data";
    MakePackets(dir, {"A.PKT", "B.PKT", "C.PKT", "D.PKT"});
    const std::string lines = "\n" + kBanner +
                              "\n2024-03-10 03:01  D.PKT\n2024-03-10 03:00  C.PKT\n"
                              "2024-03-10 03:00  B.PKT\n2024-03-10 03:00  A.PKT\n";
    RunResult dry = RunKelvorinWith(dir, {"-n"}, "2024-03-10 03:01:00", {}, "America/New_York");
    EXPECT_EQ(dry.out, lines + "Dry run: nothing changed; 4 packet files would be stamped, 0 kept.\n");
    RunResult real = RunKelvorinWith(dir, {"-v"}, "2024-03-10 03:01:00", {}, "America/New_York");
    EXPECT_EQ(real.out, lines);
    EXPECT_EQ(ModificationTime(dir / "D.PKT").tv_sec, UtcInstant(2024, 3, 10, 7, 1));
    for (const char* name : {"C.PKT", "B.PKT", "A.PKT"})
        EXPECT_EQ(ModificationTime(dir / name).tv_sec, UtcInstant(2024, 3, 10, 7, 0)) << name;
}

// A stamp that the host failed to set keeps the file's stamp; the verbose
// line and the line on standard error give the reason: the DOS status, or
// the host's own words where they say more. The run goes on with the next
// file and ends with exit status 1.
TEST(KelvorinDriver, AFailedStampIsToldWithItsReasonAndTheRunGoesOn) {
    struct Case {
        const char* label;
        void (*fault)();
        const char* reason;
    };
    const Case cases[] = {
        // Guarded operations before the stamps: get current directory, then
        // find first and three find nexts for the count and again for the
        // read; C.PKT's open, set and close; then B.PKT's open and its set.
        {"a critical error", [] { TestInjectCriticalError(kCriticalDriveNotReady, 12, 1); },
         "DOS error 21: drive not ready"},
        // C.PKT's time change, then B.PKT's.
        {"an I/O error", [] { TestFailTimeChange(EIO, 1); }, "input/output error"},
        {"a read-only file system", [] { TestFailTimeChange(EROFS, 1); }, "read-only file system"},
        {"EPERM for the owner", [] { TestFailTimeChange(EPERM, 1); }, "the file is immutable or append-only"},
    };
    for (const Case& c : cases) {
        for (const char* mode : {"", "-v"}) {
            SCOPED_TRACE(std::string(c.label) + " " + mode);
            TempDir dir;
            MakePackets(dir, {"A.PKT", "B.PKT", "C.PKT"});
            std::vector<std::string> options;
            if (mode[0] != '\0') options.push_back(mode);
            RunResult run = RunDriverInChild(dir, options, c.fault);
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(run.err, std::string("kelvorin: B.PKT: not stamped: ") + c.reason + "\n");
            if (mode[0] != '\0') {
                std::istringstream lines(run.out.substr(kBanner.size() + 2));
                std::string first, second, third;
                std::getline(lines, first);
                std::getline(lines, second);
                std::getline(lines, third);
                EXPECT_EQ(first.substr(16), "  C.PKT");
                EXPECT_EQ(second, std::string("kept              B.PKT  (") + c.reason + ")");
                EXPECT_EQ(third.substr(16), "  A.PKT");
            } else {
                EXPECT_EQ(run.out, "\n" + kBanner + "\n");
            }
            EXPECT_EQ(ModificationTime(dir / "B.PKT").tv_sec, kOldStamp);
            EXPECT_NE(ModificationTime(dir / "A.PKT").tv_sec, kOldStamp);
            EXPECT_NE(ModificationTime(dir / "C.PKT").tv_sec, kOldStamp);
        }
    }
}

// A stamp that the file system reports set but did not keep is caught when
// it is read back (the first of the run is): that file and every one after
// it, each read back now, are told as files not stamped.
TEST(KelvorinDriver, AStampTheFileSystemDroppedIsToldAsNotStamped) {
    TempDir dir;
    MakePackets(dir, {"A.PKT", "B.PKT"});
    RunResult run = RunDriverInChild(dir, {"-v"}, [] { TestDropTimeChanges(true); });
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err,
              "kelvorin: B.PKT: not stamped: the file system did not keep the time\n"
              "kelvorin: A.PKT: not stamped: the file system did not keep the time\n");
    EXPECT_EQ(run.out, "\n" + kBanner +
                           "\nkept              B.PKT  (the file system did not keep the time)\n"
                           "kept              A.PKT  (the file system did not keep the time)\n");
}

// Kernels without openat2 and without AT_EMPTY_PATH in utimensat leave
// /proc as the way to a descriptor's mount and to its file. A /proc that is
// no procfs is never read: one made to order (entries that lead to a file
// outside the directory, mount numbers that agree), an empty one and none
// at all. Each packet is then told as not stamped, the reason naming /proc,
// and nothing else is touched. Needs root for a mount namespace.
TEST(KelvorinDriver, AProcThatIsNoProcfsIsNeverTrusted) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
    struct Case {
        const char* label;
        void (*prepare)();
    };
    static std::string outside;
    const Case cases[] = {
        {"a tmpfs with made-up entries",
         [] {
             if (mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0) _exit(77);
             mkdir("/proc/self", 0755);
             mkdir("/proc/self/fd", 0755);
             mkdir("/proc/self/fdinfo", 0755);
             for (int fd = 0; fd < 100; ++fd) {
                 std::string number = std::to_string(fd);
                 if (symlink(outside.c_str(), ("/proc/self/fd/" + number).c_str()) != 0) _exit(78);
                 std::ofstream("/proc/self/fdinfo/" + number) << "pos:\t0\nflags:\t010000000\nmnt_id:\t7\n";
             }
         }},
        {"an empty tmpfs", [] {
             if (mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0) _exit(77);
         }},
        {"no /proc", [] {
             if (umount2("/proc", MNT_DETACH) != 0) _exit(77);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir, elsewhere;
        MakePackets(dir, {"A.PKT"});
        MakePackets(elsewhere, {"OUTSIDE"});
        outside = elsewhere / "OUTSIDE";
        static void (*prepare)() = nullptr;
        prepare = c.prepare;
        RunResult run = RunDriverInChild(dir, {}, [] {
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
            prepare();
            TestUseOlderKernelCalls(true);
        });
        if (run.exitStatus == 77) GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err,
                  "kelvorin: A.PKT: not stamped: this kernel needs /proc, which is missing or no procfs\n");
        EXPECT_EQ(ModificationTime(dir / "A.PKT").tv_sec, kOldStamp);
        EXPECT_EQ(ModificationTime(outside).tv_sec, kOldStamp) << "a file outside the directory";
    }
}

// A packet name reaches the terminal only as text: each byte of a control
// character (C0, DEL, C1 such as U+009B, the introducer of a control
// sequence) and of bytes that are no UTF-8 shows as \xHH, in the lines of a
// dry run and a verbose run and in the message of a file not stamped;
// other UTF-8 shows as it is. The files are stamped by their own names.
TEST(KelvorinDriver, PacketNamesAreShownAsText) {
    TempDir dir;
    const std::vector<std::string> names = {"A\xc2\x9b\x32J.PKT", "B\xff.PKT", "C\x7f.PKT", "D\xc3\xa9.PKT",
                                            "E\xe2\x82.PKT"};
    MakePackets(dir, names);
    const std::vector<std::string> shown = {"E\\xe2\\x82.PKT", "D\xc3\xa9.PKT", "C\\x7f.PKT", "B\\xff.PKT",
                                            "A\\xc2\\x9b2J.PKT"};
    for (const char* mode : {"-n", "-v"}) {
        SCOPED_TRACE(mode);
        RunResult run = RunDriverInChild(dir, {mode}, [] {
            TestFixClock(UtcInstant(2024, 6, 15, 10, 20));
            TestFailTimeChangeOf("B\xff.PKT", EIO);
        });
        std::vector<std::string> lines = Lines(run.out);
        ASSERT_GE(lines.size(), 7u) << run.out;
        for (int k = 0; k < 5; ++k) {
            std::string stamp = "2024-06-15 10:" + std::to_string(20 - k) + "  " + shown[k];
            if (mode[1] == 'v' && k == 3) stamp = "kept              " + shown[k] + "  (input/output error)";
            EXPECT_EQ(lines[2 + k], stamp);
        }
        EXPECT_EQ(run.err, mode[1] == 'v' ? "kelvorin: B\\xff.PKT: not stamped: input/output error\n" : "");
        EXPECT_EQ(run.exitStatus, mode[1] == 'v' ? 1 : 0);
    }
    EXPECT_EQ(ModificationTime(dir / names[0]).tv_sec, UtcInstant(2024, 6, 15, 10, 16));
    EXPECT_EQ(ModificationTime(dir / names[1]).tv_sec, kOldStamp);
}

// With /proc an empty tmpfs, no check is skipped: without openat2 the open
// finds the entry's mount by its file handle or by statx, so a file of the
// same file system bind-mounted on a packet's name is refused; where
// nothing can tell (no file handles and no mount from statx, a time change
// that needs /proc, a FUSE mount
// whose files may carry the DOS read-only attribute) the file is not
// stamped, and told, in a run and a dry run alike. Needs root for a mount
// namespace.
TEST(KelvorinDriver, WithoutProcfsNoCheckIsSkipped) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
    const char* kNoProc = "this kernel needs /proc, which is missing or no procfs";
    const char* kMount = "DOS error 5: access denied";
    struct statx status {};
    const bool statxTellsMounts = statx(AT_FDCWD, "/", 0, STATX_MNT_ID, &status) == 0 &&
                                  (status.stx_mask & STATX_MNT_ID) != 0 && status.stx_mnt_id != 0;
    struct Case {
        const char* label;
        void (*seams)();
        bool mountOnB;
        const char* reasonB;       // why B.PKT is not stamped
        const char* reasonOthers;  // why A.PKT and C.PKT are not, nullptr: they are stamped
    };
    const Case cases[] = {
        {"a bind mount, older opens", [] { TestUseOlderOpensOnly(true); }, true, kMount, nullptr},
        {"a bind mount, older calls", [] { TestUseOlderKernelCalls(true); }, true, kMount, kNoProc},
        // Before Linux 5.8, and under qemu-user, statx tells no mount: then
        // every file is refused.
        {"a bind mount, no file handles, statx",
         [] {
             TestUseOlderOpensOnly(true);
             TestRefuseFileHandles(true);
             TestTellMountsByStatx(true);
         },
         true, statxTellsMounts ? kMount : kNoProc, statxTellsMounts ? nullptr : kNoProc},
        {"no file handles",
         [] {
             TestUseOlderOpensOnly(true);
             TestRefuseFileHandles(true);
         },
         false, kNoProc, kNoProc},
        {"a FUSE mount, current calls", [] { TestSeeFileSystemAs(FUSE_SUPER_MAGIC, 0); }, false, kNoProc, kNoProc},
        {"a FUSE mount, older opens",
         [] {
             TestUseOlderOpensOnly(true);
             TestSeeFileSystemAs(FUSE_SUPER_MAGIC, 0);
         },
         false, kNoProc, kNoProc},
    };
    static const Case* current = nullptr;
    static std::string outside, target, directory;
    for (const Case& c : cases) {
        for (const char* mode : {"", "-n"}) {
            SCOPED_TRACE(std::string(c.label) + " " + mode);
            TempDir dir, elsewhere;
            MakePackets(dir, {"A.PKT", "B.PKT", "C.PKT"});
            MakePackets(elsewhere, {"OUTSIDE"});
            current = &c;
            outside = elsewhere / "OUTSIDE";
            target = dir / "B.PKT";
            directory = dir.path();
            std::vector<std::string> options;
            if (mode[0] != '\0') options.push_back(mode);
            RunResult run = RunDriverInChild(dir, options, [] {
                if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                    _exit(77);
                if (current->mountOnB && mount(outside.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
                    _exit(77);
                if (mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0) _exit(77);
                current->seams();
                TestFixClock(UtcInstant(2024, 6, 15, 10, 20));
                if (!TestMountDrive(directory.c_str(), "")) _exit(126);  // learns the kernel's calls again
            });
            if (run.exitStatus == 77) GTEST_SKIP() << "no private mount namespace here";
            auto told = [&](const char* name, const char* reason) {
                if (mode[0] == '\0')
                    EXPECT_NE(run.err.find(std::string("kelvorin: ") + name + ": not stamped: " + reason + "\n"),
                              std::string::npos)
                        << run.err;
                else
                    EXPECT_NE(run.out.find(std::string("kept              ") + name + "  (" + reason + ")\n"),
                              std::string::npos)
                        << run.out;
            };
            told("B.PKT", c.reasonB);
            for (const char* other : {"A.PKT", "C.PKT"}) {
                if (c.reasonOthers != nullptr) {
                    told(other, c.reasonOthers);
                    EXPECT_EQ(ModificationTime(dir / other).tv_sec, kOldStamp) << other;
                } else {
                    EXPECT_EQ(ModificationTime(dir / other).tv_sec,
                              mode[0] == '\0' ? UtcInstant(2024, 6, 15, 10, other[0] == 'C' ? 20 : 18) : kOldStamp)
                        << other;
                }
            }
            EXPECT_EQ(run.exitStatus, mode[0] == '\0' ? 1 : 0);
            EXPECT_EQ(ModificationTime(dir / "B.PKT").tv_sec, kOldStamp);
            EXPECT_EQ(ModificationTime(outside).tv_sec, kOldStamp) << "the file mounted on B.PKT";
        }
    }
}

// Files that the run may open but not stamp, on real files and mounts:
// each is told on standard error, in a plain run and a verbose one, the
// others are stamped, and the exit status is 1. A dry run opens nothing
// for writing and tells what it can (below).
TEST_F(KelvorinRun, EveryFileThatCannotBeStampedIsTold) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: another user, chattr +i and mounts";
    struct Case {
        const char* label;
        void (*prepare)(const TempDir& dir);  // B.PKT is the file that cannot be stamped
        void (*inChild)();
        const char* reason;
        const char* others;  // the lines of the other files in a verbose run
    };
    const Case cases[] = {
        {"another owner's file",
         [](const TempDir& at) {
             ASSERT_EQ(chmod(at.path().c_str(), 0777), 0);
             for (const char* name : {"A.PKT", "C.PKT"}) ASSERT_EQ(chown((at / name).c_str(), 65534, 65534), 0);
             ASSERT_EQ(chmod((at / "B.PKT").c_str(), 0666), 0);
         },
         [] { DropToNobody(); }, "not the owner", "2024-06-15 10:20  C.PKT|2024-06-15 10:18  A.PKT"},
        {"an immutable file",
         [](const TempDir& at) {
             ASSERT_EQ(system(("chattr +i " + at / "B.PKT").c_str()), 0) << "chattr on " << at.path();
         },
         nullptr, "the file is immutable or append-only", "2024-06-15 10:20  C.PKT|2024-06-15 10:18  A.PKT"},
        {"a read-only mount",
         [](const TempDir& at) {
             // A tmpfs over the directory, with the packets, then made
             // read-only; it goes when the case ends.
             ASSERT_EQ(mount("tmpfs", at.path().c_str(), "tmpfs", 0, nullptr), 0);
             MakePackets(at, {"A.PKT", "B.PKT", "C.PKT"});
             ASSERT_EQ(mount(nullptr, at.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
         },
         nullptr, "read-only file system", ""},
    };
    TempDir programDir;
    const ProgramFiles program = CopiesForEveryUser(programDir);
    for (const Case& c : cases) {
        for (const char* mode : {"", "-v"}) {
            SCOPED_TRACE(std::string(c.label) + " " + mode);
            TempDir fresh;
            MakePackets(fresh, {"A.PKT", "B.PKT", "C.PKT"});
            c.prepare(fresh);
            std::vector<std::string> arguments;
            if (mode[0] != '\0') arguments.push_back(mode);
            RunResult run = RunKelvorinWith(fresh, arguments, "2024-06-15 10:20:30", {}, "UTC", c.inChild, program);
            timespec kept = ModificationTime(fresh / "B.PKT");
            umount2(fresh.path().c_str(), MNT_DETACH);  // the read-only case's tmpfs
            if (system(("chattr -i " + fresh / "B.PKT" + " 2>/dev/null").c_str()) != 0) {
                // Only the immutable case has the attribute to take off.
            }
            EXPECT_EQ(run.exitStatus, 1);
            std::string expected = std::string("kelvorin: B.PKT: not stamped: ") + c.reason + "\n";
            if (c.others[0] == '\0')  // nothing can be stamped there
                expected = "kelvorin: C.PKT: not stamped: " + std::string(c.reason) + "\n" + expected +
                           "kelvorin: A.PKT: not stamped: " + c.reason + "\n";
            EXPECT_EQ(run.err, expected);
            EXPECT_EQ(kept.tv_sec, kOldStamp);
            if (mode[0] == '\0') {
                EXPECT_EQ(run.out, "\n" + kBanner + "\n");
                continue;
            }
            std::string lines = run.out.substr(kBanner.size() + 2);
            EXPECT_NE(lines.find(std::string("kept              B.PKT  (") + c.reason + ")\n"), std::string::npos)
                << lines;
            std::string others = c.others;
            for (size_t at = 0; !others.empty() && at != std::string::npos;) {
                size_t bar = others.find('|', at);
                std::string line = others.substr(at, bar == std::string::npos ? bar : bar - at);
                EXPECT_NE(lines.find(line + "\n"), std::string::npos) << line << " in " << lines;
                at = bar == std::string::npos ? bar : bar + 1;
            }
        }
    }
    TempDir dry;
    MakePackets(dry, {"A.PKT", "B.PKT"});
    ASSERT_EQ(chmod(dry.path().c_str(), 0777), 0);
    RunResult run = RunKelvorinWith(dry, {"-n"}, "2024-06-15 10:20:30", {}, "UTC", [] { DropToNobody(); }, program);
    EXPECT_EQ(run.exitStatus, 0) << "a dry run of another owner's files";
    EXPECT_EQ(run.err, "");
}

// A dry run keeps what the run could not stamp where that is known without
// a change: an immutable or an append-only file, and every file of a
// read-only mount (a tmpfs remounted read-only), with the run's reason,
// exit status 0 and no line on standard error.
TEST_F(KelvorinRun, ADryRunKeepsWhatTheRunCouldNotStamp) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: chattr and mounts";
    struct Case {
        const char* label;
        const char* attribute;  // for chattr on B.PKT, or nullptr for a read-only mount
        const char* reason;
    };
    const Case cases[] = {
        {"an immutable file", "i", "the file is immutable or append-only"},
        {"an append-only file", "a", "the file is immutable or append-only"},
        {"a read-only mount", nullptr, "read-only file system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir fresh;
        if (c.attribute == nullptr) {
            ASSERT_EQ(mount("tmpfs", fresh.path().c_str(), "tmpfs", 0, nullptr), 0);
        }
        MakePackets(fresh, {"A.PKT", "B.PKT", "C.PKT"});
        if (c.attribute != nullptr) {
            ASSERT_EQ(system(("chattr +" + std::string(c.attribute) + " " + fresh / "B.PKT").c_str()), 0);
        } else {
            ASSERT_EQ(mount(nullptr, fresh.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        }
        RunResult run = RunKelvorinWith(fresh, {"-n"}, "2024-06-15 10:20:30");
        if (c.attribute != nullptr) {
            EXPECT_EQ(system(("chattr -" + std::string(c.attribute) + " " + fresh / "B.PKT").c_str()), 0);
        } else {
            umount2(fresh.path().c_str(), MNT_DETACH);
        }
        std::string kept = std::string("  (") + c.reason + ")\n";
        std::string expected = "\n" + kBanner + "\n";
        if (c.attribute != nullptr)
            expected += "2024-06-15 10:20  C.PKT\nkept              B.PKT" + kept +
                        "2024-06-15 10:18  A.PKT\nDry run: nothing changed; 2 packet files would be stamped, 1 kept.\n";
        else
            expected += "kept              C.PKT" + kept + "kept              B.PKT" + kept +
                        "kept              A.PKT" + kept +
                        "Dry run: nothing changed; 0 packet files would be stamped, 3 kept.\n";
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitStatus, 0);
    }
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
    // The run ends through main, where LeakSanitizer needs descriptors of
    // its own, of which the first case leaves none.
    const std::vector<std::string> noLeakCheck = {"ASAN_OPTIONS=detect_leaks=0"};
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
    TempDir programDir;
    const ProgramFiles program = CopiesForEveryUser(programDir);
    for (const Case& c : cases) {
        if (c.mode != 0755 && geteuid() != 0) continue;  // needs root to switch users
        // The program starts in the directory as root, then runs as
        // the unprivileged user where the case asks for it.
        TempDir fresh;
        MakePackets(fresh, {"A.PKT", "B.PKT"});
        ASSERT_EQ(chmod(fresh.path().c_str(), c.mode), 0);
        for (bool quiet : {false, true}) {
            RunResult run = RunKelvorinWith(fresh, quiet ? std::vector<std::string>{"-q"} : std::vector<std::string>{},
                                            "2024-06-15 10:20:30", noLeakCheck, "UTC", c.inChild, program);
            EXPECT_EQ(run.exitStatus, 1) << c.label;
            EXPECT_EQ(run.out, quiet ? "" : "\n" + kBanner + "\n") << c.label;
            EXPECT_EQ(run.err, std::string("kelvorin: cannot read the directory: ") + c.reason + "\n") << c.label;
        }
        ASSERT_EQ(chmod(fresh.path().c_str(), 0700), 0);
        EXPECT_EQ(ModificationTime(fresh / "A.PKT").tv_sec, kOldStamp) << c.label;
        EXPECT_EQ(ModificationTime(fresh / "B.PKT").tv_sec, kOldStamp) << c.label;
    }
}

// The threads a run made, as the event shim counted them.
int ThreadsMade(const std::string& counter) {
    std::string text = ReadWhole(counter);
    unlink(counter.c_str());
    return text.empty() ? 0 : std::stoi(text);
}

// A low limit of descriptors (5 leaves the standard ones, the directory and
// one more) starves no open: the descriptors of closed files, which wait to
// be closed together, go at once when an open runs short of them. With
// workers, an open that runs out lets go of everything the workers hold,
// tries again, and half as many workers go on: 8, then 4, 2 and 1, and
// none after that.
TEST_F(KelvorinRun, ALowDescriptorLimitStampsEveryFile) {
    struct Case {
        int files;
        std::vector<std::string> arguments;
        std::vector<rlim_t> limits;
        int mostThreads;
    };
    const Case cases[] = {
        {30, {}, {5, 6, 9, 12, 17, 20}, 0},
        {300, {"-j", "8"}, {5, 6, 9, 12, 20, 40, 100}, 8 + 4 + 2 + 1},
    };
    static rlim_t limit = 0;
    for (const Case& c : cases) {
        std::vector<std::string> names = NumberedNames(c.files, 977);
        for (rlim_t tried : c.limits) {
            // qemu-user, which runs a cross-build's program, holds
            // descriptors of its own beneath the limit.
            if (Emulated() && tried < 9) continue;
            SCOPED_TRACE(std::to_string(c.files) + " files, limit " + std::to_string(tried));
            limit = tried;
            TempDir fresh;
            MakePackets(fresh, names);
            // The sanitizer's leak check at exit needs descriptors of its
            // own. A count the shim had no descriptor to write is short.
            std::string counter = fresh.path() + ".threads";
            RunResult run = RunKelvorinWith(fresh, c.arguments, "2024-06-15 10:20:30",
                                            {"LSAN_OPTIONS=detect_leaks=0", "LD_PRELOAD=" KELVORIN_EVENT_SHIM,
                                             "KELVORIN_COUNT_THREADS=" + counter},
                                            "UTC", [] {
                                                closefrom(3);
                                                rlimit descriptors{limit, limit};
                                                setrlimit(RLIMIT_NOFILE, &descriptors);
                                            });
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_EQ(run.err, "");
            EXPECT_LE(ThreadsMade(counter), c.mostThreads);
            ExpectCountdown(fresh, DescendingByUpperCasedName(names), UtcInstant(2024, 6, 15, 10, 20));
        }
    }
}

// A DIRECTORY that is there but cannot be read is a run that cannot be
// made, not a usage error: exit status 1, and nothing changes.
TEST_F(KelvorinRun, AnUnreadableDirectoryOperandIsARunThatCannotBeMade) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "locked").c_str(), 0700), 0);
    MakePackets(dir, {"locked/A.PKT"});
    TempDir programDir;
    const ProgramFiles program = CopiesForEveryUser(programDir);
    for (const char* option : {"", "-n"}) {
        SCOPED_TRACE(option);
        std::vector<std::string> arguments = {"locked"};
        if (option[0] != '\0') arguments.push_back(option);
        RunResult run = RunKelvorinWith(dir, arguments, "2024-06-15 10:20:30", {}, "UTC", [] { DropToNobody(); }, program);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "kelvorin: cannot read the directory locked: Permission denied\n");
    }
    EXPECT_EQ(ModificationTime(dir / "locked/A.PKT").tv_sec, kOldStamp);
}

// Holds an exclusive lock on a directory from another process, as another
// run would, until the end of the test or until Release.
class LockHolder {
public:
    LockHolder(const TempDir& dir, int holdMilliseconds = -1) : LockHolder(dir.path(), holdMilliseconds) {}
    LockHolder(const std::string& directory, int holdMilliseconds = -1) {
        int ready[2];
        if (pipe(ready) != 0) return;
        child_ = fork();
        if (child_ == 0) {
            int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
            if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
            if (write(ready[1], "L", 1) != 1) _exit(1);
            if (holdMilliseconds < 0) pause();
            usleep(static_cast<useconds_t>(holdMilliseconds) * 1000);
            _exit(0);
        }
        close(ready[1]);
        char locked = 0;
        EXPECT_EQ(read(ready[0], &locked, 1), 1) << "the other process took the lock";
        close(ready[0]);
    }
    ~LockHolder() {
        if (child_ <= 0) return;
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }

private:
    pid_t child_ = -1;
};

// Two runs on one directory are kept apart: a second real run waits a few
// seconds for the first, and when the first holds on, ends with exit status
// 1 having changed nothing. A dry run takes no lock and never waits.
TEST_F(KelvorinRun, ASecondRunWaitsForTheFirstOrChangesNothing) {
    MakePackets(dir, {"A.PKT", "B.PKT"});
    {
        LockHolder other(dir);
        auto started = std::chrono::steady_clock::now();
        RunResult held = RunKelvorin(dir, "2024-06-15 10:20:30");
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << "it waited";
        EXPECT_EQ(held.exitStatus, 1);
        EXPECT_EQ(held.out, "");
        EXPECT_EQ(held.err, "kelvorin: another run holds the directory .\n");
        EXPECT_EQ(ModificationTime(dir / "A.PKT").tv_sec, kOldStamp);
        EXPECT_EQ(ModificationTime(dir / "B.PKT").tv_sec, kOldStamp);

        started = std::chrono::steady_clock::now();
        RunResult dry = RunKelvorinWith(dir, {"-n"}, "2024-06-15 10:20:30");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << "a dry run waits for nothing";
        EXPECT_EQ(dry.exitStatus, 0);
        EXPECT_EQ(dry.out, "\n" + kBanner + "\n2024-06-15 10:20  B.PKT\n2024-06-15 10:19  A.PKT\n" +
                               "Dry run: nothing changed; 2 packet files would be stamped, 0 kept.\n");
    }
    LockHolder shortly(dir, 300);
    RunResult after = RunKelvorin(dir, "2024-06-15 10:20:30");
    EXPECT_EQ(after.exitStatus, 0) << after.err;
    ExpectCountdown(dir, {"B.PKT", "A.PKT"}, UtcInstant(2024, 6, 15, 10, 20));
}

// Each DIRECTORY is a run of its own: one that another run holds is told,
// and the next is still worked on; the exit status is the worst. A link to
// a directory named before is that directory, and is not worked on again.
TEST_F(KelvorinRun, SeveralDirectoriesFailAloneAndEachIsWorkedOnOnce) {
    ASSERT_EQ(mkdir((dir / "a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "b").c_str(), 0755), 0);
    ASSERT_EQ(symlink("b", (dir / "link").c_str()), 0);
    MakePackets(dir, {"a/A.PKT", "b/B.PKT", "b/C.PKT"});
    {
        LockHolder other(dir / "a");
        RunResult run = RunKelvorinWith(dir, {"-v", "a", "b", "link"}, "2024-06-15 10:20:30");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, "\n" + kBanner + "\nb:\n2024-06-15 10:20  C.PKT\n2024-06-15 10:19  B.PKT\n");
        EXPECT_EQ(run.err, "kelvorin: another run holds the directory a\n");
        EXPECT_EQ(ModificationTime(dir / "a/A.PKT").tv_sec, kOldStamp);
    }
    // Each run counts down from the minute it starts in, and a link given
    // first is the directory it names.
    RunResult run = RunKelvorinWith(dir, {"link", "a", "b"}, "2024-06-15 10:20:30");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    ExpectCountdown(dir, {"b/C.PKT", "b/B.PKT"}, UtcInstant(2024, 6, 15, 10, 20));
    EXPECT_EQ(ModificationTime(dir / "a/A.PKT").tv_sec, UtcInstant(2024, 6, 15, 10, 20));
}

// Where the directory cannot be locked at all, the run says so and goes on.
TEST_F(KelvorinRun, ADirectoryThatCannotBeLockedIsStampedWithAWord) {
    MakePackets(dir, {"A.PKT"});
    RunResult run = RunKelvorin(dir, "2024-06-15 10:20:30",
                                {"LD_PRELOAD=" KELVORIN_EVENT_SHIM, "KELVORIN_FLOCK_ERROR=" + std::to_string(ENOLCK)});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "kelvorin: cannot lock the directory .: No locks available; the run goes on without the lock\n");
    EXPECT_EQ(ModificationTime(dir / "A.PKT").tv_sec, UtcInstant(2024, 6, 15, 10, 20));
}

// The same with the calls of kernels without openat2 (and qemu-user's), whose
// checks read /proc and so need descriptors of their own.
TEST(KelvorinDriver, ALowDescriptorLimitStampsEveryFileWithTheOlderKernelCalls) {
    std::vector<std::string> names = NumberedNames(30, 977);
    static int room = 0;
    for (int tried : {4, 5, 7, 10}) {
        SCOPED_TRACE(tried);
        room = tried;
        TempDir dir;
        MakePackets(dir, names);
        RunResult run = RunDriverInChild(dir, {}, [] {
            TestUseOlderKernelCalls(true);
            int lowestFree = dup(0);
            close(lowestFree);
            rlimit descriptors{static_cast<rlim_t>(lowestFree + room), static_cast<rlim_t>(lowestFree + room)};
            setrlimit(RLIMIT_NOFILE, &descriptors);
        });
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(ModificationTime(dir / names.back()).tv_sec, ModificationTime(dir / names.front()).tv_sec + 29 * 60);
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

    // A run that cannot be made ends that directory's run alone.
    ASSERT_EQ(mkdir((dir / "next").c_str(), 0755), 0);
    MakePackets(dir, {"next/A.PKT"});
    run = RunKelvorinWith(dir, {"-v", ".", "next"}, "2024-06-15 10:20:30");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "\n" + kBanner + "\n.:\n\nnext:\n2024-06-15 10:20  A.PKT\n");
    EXPECT_EQ(run.err, "kelvorin: more than 32767 .PKT files in the directory (32768); nothing stamped\n");
    EXPECT_EQ(ModificationTime(dir / "00000000.PKT").tv_sec, kOldStamp);
    EXPECT_EQ(ModificationTime(dir / "next/A.PKT").tv_sec, UtcInstant(2024, 6, 15, 10, 20));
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

// ---------------------------------------------------------------------------
// Real file systems, mounted for the test: they need root, and FUSE ones
// /dev/fuse, and are skipped with the reason where these are missing.

bool HaveProgram(const std::string& program) {
    return system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A file system mounted on a fresh directory for the length of a test.
class TestMount {
public:
    // Why a mount of this kind cannot be made here, or "".
    static std::string Unavailable(const std::vector<std::string>& programs, bool fuse) {
        if (geteuid() != 0) return "needs root to mount";
        if (fuse && access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
        for (const std::string& program : programs)
            if (!HaveProgram(program)) return program + " is not installed (scripts/setup test)";
        return "";
    }
    // Runs the command with TARGET replaced by the mount point; false when
    // it failed.
    bool Mount(std::string command) {
        for (size_t at; (at = command.find("TARGET")) != std::string::npos;) command.replace(at, 6, target_.path());
        mounted_ = system((command + " >" + target_.path() + ".log 2>&1").c_str()) == 0;
        return mounted_;
    }
    std::string Log() const { return ReadWhole(target_.path() + ".log"); }
    ~TestMount() {
        if (mounted_) umount2(target_.path().c_str(), MNT_DETACH);
        unlink((target_.path() + ".log").c_str());
    }
    const TempDir& target() const { return target_; }

private:
    TempDir target_;
    bool mounted_ = false;
};

// bindfs, a libfuse2 file system, drops a time change that leaves the
// access time out and reports success: with both times given, every file
// takes its stamp, read back through the mount and beneath it.
TEST(RealFileSystems, BindfsKeepsEveryStamp) {
    std::string unavailable = TestMount::Unavailable({"bindfs"}, true);
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    TempDir source;
    MakePackets(source, {"A.PKT", "B.PKT", "C.PKT"});
    TestMount mount;
    ASSERT_TRUE(mount.Mount("bindfs " + source.path() + " TARGET")) << mount.Log();
    for (const char* mode : {"", "-v"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> arguments;
        if (mode[0] != '\0') arguments.push_back(mode);
        RunResult run = RunKelvorinWith(mount.target(), arguments, "2024-06-15 10:20:30");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.err, "");
        ExpectCountdown(source, {"C.PKT", "B.PKT", "A.PKT"}, UtcInstant(2024, 6, 15, 10, 20));
        ExpectCountdown(mount.target(), {"C.PKT", "B.PKT", "A.PKT"}, UtcInstant(2024, 6, 15, 10, 20));
        MakePackets(source, {"A.PKT", "B.PKT", "C.PKT"});
    }
}

// ext4 with 128-byte inodes stores no time past 2038-01-19 03:14:07 UTC: it
// clamps and reports success. With the clock in 2040 every stamp is read
// back, found clamped, told as not stamped, and the file keeps its own.
TEST(RealFileSystems, Ext4WithSmallInodesTellsEveryStampPast2038) {
    std::string unavailable = TestMount::Unavailable({"mkfs.ext4"}, false);
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    TempDir images;
    std::string image = images / "small-inodes.img";
    ASSERT_EQ(system(("truncate -s 8M " + image + " && mkfs.ext4 -q -F -I 128 " + image + " >/dev/null 2>&1").c_str()),
              0);
    TestMount mount;
    if (!mount.Mount("mount -o loop " + image + " TARGET")) GTEST_SKIP() << "no loop device: " << mount.Log();
    MakePackets(mount.target(), {"A.PKT", "B.PKT"});
    const std::string reason = "year 2040 is past what this file system stores";
    for (const char* mode : {"", "-v"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> arguments;
        if (mode[0] != '\0') arguments.push_back(mode);
        RunResult run = RunKelvorinWith(mount.target(), arguments, "2040-06-15 10:20:30");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, "kelvorin: B.PKT: not stamped: " + reason + "\nkelvorin: A.PKT: not stamped: " + reason + "\n");
        if (mode[0] != '\0') {
            EXPECT_EQ(run.out, "\n" + kBanner + "\nkept              B.PKT  (" + reason + ")\nkept              A.PKT  (" +
                                   reason + ")\n");
        }
        for (const char* name : {"A.PKT", "B.PKT"})
            EXPECT_EQ(ModificationTime(mount.target() / name).tv_sec, kOldStamp) << name << " keeps its own stamp";
    }
    RunResult before2038 = RunKelvorin(mount.target(), "2037-06-15 10:20:30");
    EXPECT_EQ(before2038.exitStatus, 0);
    ExpectCountdown(mount.target(), {"B.PKT", "A.PKT"}, UtcInstant(2037, 6, 15, 10, 20));
}

// ntfs-3g lets a file with the DOS read-only attribute be opened for
// writing and shows it with write bits: the attribute, read from the
// extended attribute ntfs-3g gives, keeps the file's stamp all the same,
// as a read-only file (silent in a plain run, "kept ... (read-only)" in a
// dry or verbose one).
TEST(RealFileSystems, NtfsReadOnlyAttributeKeepsTheStamp) {
    std::string unavailable = TestMount::Unavailable({"mkntfs", "ntfs-3g", "setfattr"}, true);
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    TempDir images;
    std::string image = images / "ntfs.img";
    ASSERT_EQ(system(("truncate -s 16M " + image + " && mkntfs -F -Q -q " + image + " >/dev/null 2>&1").c_str()), 0);
    TestMount mount;
    if (!mount.Mount("ntfs-3g " + image + " TARGET")) GTEST_SKIP() << "ntfs-3g cannot mount here: " << mount.Log();
    MakePackets(mount.target(), {"A.PKT", "RO.PKT", "Z.PKT"});
    ASSERT_EQ(system(("setfattr -n system.ntfs_attrib_be -v 0x00000021 " + mount.target() / "RO.PKT").c_str()), 0);
    ASSERT_NE(StatOf(mount.target() / "RO.PKT").st_mode & S_IWUSR, 0u) << "ntfs-3g shows write bits";
    RunResult dry = RunKelvorinWith(mount.target(), {"-n"}, "2024-06-15 10:20:30");
    EXPECT_EQ(dry.out, "\n" + kBanner + "\n2024-06-15 10:20  Z.PKT\nkept              RO.PKT  (read-only)\n" +
                           "2024-06-15 10:18  A.PKT\n" +
                           "Dry run: nothing changed; 2 packet files would be stamped, 1 kept.\n");
    RunResult run = RunKelvorin(mount.target(), "2024-06-15 10:20:30");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ModificationTime(mount.target() / "RO.PKT").tv_sec, kOldStamp);
    EXPECT_EQ(ModificationTime(mount.target() / "Z.PKT").tv_sec, UtcInstant(2024, 6, 15, 10, 20));
    EXPECT_EQ(ModificationTime(mount.target() / "A.PKT").tv_sec, UtcInstant(2024, 6, 15, 10, 18));
}

// A signal in mid-pass stops the run between files: the workers' stamps
// beyond the last line go back, one line tells how far the run came, and
// the run ends by the signal. The files with new stamps are exactly those
// of the lines, the first of the countdown, and every other file keeps
// both its times. A dry run just stops.
TEST_F(KelvorinRun, ASignalInMidPassStopsBetweenFilesAndUndoesWhatWorkersDidAhead) {
    std::vector<std::string> countdown = DescendingByUpperCasedName(NumberedNames(400, 7919));
    for (const char* jobs : {"1", "8"})
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            for (const char* mode : {"-v", "-n"}) {
                SCOPED_TRACE(std::string("-j ") + jobs + " " + mode + ", signal " + std::to_string(signal));
                TempDir fresh;
                MakePackets(fresh, countdown);
                RunResult run = RunKelvorinWith(
                    fresh, {"-j", jobs, mode}, "2024-06-15 10:20:30",
                    {"LD_PRELOAD=" KELVORIN_EVENT_SHIM, "KELVORIN_RAISE_AT_OPEN=150," + std::to_string(signal)});
                EXPECT_EQ(run.exitStatus, 128 + signal);
                std::vector<std::string> told;
                std::istringstream lines(run.out);
                for (std::string line; std::getline(lines, line);)
                    if (line.rfind("20", 0) == 0) told.push_back(line.substr(line.rfind(' ') + 1));
                size_t stamped = 0;
                for (const std::string& name : countdown) {
                    struct stat status = StatOf(fresh / name);
                    if (status.st_mtim.tv_sec != kOldStamp) ++stamped;
                    EXPECT_EQ(status.st_atim.tv_sec, kOldStamp - 3600) << name;
                }
                if (std::string(mode) == "-n") {
                    EXPECT_EQ(run.err, "");
                    EXPECT_EQ(stamped, 0u);
                    continue;
                }
                EXPECT_GT(told.size(), 0u);
                EXPECT_LT(told.size(), 400u);
                EXPECT_EQ(run.err,
                          "kelvorin: interrupted: " + std::to_string(told.size()) + " of 400 packet files stamped\n");
                EXPECT_EQ(stamped, told.size());
                EXPECT_TRUE(std::equal(told.begin(), told.end(), countdown.begin()));
                ExpectCountdown(fresh, std::vector<std::string>(countdown.begin(), countdown.begin() + told.size()),
                                UtcInstant(2024, 6, 15, 10, 20));
            }
}

// ---------------------------------------------------------------------------
// Workers ahead of the pass: a run with them and one without agree byte for
// byte and stamp for stamp, and the race-free open holds on every thread.

// What a run leaves to compare: its exit status and output, and every
// entry's state (Snapshot).
struct RunTrace {
    RunResult run;
    std::map<std::string, std::string> entries;
};

// A directory of the agreement table: it is made twice, once for each run.
// A file with more than one name takes the stamp of the name stamped last,
// as in a run without workers.
struct AgreementCase {
    const char* label;
    void (*make)(const TempDir& dir);
    std::vector<std::string> env;  // besides the clock's
    const char* zone;
    const char* clock;
    void (*inChild)();
};

// Every entry that the fixture made, links and directories too, with the
// old stamp, so that two fixtures made a moment apart are alike.
void AgeEveryEntry(const std::string& path) {
    DIR* listing = opendir(path.c_str());
    if (listing == nullptr) return;
    while (dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (entry->d_type == DT_DIR) AgeEveryEntry(path + "/" + name);
        timespec times[2] = {{kOldStamp, 0}, {kOldStamp, 0}};
        utimensat(AT_FDCWD, (path + "/" + name).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    closedir(listing);
}

// 400 packet files, enough for the workers to run far ahead of the pass.
std::vector<std::string> AgreementNames() { return NumberedNames(400, 7919); }

TEST(KelvorinParallel, RunsWithAndWithoutWorkersAgreeByteForByteAndStampForStamp) {
    const AgreementCase cases[] = {
        {"read-only files",
         [](const TempDir& at) {
             std::vector<std::string> names = AgreementNames();
             MakePackets(at, names);
             for (size_t i = 0; i < names.size(); i += 7) ASSERT_EQ(chmod((at / names[i]).c_str(), 0444), 0);
         },
         {}, "UTC", "2024-06-15 10:20:30", nullptr},
        {"a directory named X.PKT and links",
         [](const TempDir& at) {
             MakePackets(at, AgreementNames());
             ASSERT_EQ(mkdir((at / "X.PKT").c_str(), 0755), 0);
             MakePackets(at, {"X.PKT/IN.PKT", "TARGET.DAT"});
             ASSERT_EQ(symlink("TARGET.DAT", (at / "LINK.PKT").c_str()), 0);
             ASSERT_EQ(symlink("00000000.PKT", (at / "TOFIRST.PKT").c_str()), 0);
             ASSERT_EQ(link((at / "00001EEF.PKT").c_str(), (at / "HARD.PKT").c_str()), 0);
             ASSERT_EQ(mkfifo((at / "PIPE.PKT").c_str(), 0644), 0);
             AgeEveryEntry(at.path());
         },
         {}, "UTC", "2024-06-15 10:20:30", nullptr},
        {"hard-linked names, side by side in the countdown and 100 places apart",
         [](const TempDir& at) {
             MakePackets(at, AgreementNames());
             char first[16], second[16];
             for (int i = 0; i < 50; ++i) {
                 snprintf(first, sizeof first, "C%06d0.PKT", i);
                 snprintf(second, sizeof second, "C%06d1.PKT", i);
                 MakePackets(at, {first});
                 ASSERT_EQ(link((at / first).c_str(), (at / second).c_str()), 0);
                 snprintf(first, sizeof first, "A%07d.PKT", i);
                 snprintf(second, sizeof second, "B%07d.PKT", i);
                 MakePackets(at, {first});
                 ASSERT_EQ(link((at / first).c_str(), (at / second).c_str()), 0);
             }
         },
         {}, "UTC", "2024-06-15 10:20:30", nullptr},
        {"a countdown across a skipped hour",
         [](const TempDir& at) { MakePackets(at, AgreementNames()); },
         {}, "America/New_York", "2024-03-10 04:30:00", nullptr},
        {"a countdown that leaves the years a stamp holds",
         [](const TempDir& at) { MakePackets(at, AgreementNames()); },
         {}, "UTC", "1980-01-01 03:00:10", nullptr},
        {"a file that vanishes during the run",
         [](const TempDir& at) { MakePackets(at, AgreementNames()); },
         {"LD_PRELOAD=" KELVORIN_VANISH_SHIM, "KELVORIN_VANISH=000C1565.PKT"}, "UTC", "2024-06-15 10:20:30", nullptr},
        {"another owner's files",
         [](const TempDir& at) {
             std::vector<std::string> names = AgreementNames();
             MakePackets(at, names);
             ASSERT_EQ(chmod(at.path().c_str(), 0777), 0);
             for (size_t i = 0; i < names.size(); ++i)
                 if (i % 5 != 0) {
                     ASSERT_EQ(chown((at / names[i]).c_str(), 65534, 65534), 0);
                 } else {
                     ASSERT_EQ(chmod((at / names[i]).c_str(), 0666), 0);
                 }
         },
         {}, "UTC", "2024-06-15 10:20:30", [] { DropToNobody(); }},
    };
    if (access("/usr/share/zoneinfo/America/New_York", R_OK) != 0) GTEST_SKIP() << "no zone data";
    TempDir programDir;
    const ProgramFiles program = CopiesForEveryUser(programDir);
    for (const AgreementCase& c : cases) {
        if (c.inChild != nullptr && geteuid() != 0) continue;  // needs root to switch users
        for (const char* mode : {"", "-v", "-n"}) {
            SCOPED_TRACE(std::string(c.label) + " " + mode);
            RunTrace traces[2];
            for (int parallel = 0; parallel < 2; ++parallel) {
                TempDir fresh;
                c.make(fresh);
                std::vector<std::string> arguments = {"-j", parallel ? "8" : "1"};
                if (mode[0] != '\0') arguments.push_back(mode);
                std::string counter = fresh.path() + ".threads";
                // Another user may not reach the build's shim: only the other
                // cases count the threads.
                bool counts = c.env.empty() && c.inChild == nullptr;
                std::vector<std::string> env = c.env;
                if (counts) env = {"LD_PRELOAD=" KELVORIN_EVENT_SHIM, "KELVORIN_COUNT_THREADS=" + counter};
                traces[parallel].run = RunKelvorinWith(fresh, arguments, c.clock, env, c.zone, c.inChild, program);
                traces[parallel].entries = Snapshot(fresh.path());
                if (counts) {
                    EXPECT_EQ(ThreadsMade(counter), parallel ? 8 : 0);
                }
            }
            EXPECT_EQ(traces[1].run.exitStatus, traces[0].run.exitStatus);
            EXPECT_EQ(traces[1].run.out, traces[0].run.out);
            EXPECT_EQ(traces[1].run.err, traces[0].run.err);
            for (const auto& [name, state] : traces[0].entries)
                EXPECT_EQ(traces[1].entries[name], state) << name;
            EXPECT_GT(traces[0].run.out.size() + traces[0].entries.size(), 400u);
        }
    }
}

// A file system that stores no time past 2038-01-19 03:14:07 UTC, from a
// countdown that starts past it: every stamp beyond is read back, found
// clamped and told, and after it every stamp is read back, by the worker
// that set it or by the pass, as in a run without workers.
TEST(KelvorinParallel, StampsPast2038AreReadBackAndToldAsWithoutWorkers) {
    std::string results[2];
    for (int parallel = 0; parallel < 2; ++parallel) {
        TempDir dir;
        MakePackets(dir, NumberedNames(300, 7919));
        RunResult run = RunDriverInChild(dir, {"-v", "-j", parallel ? "8" : "1"}, [] {
            TestClampTimesPast(2147483647);
            TestFixClock(2147483647LL + 60 * 100);
        });
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_GE(std::count(run.err.begin(), run.err.end(), '\n'), 90) << run.err.substr(0, 400);
        std::ostringstream all;
        for (const auto& [name, state] : Snapshot(dir.path())) all << name << " " << state << "\n";
        results[parallel] = run.out + run.err + all.str();
    }
    EXPECT_EQ(results[1], results[0]);
}

// Past 2038 every stamp is read back in a plain run too, as in a verbose
// one: a file system that drops one file's stamp and reports success has
// it told as not stamped, by the pass and by workers alike, though the
// first stamp of the run was kept.
TEST(KelvorinParallel, APlainRunPast2038ReadsEveryStampBackAsAVerboseRunDoes) {
    const std::vector<std::string> names = NumberedNames(300, 7919);
    for (const char* mode : {"", "-v"}) {
        SCOPED_TRACE(std::string("mode '") + mode + "'");
        std::string results[2];
        for (int parallel = 0; parallel < 2; ++parallel) {
            TempDir dir;
            MakePackets(dir, names);
            std::vector<std::string> options = {"-j", parallel ? "8" : "1"};
            if (mode[0] != '\0') options.push_back(mode);
            static std::string dropped;
            dropped = names[100];
            RunResult run = RunDriverInChild(dir, options, [] {
                TestDropTimeChangeOf(dropped.c_str());
                TestFixClock(UtcInstant(2040, 6, 15, 10, 20));
            });
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(run.err,
                      "kelvorin: " + dropped + ": not stamped: year 2040 is past what this file system stores\n");
            EXPECT_EQ(ModificationTime(dir / dropped).tv_sec, kOldStamp);
            EXPECT_EQ(ModificationTime(dir / names[99]).tv_sec, UtcInstant(2040, 6, 15, 10, 20) - 60 * 200);
            std::ostringstream all;
            for (const auto& [name, state] : Snapshot(dir.path())) all << name << " " << state << "\n";
            results[parallel] = run.out + run.err + all.str();
        }
        EXPECT_EQ(results[1], results[0]);
    }
}

// A failure of the medium met by a worker reaches the guard of that file's
// own set call, in list order: the same line, and the same stamps.
TEST(KelvorinParallel, AFailureAWorkerMeetsIsToldInThatFilesOwnCall) {
    std::string results[2];
    for (int parallel = 0; parallel < 2; ++parallel) {
        TempDir dir;
        MakePackets(dir, NumberedNames(300, 7919));
        RunResult run = RunDriverInChild(dir, {"-v", "-j", parallel ? "8" : "1"}, [] {
            TestFailTimeChangeOf(NumberedNames(300, 7919)[100].c_str(), EIO);
            TestFixClock(UtcInstant(2024, 6, 15, 10, 20));
        });
        EXPECT_EQ(run.exitStatus, 1);
        const std::string failing = NumberedNames(300, 7919)[100];
        EXPECT_EQ(run.err, "kelvorin: " + failing + ": not stamped: input/output error\n");
        EXPECT_NE(run.out.find("kept              " + failing + "  (input/output error)\n"), std::string::npos);
        std::ostringstream all;
        for (const auto& [name, state] : Snapshot(dir.path())) all << name << " " << state << "\n";
        results[parallel] = run.out + all.str();
    }
    EXPECT_EQ(results[1], results[0]);
}

// Entries exchanged with packets while workers stamp are never stamped in
// their place: whatever each open checked is what takes the stamp, and a
// link swapped in is not followed to its target.
TEST_F(KelvorinRun, EntriesSwappedInWhileWorkersStampAreNeverStamped) {
    std::vector<std::string> names = NumberedNames(300, 7919);
    MakePackets(dir, names);
    MakePackets(dir, {"RO.PKT", "TARGET.DAT"});
    ASSERT_EQ(chmod((dir / "RO.PKT").c_str(), 0444), 0);
    ASSERT_EQ(mkdir((dir / "DIR.PKT").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "PIPE.PKT").c_str(), 0644), 0);
    ASSERT_EQ(symlink("TARGET.DAT", (dir / "LINK.PKT").c_str()), 0);
    for (const char* name : {"DIR.PKT", "PIPE.PKT"}) SetTimes(dir / name, kOldStamp, kOldStamp);
    struct stat linkBefore {};
    ASSERT_EQ(lstat((dir / "LINK.PKT").c_str(), &linkBefore), 0);
    std::map<ino_t, std::string> decoys;
    for (const char* name : {"RO.PKT", "DIR.PKT", "PIPE.PKT", "TARGET.DAT"}) decoys[StatOf(dir / name).st_ino] = name;
    decoys[linkBefore.st_ino] = "LINK.PKT";

    std::atomic<bool> stop{false};
    std::atomic<long> exchanges{0};
    std::thread swapper([&] {
        const char* swapped[] = {"RO.PKT", "DIR.PKT", "PIPE.PKT", "LINK.PKT"};
        for (unsigned turn = 0; !stop.load(); ++turn) {
            const std::string& packet = names[(turn * 37) % names.size()];
            if (renameat2(AT_FDCWD, (dir / packet).c_str(), AT_FDCWD, (dir / swapped[turn % 4]).c_str(),
                          RENAME_EXCHANGE) == 0)
                ++exchanges;
        }
    });
    for (int run = 0; run < 10; ++run)
        RunKelvorinWith(dir, {"-j", "8"}, "2024-06-15 10:20:30", {"LSAN_OPTIONS=detect_leaks=0"});
    stop = true;
    swapper.join();
    EXPECT_GT(exchanges.load(), 0);
    int stamped = 0;
    DIR* listing = opendir(dir.path().c_str());
    ASSERT_NE(listing, nullptr);
    while (dirent* entry = readdir(listing)) {
        struct stat status {};
        if (entry->d_name[0] == '.' || lstat((dir / entry->d_name).c_str(), &status) != 0) continue;
        auto decoy = decoys.find(status.st_ino);
        if (decoy == decoys.end()) {
            if (status.st_mtim.tv_sec != kOldStamp) ++stamped;
            continue;
        }
        if (decoy->second == "LINK.PKT") {
            EXPECT_EQ(status.st_mtim.tv_nsec, linkBefore.st_mtim.tv_nsec) << "the link itself";
        }
        EXPECT_EQ(status.st_mtim.tv_sec, decoy->second == "LINK.PKT" ? linkBefore.st_mtim.tv_sec : kOldStamp)
            << decoy->second << ", now called " << entry->d_name;
    }
    closedir(listing);
    EXPECT_GT(stamped, 0) << "the packets themselves are stamped";
}

// A dry run starts its workers at its first open: what they read of the
// kernel's calls and of /proc is settled before, with the older calls, a
// procfs on /proc and, for root, an empty tmpfs there. The thread
// sanitizer's build runs this to find any worker writing what another
// reads. Every file gets its line, as in a dry run without workers.
TEST(KelvorinParallel, ADryRunWithTheOlderCallsSettlesWhatItsWorkersRead) {
    std::vector<std::string> names = NumberedNames(400, 7919);
    for (bool procHidden : {false, true}) {
        SCOPED_TRACE(procHidden ? "/proc an empty tmpfs" : "/proc a procfs");
        if (procHidden && geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
        std::string results[2];
        for (int parallel = 0; parallel < 2; ++parallel) {
            TempDir dir;
            MakePackets(dir, names);
            static bool hidden = false;
            static std::string directory;
            hidden = procHidden;
            directory = dir.path();
            RunResult run = RunDriverInChild(dir, {"-n", "-j", parallel ? "8" : "1"}, [] {
                if (hidden &&
                    (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                     mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0))
                    _exit(77);
                TestUseOlderKernelCalls(true);
                TestFixClock(UtcInstant(2024, 6, 15, 10, 20));
                if (!TestMountDrive(directory.c_str(), "")) _exit(126);
            });
            if (run.exitStatus == 77) GTEST_SKIP() << "no private mount namespace here";
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_EQ(run.err, "");
            std::string summary = procHidden ? "0 packet files would be stamped, 400 kept."
                                             : "400 packet files would be stamped, 0 kept.";
            EXPECT_NE(run.out.find("Dry run: nothing changed; " + summary), std::string::npos) << run.out;
            results[parallel] = run.out;
        }
        EXPECT_EQ(results[1], results[0]);
    }
}

// A file mounted over a packet's name is not stamped through the name by a
// worker either, and the run tells it as a run without workers does. Needs
// root and a private mount namespace.
TEST(KelvorinParallel, AMountOnAPacketNameIsNotCrossedByAWorker) {
    if (geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
    for (bool olderKernel : {false, true}) {
        SCOPED_TRACE(olderKernel ? "older kernel calls" : "current kernel calls");
        std::string results[2];
        for (int parallel = 0; parallel < 2; ++parallel) {
            TempDir dir, elsewhere;
            std::vector<std::string> names = NumberedNames(200, 7919);
            MakePackets(dir, names);
            MakePackets(elsewhere, {"OUTSIDE"});
            static std::string source, target;
            static bool older = false;
            source = elsewhere / "OUTSIDE";
            target = dir / names[150];
            older = olderKernel;
            RunResult run = RunDriverInChild(dir, {"-v", "-j", parallel ? "8" : "1"}, [] {
                if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                    _exit(77);
                if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(77);
                TestUseOlderKernelCalls(older);
                TestFixClock(UtcInstant(2024, 6, 15, 10, 20));
            });
            if (run.exitStatus == 77) GTEST_SKIP() << "no private mount namespace here";
            EXPECT_EQ(ModificationTime(source).tv_sec, kOldStamp) << "the mounted file";
            EXPECT_NE(ModificationTime(dir / names[149]).tv_sec, kOldStamp);
            results[parallel] = std::to_string(run.exitStatus) + run.out + run.err;
        }
        EXPECT_EQ(results[1], results[0]);
    }
}

// On one processor the pass often waits for the workers' last files while
// they end: it takes each file as its worker left it, and never takes a
// file for one that no worker will treat while a worker still may, which
// would start the workers again and leave that worker's record and
// descriptor behind.
TEST_F(KelvorinRun, WorkersThatEndWhileThePassWaitsStartNoOthers) {
    std::vector<std::string> names = NumberedNames(400, 7919);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        TempDir fresh;
        MakePackets(fresh, names);
        std::string counter = fresh.path() + ".threads";
        RunResult run = RunKelvorinWith(fresh, {"-j", "8"}, "2024-06-15 10:20:30",
                                        {"LD_PRELOAD=" KELVORIN_EVENT_SHIM, "KELVORIN_COUNT_THREADS=" + counter}, "UTC",
                                        [] {
                                            cpu_set_t usable;
                                            CPU_ZERO(&usable);
                                            sched_getaffinity(0, sizeof usable, &usable);
                                            int first = 0;
                                            while (first < CPU_SETSIZE - 1 && !CPU_ISSET(first, &usable)) ++first;
                                            cpu_set_t one;
                                            CPU_ZERO(&one);
                                            CPU_SET(first, &one);
                                            sched_setaffinity(0, sizeof one, &one);
                                        });
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(ThreadsMade(counter), 8);
        ExpectCountdown(fresh, DescendingByUpperCasedName(names), UtcInstant(2024, 6, 15, 10, 20));
    }
}

// The threads started and the starts tried in a run of the driver in a
// child process (TestCountThreadsInto).
struct ThreadStarts {
    int started = -1;
    int tried = -1;
};

ThreadStarts ThreadStartsIn(const std::string& path) {
    ThreadStarts starts;
    std::istringstream(ReadWhole(path)) >> starts.started >> starts.tried;
    unlink(path.c_str());
    return starts;
}

// The run's own choice of workers: on a local disk as many as the
// processors it may use, at most 8, and one per 64 of its files; where
// every request waits (FUSE and the network file systems) 32 whatever the
// processors, and one per 4 files; none where that comes to fewer than
// two. Every run stamps every file.
TEST(KelvorinParallel, TheDefaultWorkersFollowTheDriveTheProcessorsAndTheFiles) {
    struct Case {
        const char* drive;
        uint32_t type;  // as the host compares it, a 32-bit word
        int processors;
        int files;
        int workers;
    };
    const Case cases[] = {
        {"ext4", EXT4_SUPER_MAGIC, 16, 1000, 8},  {"ext4", EXT4_SUPER_MAGIC, 5, 1000, 5},
        {"ext4", EXT4_SUPER_MAGIC, 1, 1000, 0},   {"ext4", EXT4_SUPER_MAGIC, 16, 127, 0},
        {"ext4", EXT4_SUPER_MAGIC, 16, 128, 2},   {"ext4", EXT4_SUPER_MAGIC, 16, 383, 5},
        {"ext4", EXT4_SUPER_MAGIC, 16, 384, 6},   {"FUSE", FUSE_SUPER_MAGIC, 1, 1000, 32},
        {"FUSE", FUSE_SUPER_MAGIC, 64, 1000, 32}, {"FUSE", FUSE_SUPER_MAGIC, 1, 7, 0},
        {"FUSE", FUSE_SUPER_MAGIC, 1, 8, 2},      {"FUSE", FUSE_SUPER_MAGIC, 2, 100, 25},
        {"NFS", NFS_SUPER_MAGIC, 2, 1000, 32},    {"SMB2", 0xFE534D42, 16, 1000, 32},
    };
    const std::vector<std::string> names = NumberedNames(1000, 977);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.drive) + ", " + std::to_string(c.processors) + " processors, " +
                     std::to_string(c.files) + " files");
        TempDir dir;
        std::vector<std::string> some(names.begin(), names.begin() + c.files);
        MakePackets(dir, some);
        static std::string counter;
        static const Case* current = nullptr;
        counter = dir.path() + ".threads";
        current = &c;
        RunResult run = RunDriverInChild(dir, {}, [] {
            setenv("TZ", "UTC", 1);
            tzset();
            TestSeeFileSystemAs(static_cast<long>(current->type), ENODATA);
            TestSeeProcessors(current->processors);
            TestCountThreadsInto(counter.c_str());
            TestFixClock(UtcInstant(2024, 6, 15, 10, 20));
        });
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(ThreadStartsIn(counter).started, c.workers);
        ExpectCountdown(dir, DescendingByUpperCasedName(some), UtcInstant(2024, 6, 15, 10, 20));
    }
}

// A thread that cannot be started lowers the workers the run allows: the
// pass goes on with those it has, and a run that started none tries no
// more, though threads could be had again a moment later.
TEST(KelvorinParallel, AThreadThatCannotBeStartedLowersTheWorkersAllowed) {
    struct Case {
        int skip;
        int failing;
        int started;
        int tried;
    };
    const Case cases[] = {{0, 1, 0, 1}, {0, 1000, 0, 1}, {3, 1, 3, 4}, {3, 1000, 3, 4}};
    const std::vector<std::string> names = NumberedNames(300, 977);
    for (const Case& c : cases) {
        SCOPED_TRACE("after " + std::to_string(c.skip) + " starts, " + std::to_string(c.failing) + " fail");
        TempDir dir;
        MakePackets(dir, names);
        static std::string counter;
        static const Case* current = nullptr;
        counter = dir.path() + ".threads";
        current = &c;
        RunResult run = RunDriverInChild(dir, {"-j", "8"}, [] {
            setenv("TZ", "UTC", 1);
            tzset();
            TestFailThreadStarts(current->skip, current->failing);
            TestCountThreadsInto(counter.c_str());
            TestFixClock(UtcInstant(2024, 6, 15, 10, 20));
        });
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.err, "");
        ThreadStarts starts = ThreadStartsIn(counter);
        EXPECT_EQ(starts.started, c.started);
        EXPECT_EQ(starts.tried, c.tried);
        ExpectCountdown(dir, DescendingByUpperCasedName(names), UtcInstant(2024, 6, 15, 10, 20));
    }
}

// When threads cannot be made the run goes on with those it has, or with
// none; -j 1 makes none, and neither does a run of a few files by its own
// choice. Every run stamps every file.
TEST_F(KelvorinRun, TheRunGoesOnWithTheThreadsItCanMake) {
    std::vector<std::string> names = NumberedNames(300, 977);
    struct Case {
        std::vector<std::string> arguments;
        const char* allowed;
        int files;
        int made;
    };
    const Case cases[] = {
        {{"-j", "8"}, "0", 300, 0}, {{"-j", "8"}, "1", 300, 1}, {{"-j", "8"}, "3", 300, 3},
        {{"-j", "1"}, "64", 300, 0}, {{}, "64", 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("threads allowed: ") + c.allowed + ", files: " + std::to_string(c.files));
        TempDir fresh;
        std::vector<std::string> some(names.begin(), names.begin() + c.files);
        MakePackets(fresh, some);
        std::string counter = fresh.path() + ".threads";
        RunResult run = RunKelvorinWith(fresh, c.arguments, "2024-06-15 10:20:30",
                                        {"LD_PRELOAD=" KELVORIN_EVENT_SHIM, std::string("KELVORIN_THREADS_ALLOWED=") + c.allowed,
                                         "KELVORIN_COUNT_THREADS=" + counter});
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(ThreadsMade(counter), c.made);
        ExpectCountdown(fresh, DescendingByUpperCasedName(some), UtcInstant(2024, 6, 15, 10, 20));
    }
}

// A low descriptor limit sizes the ring of files ahead of the pass, and the
// closing batch, to what the limit leaves: the workers keep stamping
// instead of running out and stopping.
TEST_F(KelvorinRun, UnderALowDescriptorLimitTheWorkersMakeMostStamps) {
    if (Emulated()) GTEST_SKIP() << "qemu-user holds descriptors of its own beneath the limit";
    std::vector<std::string> names = NumberedNames(3000, 7919);
    MakePackets(dir, names);
    std::string counter = dir.path() + ".stamps";
    RunResult run = RunKelvorinWith(dir, {"-j", "8"}, "2024-06-15 10:20:30",
                                    {"LSAN_OPTIONS=detect_leaks=0", "LD_PRELOAD=" KELVORIN_EVENT_SHIM,
                                     "KELVORIN_COUNT_STAMPS=" + counter},
                                    "UTC", [] {
                                        closefrom(3);
                                        rlimit descriptors{64, 64};
                                        setrlimit(RLIMIT_NOFILE, &descriptors);
                                    });
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    int onMain = -1, onWorkers = -1;
    std::istringstream(ReadWhole(counter)) >> onMain >> onWorkers;
    unlink(counter.c_str());
    EXPECT_EQ(onMain + onWorkers, 3000);
    EXPECT_GE(onWorkers, 1500) << onMain << " stamps on the main thread";
    ExpectCountdown(dir, DescendingByUpperCasedName(names), UtcInstant(2024, 6, 15, 10, 20));
}

// Workers start only once the pass has set a stamp and read it back: a
// file it could not open (read-only) gives none, so the pass stamps the
// second file itself, and the third, at whose open the workers start on
// the files after it.
TEST_F(KelvorinRun, TheFirstStampReadBackComesBeforeAnyWorker) {
    std::vector<std::string> names = NumberedNames(300, 7919);
    MakePackets(dir, names);
    ASSERT_EQ(chmod((dir / DescendingByUpperCasedName(names)[0]).c_str(), 0444), 0);
    std::string counter = dir.path() + ".stamps";
    RunResult run = RunKelvorinWith(dir, {"-j", "8"}, "2024-06-15 10:20:30",
                                    {"LD_PRELOAD=" KELVORIN_EVENT_SHIM, "KELVORIN_COUNT_STAMPS=" + counter});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(ReadWhole(counter), "2 297");
    unlink(counter.c_str());
}

// The descriptors this process holds.
int OpenDescriptors() {
    int count = 0;
    DIR* listing = opendir("/proc/self/fd");
    if (listing == nullptr) return -1;
    while (dirent* entry = readdir(listing))
        if (entry->d_name[0] != '.') ++count;
    closedir(listing);
    return count - 1;  // the listing's own
}

// The pass's open of a file that is not the plan's next abandons the plan
// while workers hold a whole ring of files ahead of it (256, at a limit of
// 1,024 descriptors): every one of them gets its old times back and lets
// go of its descriptor, the last record of the ring too.
TEST(KelvorinParallel, AnAbandonedPlanUndoesAWholeRingAndLetsGoOfEveryDescriptor) {
    TempDir dir;
    std::vector<std::string> countdown = DescendingByUpperCasedName(NumberedNames(400, 7919));
    MakePackets(dir, countdown);
    MakePackets(dir, {"OTHER.PKT"});
    static const TempDir* at = nullptr;
    static const std::vector<std::string>* names = nullptr;
    at = &dir;
    names = &countdown;
    RunResult run = RunInChild(dir, [] {
        rlimit descriptors{1024, 1024};
        if (setrlimit(RLIMIT_NOFILE, &descriptors) != 0) _exit(77);
        setenv("TZ", "UTC", 1);
        char program[] = "kelvorin", jobs[] = "-j", eight[] = "8";
        char* arguments[] = {program, jobs, eight, nullptr};
        HostStart(3, arguments);
        if (!TestMountDrive(at->path().c_str(), "")) _exit(126);
        int before = OpenDescriptors();
        NameList list{};
        uint32_t bytesFree = 0;
        if (!CreateNameList(list, 400, bytesFree)) _exit(125);
        for (int k = 0; k < 400; ++k) {
            char slot[kNameSlotSize + 1];
            snprintf(slot, sizeof slot, "%-12s", (*names)[k].c_str());
            PutNameSlot(list, k + 1, slot);
        }
        HostBeginStampingPass(list, 400, WorkingStamp{6, 15, 2024, 10, 20}, ByteString{"C:\\", 3});
        for (int k = 0; k < 2; ++k) {
            DosResult opened = DosOpenFile(("C:\\" + (*names)[k]).c_str(), 1);
            DosSetFileDateTime(opened.value, static_cast<uint16_t>((10 << 11) | ((20 - k) << 5)), (44 << 9) | (6 << 5) | 15);
            DosCloseFile(opened.value);
        }
        int ahead = 0;
        for (int wait = 0; wait < 1000 && ahead < 256; ++wait) {
            usleep(10000);
            ahead = 0;
            for (int k = 2; k < 400; ++k) ahead += ModificationTime(*at / (*names)[k]).tv_sec != kOldStamp;
        }
        DosResult other = DosOpenFile("C:\\OTHER.PKT", 1);
        DosCloseFile(other.value);
        HostEndStampingPass();
        ReleaseNameList(list);
        TestMountDrive(at->path().c_str(), "");
        printf("%d stamped ahead, descriptors %d before and %d after\n", ahead, before, OpenDescriptors());
        fflush(stdout);
        _exit(0);
    });
    if (run.exitStatus == 77) GTEST_SKIP() << "no limit of 1,024 descriptors to be had";
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    int before = 0, after = 0;
    EXPECT_EQ(sscanf(run.out.c_str(), "256 stamped ahead, descriptors %d before and %d after", &before, &after), 2)
        << run.out;
    EXPECT_EQ(after, before) << run.out;
    for (int k = 2; k < 400; ++k) EXPECT_EQ(ModificationTime(dir / countdown[k]).tv_sec, kOldStamp) << countdown[k];
    EXPECT_EQ(ModificationTime(dir / countdown[1]).tv_sec, UtcInstant(2024, 6, 15, 10, 19));
}

}  // namespace
