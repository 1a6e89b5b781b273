// DATER2A: a day serial back to month, day and full year. Whole years are
// taken off from 1899 on, then whole months, each month's length read from a
// string of digits.
#include <cstdint>

#include "calendar/calendar.h"
#include "common/types.h"

// One digit per month, January first; a month's length is the digit's
// character code minus 20 ('3' is 31, '2' 30, '1' 29, '0' 28). The two
// strings differ only in February.
static constexpr char kLeapMonthLengths[] = "313232332323";
static constexpr char kCommonMonthLengths[] = "303232332323";
static constexpr int16_t kMonthLengthBias = 20;

static constexpr int16_t kFirstSerialYear = 1899;
static constexpr int16_t kLastYear = 32767;

static constexpr int32_t LeapYearsFromOneTo(int32_t year) { return year / 4 - year / 100 + year / 400; }

// Serial of 31 December 32767, the last date whose year the signed 16-bit
// year field holds.
static constexpr DaySerial kLastSerial = (kLastYear - kFirstSerialYear + 1) * 365 + LeapYearsFromOneTo(kLastYear) -
                                         LeapYearsFromOneTo(kFirstSerialYear - 1) - 1;

// Gregorian rule on the signed year; remainders take the dividend's sign.
static bool YearIsLeap(int16_t year) { return (year % 4 == 0 && year % 100 > 0) || year % 400 == 0; }

static int16_t MonthLength(const ByteString& lengths, int16_t month) {
    return static_cast<int16_t>(MidChar(lengths, month) - kMonthLengthBias);
}

static void SetLastDayOfYear(int16_t& month, int16_t& day, int16_t& year, int16_t ofYear) {
    month = 12;
    day = 31;
    year = ofYear;
}

void SerialToDate(int16_t& month, int16_t& day, int16_t& year, const DaySerial& serial) {
    int32_t remaining = serial;

    // A later serial would need a year past 32767: give the last date the
    // year field can hold.
    if (remaining > kLastSerial) {
        SetLastDayOfYear(month, day, year, kLastYear);
        return;
    }

    // The threshold is 365 in every year; the year passed over decides
    // whether 365 or 366 days come off.
    int16_t y = kFirstSerialYear;
    while (remaining >= 365) {
        remaining -= YearIsLeap(y) ? 366 : 365;
        y = static_cast<int16_t>(y + 1);
    }

    // Below 0 only when 366 came off exactly 365: the serial was the last day
    // of that leap year. Every negative serial also ends here, in 1898.
    if (remaining < 0) {
        SetLastDayOfYear(month, day, year, static_cast<int16_t>(y - 1));
        return;
    }

    remaining += 1;  // now the 1-based day of the year
    const ByteString lengths = YearIsLeap(y) ? ByteString{kLeapMonthLengths, 12} : ByteString{kCommonMonthLengths, 12};
    int16_t m = 1;
    int16_t length = MonthLength(lengths, m);
    while (length < remaining) {
        remaining -= length;
        m = static_cast<int16_t>(m + 1);
        length = MonthLength(lengths, m);
    }

    month = m;
    day = static_cast<int16_t>(remaining);
    year = y;
}
