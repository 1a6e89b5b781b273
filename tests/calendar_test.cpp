// Day serials: both directions against a reference calendar written here
// independently, the documented treatment of input outside the valid ranges,
// and MidChar.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "calendar/calendar.h"
#include "common/types.h"

namespace {

struct Date {
    int16_t month;
    int16_t day;
    int16_t year;
};

bool operator==(const Date& a, const Date& b) { return a.month == b.month && a.day == b.day && a.year == b.year; }

void PrintTo(const Date& date, std::ostream* out) {
    *out << date.day << "/" << date.month << "/" << date.year << " (d/m/y)";
}

DaySerial ToSerial(int16_t month, int16_t day, int16_t year) {
    DaySerial serial = -123456;
    DateToSerial(month, day, year, serial);
    return serial;
}

DaySerial ToSerial(const Date& date) { return ToSerial(date.month, date.day, date.year); }

Date ToDate(DaySerial serial) {
    Date date{-7, -7, -7};  // SerialToDate must not depend on these
    SerialToDate(date.month, date.day, date.year, serial);
    return date;
}

// ---- Reference calendar: plain Gregorian arithmetic in 32 bits. ----

bool RefIsLeap(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t RefMonthLength(int32_t year, int32_t month) {
    switch (month) {
    case 2:
        return RefIsLeap(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    default:
        return 31;
    }
}

int32_t RefLeapYearsFromOneTo(int32_t year) { return year / 4 - year / 100 + year / 400; }

// Days from 1 January 1899 to the date, for years from 1899 on.
int32_t RefSerial(int32_t year, int32_t month, int32_t day) {
    int32_t serial = (year - 1899) * 365 + RefLeapYearsFromOneTo(year - 1) - RefLeapYearsFromOneTo(1898);
    for (int32_t m = 1; m < month; ++m) {
        serial += RefMonthLength(year, m);
    }
    return serial + day - 1;
}

Date RefNextDay(Date date) {
    if (date.day < RefMonthLength(date.year, date.month)) {
        ++date.day;
    } else if (date.month < 12) {
        ++date.month;
        date.day = 1;
    } else {
        date = Date{1, 1, static_cast<int16_t>(date.year + 1)};
    }
    return date;
}

const int32_t kLastSerial = RefSerial(32767, 12, 31);  // 31 December 32767
const Date kDecember1898{12, 31, 1898};
const Date kLastDate{12, 31, 32767};

// Walks every serial from first to last, checking that each one is the day
// after the one before and converts back to itself.
void ExpectConsecutiveDays(DaySerial first, Date firstDate, DaySerial last) {
    Date expected = firstDate;
    for (DaySerial serial = first; serial <= last; ++serial) {
        ASSERT_EQ(ToDate(serial), expected) << "serial " << serial;
        ASSERT_EQ(ToSerial(expected), serial);
        expected = RefNextDay(expected);
    }
}

// ---- Valid range ----

struct KnownDate {
    Date date;
    DaySerial serial;
};

TEST(DaySerials, KnownDatesConvertBothWays) {
    const KnownDate cases[] = {
        {{1, 1, 1899}, 0},      {{12, 31, 1899}, 364},   {{1, 1, 1900}, 365},         {{2, 28, 1900}, 423},
        {{3, 1, 1900}, 424},    {{12, 31, 1900}, 729},   {{1, 1, 1995}, 35063},       {{1, 1, 2000}, 36889},
        {{2, 29, 2000}, 36948}, {{12, 31, 2000}, 37254}, {{12, 31, 32767}, 11274669},
    };
    for (const KnownDate& c : cases) {
        EXPECT_EQ(ToSerial(c.date), c.serial);
        EXPECT_EQ(ToDate(c.serial), c.date);
    }
}

TEST(DaySerials, OneDayBackCrossesMonthYearAndLeapDay) {
    struct Step {
        Date from;
        Date dayBefore;
    };
    const Step cases[] = {
        {{3, 1, 1900}, {2, 28, 1900}},  {{3, 1, 2000}, {2, 29, 2000}},  {{3, 1, 2100}, {2, 28, 2100}},
        {{1, 1, 1900}, {12, 31, 1899}}, {{1, 1, 2000}, {12, 31, 1999}}, {{1, 1, 2001}, {12, 31, 2000}},
        {{1, 1, 1899}, kDecember1898},  {{5, 1, 1995}, {4, 30, 1995}},
    };
    for (const Step& c : cases) {
        EXPECT_EQ(ToDate(ToSerial(c.from) - 1), c.dayBefore);
    }
}

// Covers 1900, 2100, 2200 and 2300 (common) and 2000 and 2400 (leap by the
// 400-year rule). DateToSerial's cost grows with the year, so the walk stops
// here; later years are sampled below.
TEST(DaySerials, EveryDayFrom1899To2401FollowsTheDayBefore) {
    ExpectConsecutiveDays(0, Date{1, 1, 1899}, RefSerial(2401, 12, 31));
}

// A few dates of one year, the end of February included, against the
// reference in both directions.
void ExpectYearMatchesReference(int16_t year) {
    const int16_t februaryEnd = static_cast<int16_t>(RefMonthLength(year, 2));
    const Date dates[] = {{1, 1, year}, {2, februaryEnd, year}, {3, 1, year}, {7, 15, year}, {12, 31, year}};
    for (const Date& date : dates) {
        const int32_t serial = RefSerial(date.year, date.month, date.day);
        EXPECT_EQ(ToSerial(date), serial);
        EXPECT_EQ(ToDate(serial), date);
    }
}

TEST(DaySerials, SampledDatesUpTo32767MatchTheReference) {
    for (int32_t year = 1899; year <= 32767; year += 173) {
        ExpectYearMatchesReference(static_cast<int16_t>(year));
    }
    const int16_t leapAndLastYears[] = {2000, 2400, 10000, 32000, 32400, 32764, 32766, 32767};
    for (int16_t year : leapAndLastYears) {
        ExpectYearMatchesReference(year);
    }
}

TEST(DaySerials, LastDaysUpTo31December32767FollowTheDayBefore) {
    ASSERT_EQ(ToSerial(kLastDate), kLastSerial);
    ExpectConsecutiveDays(RefSerial(32766, 12, 1), Date{12, 1, 32766}, kLastSerial);
}

// ---- Outside the valid range ----

TEST(DaySerials, NegativeSerialsGive31December1898) {
    for (DaySerial serial : {-1, -2, -365, -366, -100000, INT32_MIN}) {
        EXPECT_EQ(ToDate(serial), kDecember1898) << "serial " << serial;
    }
}

TEST(DaySerials, SerialsPast31December32767GiveThatDate) {
    EXPECT_EQ(ToDate(kLastSerial - 1), (Date{12, 30, 32767}));
    for (DaySerial serial : {kLastSerial, kLastSerial + 1, kLastSerial + 366, INT32_MAX}) {
        EXPECT_EQ(ToDate(serial), kLastDate) << "serial " << serial;
    }
}

struct SameSerial {
    Date given;
    Date countsAs;
};

TEST(DaySerials, TwoDigitYearsAreYearsOfThe1900s) {
    const SameSerial cases[] = {
        {{1, 1, 95}, {1, 1, 1995}},     {{1, 1, 0}, {1, 1, 1900}},
        {{3, 1, 0}, {3, 1, 1900}},  // no leap day: 1900 is common, although 0 would be leap
        {{12, 31, 99}, {12, 31, 1999}}, {{3, 1, 96}, {3, 1, 1996}},
    };
    for (const SameSerial& c : cases) {
        EXPECT_EQ(ToSerial(c.given), ToSerial(c.countsAs));
    }
    EXPECT_EQ(ToSerial(1, 1, 100), 0);  // 100 is not two-digit and adds no years
}

TEST(DaySerials, OverlongAndOutOfRangeDaysCarryOn) {
    const SameSerial cases[] = {
        {{4, 31, 1995}, {5, 1, 1995}},      {{2, 29, 1900}, {3, 1, 1900}},    {{2, 30, 2000}, {3, 1, 2000}},
        {{2, 30, 1999}, {3, 2, 1999}},      {{3, 0, 1995}, {4, 1, 1995}},      // day 0 is day 32
        {{3, 0, 2000}, {4, 1, 2000}},       {{1, 33, 1995}, {1, 1, 1995}},     // only (day - 1) AND 31 counts
        {{1, -31, 1995}, {1, 1, 1995}},     {{6, 32767, 1995}, {7, 1, 1995}},  // 32766 AND 31 is 30: June 31st
        {{12, -32768, 1995}, {1, 1, 1996}},                                    // wraps to 32767 AND 31, December 32nd
    };
    for (const SameSerial& c : cases) {
        EXPECT_EQ(ToSerial(c.given), ToSerial(c.countsAs));
    }
    EXPECT_EQ(ToSerial(2, 29, 1900), 424);
    EXPECT_EQ(ToDate(ToSerial(4, 31, 1995)), (Date{5, 1, 1995}));
}

TEST(DaySerials, MonthsOutsideOneToTwelveCarryIntoTheNeighbouringYear) {
    const SameSerial cases[] = {
        {{17, 10, 1995}, {1, 10, 1995}},  // only month AND 15 counts
        {{0, 1, 2000}, {12, 1, 1999}},   {{0, 31, 1900}, {12, 31, 1899}},
        {{16, 1, 2000}, {12, 1, 1999}},  // 16 AND 15 is 0
        {{13, 1, 1999}, {1, 1, 2000}},   {{14, 29, 1999}, {2, 29, 2000}},
        {{15, 1, 1999}, {3, 1, 2000}},                                   // the leap day of 2000 counts
        {{15, 1, 2000}, {3, 1, 2001}},   {{-1, 1, 1999}, {3, 1, 2000}},  // -1 AND 15 is 15
        {{13, 1, 99}, {1, 1, 2000}},                                     // two-digit rule first, then the carry
        {{0, 1, 0}, {12, 1, 1899}},
    };
    for (const SameSerial& c : cases) {
        EXPECT_EQ(ToSerial(c.given), ToSerial(c.countsAs));
    }
    EXPECT_EQ(ToSerial(0, 1, 100), 334);  // 1 December 99, a year before 1899
    EXPECT_EQ(ToSerial(13, 1, -1), 0);    // year 65535 carries round to year 0
}

TEST(DaySerials, YearsFrom100To1898GiveTheDayOfTheirOwnYear) {
    EXPECT_EQ(ToSerial(3, 1, 1800), 59);
    EXPECT_EQ(ToSerial(3, 1, 1896), 60);
    EXPECT_EQ(ToSerial(12, 31, 1896), 365);
    EXPECT_EQ(ToSerial(12, 31, 1898), 364);
}

TEST(DaySerials, NegativeYearsCountAsYears32768To65535) {
    EXPECT_EQ(ToSerial(1, 1, -32768), kLastSerial + 1);
    EXPECT_EQ(ToSerial(3, 1, -1), RefSerial(65535, 3, 1));
    EXPECT_EQ(ToDate(ToSerial(1, 1, -32768)), kLastDate);
}

// ---- MidChar ----

TEST(MidChar, GivesTheCharacterCodeOrMinusOne) {
    const ByteString digits{"313232332323", 12};
    const ByteString empty{"", 0};
    const ByteString high{"\xFF\x80", 2};
    struct Case {
        const ByteString* text;
        int16_t position;
        int16_t code;
    };
    const Case cases[] = {
        {&digits, 1, 51},  {&digits, 2, 49},      {&digits, 12, 51},    {&digits, 13, -1},
        {&digits, -1, -1}, {&digits, -32768, -1}, {&digits, 32767, -1}, {&empty, 1, -1},
        {&high, 1, 255},   {&high, 2, 128},  // no sign extension
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MidChar(*c.text, c.position), c.code) << "position " << c.position;
    }
}

TEST(MidChar, PositionZeroGivesMinusOneAndReadsNothing) {
    const char bytes[] = "X31";
    const ByteString afterSentinel{bytes + 1, 2};  // the byte before the text is 'X'
    EXPECT_EQ(MidChar(afterSentinel, 0), -1);
    const ByteString nowhere{nullptr, 0};  // any read would fault
    EXPECT_EQ(MidChar(nowhere, 0), -1);
}

}  // namespace
