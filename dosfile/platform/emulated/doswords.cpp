// DOS date and time words for emulating hosts.

#include "dosfile/platform/emulated/doswords.h"

namespace {

bool IsGregorianLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsGregorianLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1 January 1970 to a civil date, proleptic Gregorian.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yearOfEra = year - era * 400;
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

}  // namespace

namespace emulated {

bool IsValidDosDateTime(const DosDateTime& when) {
    if (when.month < 1 || when.month > 12) return false;
    if (when.day < 1 || when.day > DaysInMonth(when.year, when.month)) return false;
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
    time = static_cast<uint16_t>((when.hour << 11) | (when.minute << 5) | (when.second / 2));
}

}  // namespace emulated
