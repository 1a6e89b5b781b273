// DateToSerial: a calendar date to its day serial, the number of days since
// 1 January 1899. The day's place in its year comes from a table of month
// starts; the whole years from 1899 up to the date's year are added one by one.
#include <cstdint>

#include "calendar/calendar.h"
#include "common/types.h"

// Days before the first of each month in a common year, January first.
static constexpr uint16_t kMonthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Serial 0 is 1 January of this year.
static constexpr uint16_t kFirstSerialYear = 1899;

// Gregorian leap-year test on the year read as unsigned: 1 for a leap year,
// else 0.
static int16_t IsLeapYear(uint16_t year) {
    if (year % 400 == 0) {
        return 1;
    }
    if (year % 4 != 0) {
        return 0;
    }
    if (year % 100 != 0) {
        return 1;
    }
    return 0;
}

// Years below 100 (compared unsigned) are two-digit years of the 1900s.
static uint16_t FullYear(uint16_t year) {
    if (year < 100) {
        return static_cast<uint16_t>(year + 1900);
    }
    return year;
}

// A month outside 1 to 12 carries into the neighbouring year, the way an
// overlong day carries into the next month: month 0 is December of the year
// before, 13 to 15 are January to March of the year after. This keeps the
// month-start table inside its twelve entries. The year wraps as unsigned.
static void CarryMonthIntoYear(uint16_t& month, uint16_t& year) {
    if (month == 0) {
        month = 12;
        year = static_cast<uint16_t>(year - 1);
    } else if (month > 12) {
        month = static_cast<uint16_t>(month - 12);
        year = static_cast<uint16_t>(year + 1);
    }
}

// Only the low five bits of day - 1 count, so day 0 is day 32 and day 33 is
// day 1; the day is not checked against the month's length.
static uint16_t DaysBeforeDayInMonth(int16_t day) {
    return static_cast<uint16_t>(static_cast<uint16_t>(static_cast<uint16_t>(day) - 1u) & 31u);
}

// Days in the whole years from 1899 up to, not including, the given year;
// none for a year of 1899 or less.
static int32_t DaysInYearsBefore(uint16_t year) {
    int32_t days = 0;
    uint16_t counted = year;
    while (counted > kFirstSerialYear) {
        counted = static_cast<uint16_t>(counted - 1);
        days += 365 + IsLeapYear(counted);
    }
    return days;
}

void DateToSerial(int16_t month, int16_t day, int16_t year, DaySerial& serial) {
    // Only the low four bits of the month count.
    uint16_t m = static_cast<uint16_t>(static_cast<uint16_t>(month) & 15u);
    uint16_t y = FullYear(static_cast<uint16_t>(year));
    CarryMonthIntoYear(m, y);

    uint16_t dayOfYear = kMonthStart[m - 1];
    dayOfYear = static_cast<uint16_t>(dayOfYear + DaysBeforeDayInMonth(day));
    if (IsLeapYear(y) == 1 && m > 2) {
        dayOfYear = static_cast<uint16_t>(dayOfYear + 1);
    }

    serial = static_cast<DaySerial>(dayOfYear) + DaysInYearsBefore(y);
}
