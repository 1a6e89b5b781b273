// SetFileStamp on real files, through the Linux host: the host's own
// cases (links, FIFOs, zones set in the process, a user who is not the
// owner). What every host keeps is in tests/host_contract_test.cpp.

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dosfile/platform/dosops.h"
#include "dosfile/platform/emulated/localtime.h"
#include "tests/support/testing.h"
#include "dosfile/stamp.h"
#include "tests/linux/temp_dir.h"

namespace {

constexpr time_t kOldStamp = 946684800;  // 2000-01-01 00:00:00 UTC

// The descriptors this process holds.
int OpenDescriptors() {
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return -1;
    int count = 0;
    while (readdir(fds) != nullptr) ++count;
    closedir(fds);
    return count;
}

class Stamps : public ::testing::Test {
protected:
    void SetUp() override { UseZone("UTC"); }
    void TearDown() override {
        TestInjectCriticalError(0, 0, 0);
        TestUseOlderKernelCalls(false);
        UseZone("UTC");
    }
    void UseZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
        ASSERT_TRUE(TestMountDrive(dir.path().c_str(), ""));
    }
    // A file with known contents and an old stamp.
    std::string Packet(const std::string& name, mode_t mode = 0644) {
        WriteFile(dir / name, "packet " + name, mode);
        SetTimes(dir / name, kOldStamp - 3600, kOldStamp);
        return name;
    }
    int16_t Stamp(const std::string& dosPath, int16_t month, int16_t day, int16_t year, int16_t hour, int16_t minute,
                  int16_t second) {
        return SetFileStamp(ByteString{dosPath.data(), static_cast<uint16_t>(dosPath.size())}, month, day, year, hour,
                            minute, second);
    }
    TempDir dir;
};

// Whatever cannot be opened for writing as DOS would open it keeps its
// stamp, even for a privileged user, with the calls of current kernels,
// with those of kernels that lack openat2 and AT_EMPTY_PATH, and with the
// older opens where /proc is an empty tmpfs: there the open finds the
// entry's mount by its file handle, and the file takes its time by
// AT_EMPTY_PATH (without it, a file cannot be stamped there at all). The
// last needs root for a mount namespace of the test's own.
enum class Calls { Current, Older, OlderWithoutProc };

class StampsByEitherCalls : public Stamps, public ::testing::WithParamInterface<Calls> {
protected:
    void SetUp() override {
        if (GetParam() == Calls::OlderWithoutProc) {
            if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                GTEST_SKIP() << "no private mount namespace here (unshare or mount refused)";
            ASSERT_EQ(mount("tmpfs", "/proc", "tmpfs", 0, nullptr), 0);
            procHidden = true;
        }
        Stamps::SetUp();
        if (GetParam() == Calls::OlderWithoutProc)
            TestUseOlderOpensOnly(true);
        else
            TestUseOlderKernelCalls(GetParam() == Calls::Older);
    }
    void TearDown() override {
        Stamps::TearDown();
        if (procHidden) umount2("/proc", MNT_DETACH);  // the tmpfs goes, and procfs shows again
    }
    bool procHidden = false;
};

INSTANTIATE_TEST_SUITE_P(Calls, StampsByEitherCalls,
                         ::testing::Values(Calls::Current, Calls::Older, Calls::OlderWithoutProc),
                         [](const ::testing::TestParamInfo<Calls>& param) {
                             return param.param == Calls::Current ? "Current"
                                    : param.param == Calls::Older ? "Older"
                                                                  : "OlderWithoutProc";
                         });

TEST_P(StampsByEitherCalls, OnlyTheNamedWritableFileTakesTheStamp) {
    Packet("A.PKT");
    struct stat before = StatOf(dir / "A.PKT");
    ASSERT_EQ(Stamp("C:\\A.PKT", 3, 1, 2024, 10, 0, 0), 0);
    struct stat after = StatOf(dir / "A.PKT");
    EXPECT_EQ(after.st_mtim.tv_sec, UtcInstant(2024, 3, 1, 10, 0));
    EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
    EXPECT_EQ(after.st_atim.tv_nsec, before.st_atim.tv_nsec);
}

TEST_P(StampsByEitherCalls, WhatDosWouldNotOpenForWritingKeepsItsStamp) {
    Packet("RO.PKT", 0444);
    Packet("TARGET.PKT");
    ASSERT_EQ(symlink("TARGET.PKT", (dir / "LINK.PKT").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "PIPE.PKT").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir / "DIR.PKT").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "SUB").c_str(), 0755), 0);
    ASSERT_EQ(symlink(dir.path().c_str(), (dir / "SUB/UP").c_str()), 0);
    timespec linkBefore = ModificationTime(dir / "LINK.PKT");
    timespec dirBefore = ModificationTime(dir / "DIR.PKT");

    auto started = std::chrono::steady_clock::now();
    for (const char* path : {"C:\\RO.PKT", "C:\\LINK.PKT", "C:\\PIPE.PKT", "C:\\DIR.PKT", "C:\\MISSING.PKT", "",
                             "C:\\SUB\\UP\\TARGET.PKT", "C:\\..\\TARGET.PKT", "C:\\NOPE\\TARGET.PKT"})
        EXPECT_EQ(Stamp(path, 3, 1, 2024, 10, 0, 0), -1) << path;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "a FIFO must not block";

    EXPECT_EQ(ModificationTime(dir / "RO.PKT").tv_sec, kOldStamp);
    EXPECT_EQ(ModificationTime(dir / "TARGET.PKT").tv_sec, kOldStamp);
    EXPECT_EQ(ModificationTime(dir / "LINK.PKT").tv_sec, linkBefore.tv_sec);
    EXPECT_EQ(ModificationTime(dir / "DIR.PKT").tv_sec, dirBefore.tv_sec);
    EXPECT_EQ(StatOf(dir / "PIPE.PKT").st_mode & S_IFMT, static_cast<mode_t>(S_IFIFO));
}

// An entry exchanged with the packet while stamps go on is never stamped
// in its place: whatever the open checked is what takes the stamp. A link
// swapped in is not followed to its target.
TEST_P(StampsByEitherCalls, AnEntrySwappedInIsNeverStamped) {
    struct Kind {
        const char* name;
        const char* swapped;
    };
    const Kind kinds[] = {
        {"read-only file", "RO.PKT"}, {"directory", "DIR.PKT"}, {"FIFO", "PIPE.PKT"}, {"symbolic link", "LINK.PKT"}};
    Packet("TARGET.PKT");
    Packet("RO.PKT", 0444);
    ASSERT_EQ(mkdir((dir / "DIR.PKT").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "PIPE.PKT").c_str(), 0644), 0);
    ASSERT_EQ(symlink("TARGET.PKT", (dir / "LINK.PKT").c_str()), 0);
    for (const char* name : {"DIR.PKT", "PIPE.PKT"}) SetTimes(dir / name, kOldStamp, kOldStamp);
    timespec linkBefore = ModificationTime(dir / "LINK.PKT");

    for (const Kind& kind : kinds) {
        Packet("P.PKT");
        const ino_t packet = StatOf(dir / "P.PKT").st_ino;
        std::atomic<bool> stop{false};
        std::atomic<long> exchanges{0};
        std::thread swapper([&] {
            while (!stop.load()) {
                if (renameat2(AT_FDCWD, (dir / "P.PKT").c_str(), AT_FDCWD, (dir / kind.swapped).c_str(),
                              RENAME_EXCHANGE) == 0)
                    ++exchanges;
            }
        });
        // At least 2000 tries, and on until the swapper has made exchanges
        // and left the packet under its name for one of them: a swapper on
        // a busy machine may start late or go long without.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int stamped = 0;
        for (int run = 0;
             (run < 2000 || stamped == 0 || exchanges.load() == 0) && std::chrono::steady_clock::now() < deadline;
             ++run)
            if (Stamp("C:\\P.PKT", 3, 1, 2024, 10, 0, 0) == 0) ++stamped;
        stop = true;
        swapper.join();
        // Put the packet back under its own name.
        if (StatOf(dir / "P.PKT").st_ino != packet) {
            ASSERT_EQ(
                renameat2(AT_FDCWD, (dir / "P.PKT").c_str(), AT_FDCWD, (dir / kind.swapped).c_str(), RENAME_EXCHANGE),
                0);
        }
        EXPECT_GT(exchanges.load(), 0) << kind.name;
        EXPECT_GT(stamped, 0) << kind.name << ": the packet itself is stamped";
        EXPECT_EQ(ModificationTime(dir / "P.PKT").tv_sec, UtcInstant(2024, 3, 1, 10, 0)) << kind.name;
        ASSERT_EQ(unlink((dir / "P.PKT").c_str()), 0);
    }
    EXPECT_EQ(ModificationTime(dir / "RO.PKT").tv_sec, kOldStamp);
    EXPECT_EQ(ModificationTime(dir / "DIR.PKT").tv_sec, kOldStamp);
    EXPECT_EQ(ModificationTime(dir / "PIPE.PKT").tv_sec, kOldStamp);
    EXPECT_EQ(ModificationTime(dir / "TARGET.PKT").tv_sec, kOldStamp) << "a link's target";
    EXPECT_EQ(ModificationTime(dir / "LINK.PKT").tv_sec, linkBefore.tv_sec) << "the link itself";
    EXPECT_EQ(ModificationTime(dir / "LINK.PKT").tv_nsec, linkBefore.tv_nsec) << "the link itself";
}

// A file mounted over a packet's name belongs to another mount and is not
// stamped through the name. Needs root and a private mount namespace, made
// in a child so that the mount never shows outside it.
TEST_P(StampsByEitherCalls, AMountOnAPacketNameIsNotCrossed) {
    if (geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
    Packet("P.PKT");
    Packet("OUTSIDE");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0) _exit(77);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
        if (mount((dir / "OUTSIDE").c_str(), (dir / "P.PKT").c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(77);
        if (StatOf(dir / "P.PKT").st_ino != StatOf(dir / "OUTSIDE").st_ino) _exit(3);
        if (!TestMountDrive(dir.path().c_str(), "")) _exit(4);
        _exit(Stamp("C:\\P.PKT", 3, 1, 2024, 10, 0, 0) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here (unshare or mount refused)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the mounted file was stamped";
    EXPECT_EQ(ModificationTime(dir / "OUTSIDE").tv_sec, kOldStamp);
    EXPECT_EQ(ModificationTime(dir / "P.PKT").tv_sec, kOldStamp);
}

// Local time honours TZ. A local time that daylight saving repeats takes
// the earlier of its instants, one that it skips the instant of the change,
// so a countdown of local minutes never runs forward in absolute time.
// Seconds of a broken-down time counted as if it were UTC, by plain
// arithmetic: timegm itself counts leap seconds in a "right/" zone.
int64_t CivilSeconds(const tm& when) {
    int64_t year = when.tm_year + 1900, month = when.tm_mon + 1;
    if (month <= 2) --year;
    int64_t era = (year >= 0 ? year : year - 399) / 400, yearOfEra = year - era * 400;
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + when.tm_mday - 1;
    int64_t days = era * 146097 + yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear - 719468;
    return days * 86400 + when.tm_hour * 3600 + when.tm_min * 60 + when.tm_sec;
}

// What localtime_r shows at an instant, as seconds counted as if the wall
// clock were UTC; a leap second (second 60) shows as second 59.
int64_t ShownWallClock(time_t instant) {
    tm local{};
    localtime_r(&instant, &local);
    if (local.tm_sec > 59) local.tm_sec = 59;
    return CivilSeconds(local);
}

// Whether localtime_r shows exactly this wall-clock minute at second 0.
bool ShowsMinute(time_t instant, int64_t wallClock) {
    tm local{};
    localtime_r(&instant, &local);
    return local.tm_sec == 0 && CivilSeconds(local) == wallClock;
}

// The instant of a local minute in zones of every kind (whole hours, half
// and quarter hours, daylight time that is negative, two hours, half an
// hour, a few hours or a day long, a skipped day, offsets a day apart, leap
// seconds), checked against the zone's own clock: the earliest instant
// that localtime_r shows as the minute at second 0, or, for a minute that
// a change skips, the instant of that change.
TEST_F(Stamps, EveryLocalMinuteTakesTheInstantThatShowsItInEveryKindOfZone) {
    struct Zone {
        const char* tz;
        time_t from, to;  // the stretch of time examined
    };
    const time_t year2024 = UtcInstant(2024, 1, 1, 0, 0), year2025 = UtcInstant(2025, 1, 1, 0, 0);
    const Zone zones[] = {
        {"UTC", year2024, year2025},
        {"Europe/Berlin", year2024, year2025},
        {"America/New_York", year2024, year2025},
        {"Australia/Lord_Howe", year2024, year2025},
        {"Pacific/Chatham", year2024, year2025},
        {"Europe/Dublin", year2024, year2025},
        {"Africa/Casablanca", year2024, year2025},
        {"Antarctica/Troll", year2024, year2025},
        {"Pacific/Apia", UtcInstant(2011, 12, 25, 0, 0), UtcInstant(2012, 1, 5, 0, 0)},
        {"right/UTC", UtcInstant(2016, 12, 25, 0, 0), UtcInstant(2017, 1, 5, 0, 0)},
        {"right/Europe/Berlin", year2024, year2025},
        {"STD0DST,M3.2.0/2,M3.2.0/5", year2024, year2025},
        {"XXX3YYY2,M6.1.0/0,M6.1.1/0", year2024, year2025},
        {"AAA-14BBB-15,M1.1.0/0,M1.1.0/12", year2024, year2025},
        {"LOW12HIGH-12,M6.1.0/0,M6.1.0/12", year2024, year2025},
    };
    for (const Zone& zone : zones) {
        if (strchr(zone.tz, ',') == nullptr &&
            access((std::string("/usr/share/zoneinfo/") + zone.tz).c_str(), R_OK) != 0) {
            if (getenv("CI") != nullptr) ADD_FAILURE() << "no zone data for " << zone.tz;
            continue;
        }
        UseZone(zone.tz);
        // Every offset the zone takes, and the wall-clock minutes around
        // each of its changes, from the clock sampled minute by minute.
        std::set<int64_t> offsets;
        std::vector<int64_t> minutes;
        int64_t previous = ShownWallClock(zone.from - 2 * 86400) - (zone.from - 2 * 86400);
        for (time_t t = zone.from - 2 * 86400; t <= zone.to + 2 * 86400; t += 60) {
            int64_t offset = ShownWallClock(t) - t;
            offsets.insert(offset);
            if (offset != previous && t > zone.from && t < zone.to) {
                int64_t low = std::min(t - 60 + previous, t + offset), high = std::max(t - 60 + previous, t + offset);
                for (int64_t w = low / 60 * 60 - 3 * 3600; w <= high + 3 * 3600; w += 60) minutes.push_back(w);
            }
            previous = offset;
        }
        for (int64_t w = zone.from / 60 * 60; w < zone.to; w += 997 * 60) minutes.push_back(w);

        int failures = 0;
        for (int64_t wallClock : minutes) {
            int64_t got = emulated::LocalToInstant(wallClock);
            bool shown = false;
            int64_t earliest = 0;
            for (int64_t offset : offsets) {
                time_t candidate = static_cast<time_t>(wallClock - offset);
                if (!ShowsMinute(candidate, wallClock) || (shown && candidate >= earliest)) continue;
                earliest = candidate;
                shown = true;
            }
            bool right = shown ? got == earliest
                               : ShownWallClock(static_cast<time_t>(got - 1)) < wallClock &&
                                     ShownWallClock(static_cast<time_t>(got)) > wallClock;
            if (!right && ++failures <= 3)
                ADD_FAILURE() << zone.tz << ": wall clock " << wallClock << " gave " << got
                              << (shown ? ", the earliest instant showing it is " + std::to_string(earliest)
                                        : ", which is no change that skips it");
        }
        EXPECT_EQ(failures, 0) << zone.tz << ", " << minutes.size() << " minutes";
    }
}

// The cases where an earlier conversion went wrong, through a file's stamp.
TEST_F(Stamps, ShortDaylightTimeAndLeapSecondZonesStampTheRightInstant) {
    Packet("A.PKT");
    struct Case {
        const char* tz;
        int16_t month, day, hour, minute;
        time_t expected;
    };
    const Case cases[] = {
        {"STD0DST,M3.2.0/2,M3.2.0/5", 3, 10, 3, 30, UtcInstant(2024, 3, 10, 2, 30)},
        {"STD0DST,M3.2.0/2,M3.2.0/5", 3, 10, 4, 30, UtcInstant(2024, 3, 10, 3, 30)},  // repeated: the first
        {"XXX3YYY2,M6.1.0/0,M6.1.1/0", 6, 2, 12, 0, UtcInstant(2024, 6, 2, 14, 0)},
        {"right/UTC", 5, 6, 10, 0, 1714989627},
        {"right/Europe/Berlin", 5, 6, 10, 0, 1714989627 - 2 * 3600},
    };
    for (const Case& c : cases) {
        if (strchr(c.tz, ',') == nullptr && access((std::string("/usr/share/zoneinfo/") + c.tz).c_str(), R_OK) != 0)
            continue;
        UseZone(c.tz);
        ASSERT_EQ(Stamp("C:\\A.PKT", c.month, c.day, 2024, c.hour, c.minute, 0), 0);
        EXPECT_EQ(ModificationTime(dir / "A.PKT").tv_sec, c.expected) << c.tz << " " << c.hour << ":" << c.minute;
    }
}

// The host's handles run out as DOS's do, each close frees its handle, a
// closed handle is no handle, and no path, failing or not, leaves a host
// descriptor behind: those of closed handles wait for a batch to close
// together, never more than the table holds, and go when the drive goes.
TEST_F(Stamps, OpenHandlesRunOutAndClosedHandlesAreInvalid) {
    Packet("A.PKT");
    Packet("RO.PKT", 0444);
    ASSERT_EQ(mkdir((dir / "DIR.PKT").c_str(), 0755), 0);
    const int descriptors = OpenDescriptors();
    std::vector<uint16_t> handles;
    for (;;) {
        DosResult opened = DosOpenFile("C:\\A.PKT", kOpenWriteCompatible);
        if (opened.failed) {
            EXPECT_EQ(opened.value, kDosTooManyOpenFiles);
            break;
        }
        handles.push_back(opened.value);
        ASSERT_LT(handles.size(), 1000u) << "handles never run out";
    }
    EXPECT_GE(handles.size(), 8u);
    EXPECT_EQ(DosOpenFile("C:\\A.PKT", kOpenWriteCompatible).value, kDosTooManyOpenFiles) << "still full";
    // One close makes room for exactly one open.
    ASSERT_FALSE(DosCloseFile(handles.back()).failed);
    DosResult reopened = DosOpenFile("C:\\A.PKT", kOpenWriteCompatible);
    ASSERT_FALSE(reopened.failed);
    EXPECT_EQ(reopened.value, handles.back());
    EXPECT_EQ(DosOpenFile("C:\\A.PKT", kOpenWriteCompatible).value, kDosTooManyOpenFiles);
    for (uint16_t handle : handles) EXPECT_FALSE(DosCloseFile(handle).failed);
    // The host lets the descriptors of closed handles go in batches of 64.
    const int waiting = 64;
    EXPECT_LE(OpenDescriptors(), descriptors + waiting);
    for (const char* path : {"C:\\RO.PKT", "C:\\DIR.PKT", "C:\\MISSING.PKT"})
        EXPECT_TRUE(DosOpenFile(path, kOpenWriteCompatible).failed) << path;
    for (int16_t skip : {0, 1, 2}) {
        TestInjectCriticalError(kCriticalGeneralFailure, skip, 1);
        EXPECT_EQ(Stamp("C:\\A.PKT", 3, 1, 2024, 10, 0, 0), -1) << skip;
    }
    for (int i = 0; i < 100; ++i) ASSERT_EQ(Stamp("C:\\A.PKT", 3, 1, 2024, 10, 0, 0), 0) << i;
    EXPECT_LE(OpenDescriptors(), descriptors + waiting) << "descriptors pile up";
    DosResult again = DosCloseFile(handles.front());
    EXPECT_TRUE(again.failed);
    EXPECT_EQ(again.value, kDosInvalidHandle);
    EXPECT_EQ(DosSetFileDateTime(handles.front(), 0, (1 << 5) | 1).value, kDosInvalidHandle);
    EXPECT_EQ(Stamp("C:\\A.PKT", 3, 1, 2024, 10, 0, 0), 0) << "every handle was given back";
    ASSERT_TRUE(TestMountDrive(dir.path().c_str(), ""));
    EXPECT_EQ(OpenDescriptors(), descriptors) << "a descriptor leaked";
}

// Closing in a batch closes the host's own descriptors and nothing else,
// not even a descriptor of someone else's that lies between them.
TEST_F(Stamps, ClosedHandlesLetGoOnlyTheirOwnDescriptors) {
    Packet("A.PKT");
    DosResult first = DosOpenFile("C:\\A.PKT", kOpenWriteCompatible);
    int others = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(others, 0);
    DosResult second = DosOpenFile("C:\\A.PKT", kOpenWriteCompatible);
    ASSERT_FALSE(first.failed);
    ASSERT_FALSE(second.failed);
    EXPECT_FALSE(DosCloseFile(first.value).failed);
    EXPECT_FALSE(DosCloseFile(second.value).failed);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(Stamp("C:\\A.PKT", 3, 1, 2024, 10, 0, 0), 0) << i;
    ASSERT_TRUE(TestMountDrive(dir.path().c_str(), ""));
    EXPECT_NE(fcntl(others, F_GETFD), -1) << "someone else's descriptor was closed";
    close(others);
}

// Where the mode does not show the DOS read-only attribute, a FUSE mount is
// asked for it until a file answers that it has no such attribute; the
// kernel's vfat and ntfs3 show it in the mode and are never asked, nor is
// any other file system. The file system's type and the answers come from
// test controls.
TEST_F(Stamps, OnlyFuseMountsAreAskedForTheReadOnlyAttribute) {
    constexpr long kFuse = 0x65735546, kVfat = 0x4d44, kNtfs3 = 0x7366746e, kExt4 = 0xef53;
    struct Case {
        const char* label;
        long type;
        int answer;  // 0: the attribute, read-only; else the errno of each answer
        int questions;
        bool stamped;
    };
    const Case cases[] = {
        {"ntfs-3g, read-only", kFuse, 0, 3, false},
        {"FUSE without the attribute", kFuse, ENODATA, 1, true},
        {"FUSE without extended attributes", kFuse, ENOTSUP, 1, true},
        {"vfat", kVfat, 0, 0, true},
        {"ntfs3", kNtfs3, 0, 0, true},
        {"ext4", kExt4, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const char* name : {"A.PKT", "B.PKT", "C.PKT"}) Packet(name);
        TestSeeFileSystemAs(c.type, c.answer);
        ASSERT_TRUE(TestMountDrive(dir.path().c_str(), ""));
        for (const char* name : {"C:\\A.PKT", "C:\\B.PKT", "C:\\C.PKT"})
            EXPECT_EQ(Stamp(name, 3, 1, 2024, 10, 0, 0), c.stamped ? 0 : -1) << name;
        EXPECT_EQ(TestAttributeQuestions(), c.questions);
        TestSeeFileSystemAs(0, 0);
        EXPECT_EQ(ModificationTime(dir / "A.PKT").tv_sec, c.stamped ? UtcInstant(2024, 3, 1, 10, 0) : kOldStamp);
    }
}

// The host needs the owner to set a time; anyone else is refused.
TEST_F(Stamps, NotTheOwnerIsAccessDenied) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
    Packet("A.PKT", 0666);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        _exit(Stamp("C:\\A.PKT", 3, 1, 2024, 10, 0, 0) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ModificationTime(dir / "A.PKT").tv_sec, kOldStamp);
}

}  // namespace
