// A host name in the report's safe form (see ui::ReportIgnored), written a
// piece at a time: a host name may be far longer than a line. Always put
// in place, so that the DOS program, which shows names in one place only,
// spends no call on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dosfile/platform/host.h"

namespace ui {

[[gnu::always_inline]] inline void WriteShownName(const char* name, size_t length) {
    static const char kHexDigits[] = "0123456789abcdef";
    char piece[64];
    uint16_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '\\') {
            piece[used++] = '\\';
            piece[used++] = '\\';
        } else if (c > ' ' && c < 0x7F) {
            piece[used++] = static_cast<char>(c);
        } else {
            piece[used++] = '\\';
            piece[used++] = 'x';
            piece[used++] = kHexDigits[c >> 4];
            piece[used++] = kHexDigits[c & 15];
        }
        if (used > sizeof piece - 4) {
            ConsoleWrite(piece, used);
            used = 0;
        }
    }
    ConsoleWrite(piece, used);
}

}  // namespace ui
