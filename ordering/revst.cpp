// Module REVST: reverses a name list in place by exchanging entries from
// both ends towards the middle; with an odd count the middle entry stays.
#include "ordering/ordering.h"

#include <cstdint>

void ReverseStrings(NameList& list, const int16_t& count) {
    // Count / 2 rounds towards zero, so a count below 2 exchanges nothing.
    const int16_t halfCount = static_cast<int16_t>(count / 2);
    for (int16_t p = 1; p <= halfCount; ++p) {
        ByteString& front = list.entries[p - 1];
        ByteString& back = list.entries[count - p];
        const ByteString held = front;
        front = back;
        back = held;
    }
}
