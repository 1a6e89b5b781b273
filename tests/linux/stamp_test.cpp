// SetFileStamp on real files, through the Linux host: the host's own
// cases (links, FIFOs, zones set in the process, a user who is not the
// owner). What every host keeps is in tests/host_contract_test.cpp.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dosfile/platform/dosops.h"
#include "dosfile/platform/emulated/localtime.h"
#include "tests/support/testing.h"
#include "dosfile/stamp.h"
#include "tests/linux/temp_dir.h"

namespace {

constexpr time_t kOldStamp = 946684800;  // 2000-01-01 00:00:00 UTC

class Stamps : public ::testing::Test {
protected:
    void SetUp() override { UseZone("UTC"); }
    void TearDown() override {
        TestInjectCriticalError(0, 0, 0);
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

// Links and FIFOs are no files DOS would open for writing: each keeps its
// stamp, even for a privileged user, and a FIFO does not block the open.
TEST_F(Stamps, LinksAndFifosKeepTheirStamps) {
    Packet("TARGET.PKT");
    ASSERT_EQ(symlink("TARGET.PKT", (dir / "LINK.PKT").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "PIPE.PKT").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir / "SUB").c_str(), 0755), 0);
    ASSERT_EQ(symlink(dir.path().c_str(), (dir / "SUB/UP").c_str()), 0);
    timespec linkBefore = ModificationTime(dir / "LINK.PKT");

    auto started = std::chrono::steady_clock::now();
    for (const char* path : {"C:\\LINK.PKT", "C:\\PIPE.PKT", "C:\\SUB\\UP\\TARGET.PKT"})
        EXPECT_EQ(Stamp(path, 3, 1, 2024, 10, 0, 0), -1) << path;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "a FIFO must not block";

    EXPECT_EQ(ModificationTime(dir / "TARGET.PKT").tv_sec, kOldStamp);
    EXPECT_EQ(ModificationTime(dir / "LINK.PKT").tv_sec, linkBefore.tv_sec);
    EXPECT_EQ(StatOf(dir / "PIPE.PKT").st_mode & S_IFMT, static_cast<mode_t>(S_IFIFO));
}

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
