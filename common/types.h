// Types shared by the driver, the calendar, the ordering routines and the
// file services. Plain data only: the same header builds for every host,
// the freestanding 16-bit one included, so nothing here needs a runtime.
#pragma once

#include <cstdint>

// A byte string in the DOS character set: its bytes and its length, with no
// terminator. The bytes belong to whoever made the string.
struct ByteString {
    const char* bytes;
    uint16_t length;
};

// Days counted from 1 January 1899 (serial 0).
using DaySerial = int32_t;

// Outcome of a listing service: 0 for success, otherwise the DOS error code
// of the call that failed; 19 to 31 stand for a captured critical error.
using DosStatus = int16_t;

// One directory entry's name, left-aligned and padded with blanks, with no
// terminator; n slots are 12 * n consecutive bytes.
inline constexpr uint16_t kNameSlotSize = 12;

// The length of the name a slot holds: the slot without its trailing
// blanks. Only blanks go; any other byte, a NUL included, stays.
inline uint16_t NameLength(const char* slot) {
    uint16_t length = kNameSlotSize;
    while (length > 0 && slot[length - 1] == ' ') --length;
    return length;
}

// The stamp that the next packet file receives; every stamp has second 0.
struct WorkingStamp {
    int16_t month;   // 1-12
    int16_t day;     // 1-31
    int16_t year;    // four digits
    int16_t hour;    // 0-23
    int16_t minute;  // 0-59
};
