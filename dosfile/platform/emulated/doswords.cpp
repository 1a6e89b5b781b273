// DOS date and time words for emulating hosts.

#include "dosfile/platform/emulated/doswords.h"

namespace {

// Converts between wall-clock dates, signed seconds from 1 January 1970 and the two packed DOS
// words. The calendar part is integer arithmetic on whole days and keeps no state; the time of day
// is split off before it or added after it. Packing checks only the year, so the other fields must
// already be in range.
bool IsGregorianLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsGregorianLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1 January 1970 to a civil date, proleptic Gregorian.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    // Years run from March here, so that a leap day falls at the year's end.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero; the 399 makes it round down, so year -1 falls in era -1 as
    // year 399.
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yearOfEra = year - era * 400;
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The civil date of a count of days from 1 January 1970, proleptic
// Gregorian: the inverse of DaysFromCivil.
DosDateTime CivilFromDays(int64_t days) {
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t dayOfEra = days - era * 146097;
    // Leap days are taken out before dividing: the era's last day, 146096, becomes 145999 and
    // gives year 399, not 400.
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    return DosDateTime{year, month, day, 0, 0, 0};
}

}  // namespace

namespace emulated {

DosDateTime DateTimeOfWallClock(int64_t seconds) {
    // Rounds down, so second -1 is day -1 at 23:59:59.
    int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
    int64_t second = seconds - days * 86400;
    DosDateTime when = CivilFromDays(days);
    when.hour = static_cast<int>(second / 3600);
    when.minute = static_cast<int>(second / 60 % 60);
    when.second = static_cast<int>(second % 60);
    return when;
}

bool IsValidDosDateTime(const DosDateTime& when) {
    if (when.month < 1 || when.month > 12) return false;
    if (when.day < 1 || when.day > DaysInMonth(when.year, when.month)) return false;
    // DOS counts seconds in twos, hence 58 as the last.
    return when.hour <= 23 && when.minute <= 59 && when.second <= 58;
}

int64_t WallClockSeconds(const DosDateTime& when) {
    return DaysFromCivil(when.year, when.month, when.day) * 86400 + when.hour * 3600 + when.minute * 60 + when.second;
}

void PackDosWords(const DosDateTime& when, uint16_t& time, uint16_t& date) {
    if (when.year < 1980 || when.year > 2107) {
        time = 0;
        date = (1 << 5) | 1;
        return;
    }
    date = static_cast<uint16_t>(((when.year - 1980) << 9) | (when.month << 5) | when.day);
    // An odd second is lost: 59 is stored as 29, which stands for 58.
    time = static_cast<uint16_t>((when.hour << 11) | (when.minute << 5) | (when.second / 2));
}

}  // namespace emulated
