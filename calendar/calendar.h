// Day serials: calendar dates to days counted from 1 January 1899 and back,
// by the Gregorian rule. The stamping pass uses them to step a date back by
// one day.
#pragma once

#include <cstdint>

#include "common/types.h"

// Month, day and year (four digits, or 0 to 99 for 1900 to 1999) to the
// date's day serial.
void DateToSerial(int16_t month, int16_t day, int16_t year, DaySerial& serial);

// A day serial to month, day and full year; the serial is only read.
void SerialToDate(int16_t& month, int16_t& day, int16_t& year, const DaySerial& serial);

// The code (0 to 255) of the character at a 1-based position, or -1 when
// the position lies outside the text.
int16_t MidChar(const ByteString& text, int16_t position);
