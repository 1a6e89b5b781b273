// Packing of the DOS date and time words and the stamp year rule.

#include <gtest/gtest.h>

#include "dosfile/stamp.h"

namespace {

// Checks the packed date and time words by splitting them back into fields or comparing them with
// hand-built shifts. Years pass through NormaliseStampYear before packing when given in short
// form. The year field stays an offset from 1980, so 1999 reads back as 19.
struct DateFields {
    int year, month, day;
};
DateFields FieldsOfDate(uint16_t date) { return {date >> 9, (date >> 5) & 15, date & 31}; }

TEST(StampYear, TwoDigitYearsAndYearsSince1900AreNormalised) {
    struct Case {
        int16_t given;
        uint16_t used;
    };
    // The pairs sit at the edges of the rule: 79 gains 2000, 80 gains 1900, and 1979 still gains
    // 1900 while 1980 is kept. -1 comes out as its unsigned 16-bit value.
    const Case cases[] = {{0, 2000},    {79, 2079},   {80, 1980},   {99, 1999},   {100, 2000},  {207, 2107},
                          {1979, 3879}, {1980, 1980}, {1995, 1995}, {2107, 2107}, {2108, 2108}, {-1, 65535}};
    for (Case c : cases) EXPECT_EQ(NormaliseStampYear(c.given), c.used) << c.given;
}

TEST(StampWords, PackFieldsByShiftAndOr) {
    // 31 December 1999, 23:59:00.
    DateFields date = FieldsOfDate(PackDosDate(12, 31, 1999));
    EXPECT_EQ(date.year, 19);
    EXPECT_EQ(date.month, 12);
    EXPECT_EQ(date.day, 31);
    EXPECT_EQ(PackDosTime(23, 59, 0), (23 << 11) | (59 << 5));
    DateFields june95 = FieldsOfDate(PackDosDate(6, 15, NormaliseStampYear(95)));
    EXPECT_EQ(june95.year, 15);
    EXPECT_EQ(june95.month, 6);
    EXPECT_EQ(june95.day, 15);
    // An odd second drops to the even second below it.
    EXPECT_EQ(PackDosTime(0, 0, 59) & 31, 29);
    EXPECT_EQ(PackDosTime(0, 0, 1) & 31, 0);
}

// Fields are not masked to their width: month 16 shifted by 5 is 512, the lowest year bit, and
// second 64 halves to 32, the lowest minute bit.
TEST(StampWords, OutOfRangeValuesRunIntoTheFieldAbove) {
    EXPECT_EQ(PackDosDate(1, 1, 2108), (1 << 5) | 1) << "year 2108 keeps only the low seven bits: 1980";
    EXPECT_EQ(PackDosDate(16, 1, 1980), (1 << 9) | 1) << "month 16 sets the lowest year bit";
    EXPECT_EQ(PackDosDate(2, 32, 1980), 3 << 5) << "day 32 ORs into the lowest month bit";
    EXPECT_EQ(PackDosTime(32, 0, 0), 0) << "hour 32 is shifted out of 16 bits";
    EXPECT_EQ(PackDosTime(0, 64, 0), 1 << 11) << "minute 64 reaches into the hour";
    EXPECT_EQ(PackDosTime(0, 0, 64), 1 << 5) << "second 64 reaches into the minute";
}

}  // namespace
