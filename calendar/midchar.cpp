// MidChar: one character of a byte string by its 1-based position.
#include <cstdint>

#include "calendar/calendar.h"
#include "common/types.h"

int16_t MidChar(const ByteString& text, int16_t position) {
    // Read unsigned, every negative position lies past the end. Position 0
    // names no character: it also gives -1, and nothing before the text is
    // read.
    const uint16_t place = static_cast<uint16_t>(position);
    if (place == 0 || place > text.length) {
        return -1;
    }
    return static_cast<int16_t>(static_cast<unsigned char>(text.bytes[place - 1]));
}
