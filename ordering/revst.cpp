// Module REVST: reverses a name list in place by exchanging entries from
// both ends towards the middle; with an odd count the middle entry stays.
#include "ordering/ordering.h"

#include <cstdint>

void ReverseStrings(NameList& list, const int16_t& count) {
    // Count / 2 rounds towards zero, so a count below 2 exchanges nothing.
    const int16_t halfCount = static_cast<int16_t>(count / 2);
    // Read once: for all the compiler knows, the slots written could hold
    // the list's handle or the count.
    const NameList names = list;
    const int16_t last = count;
    // The running position stays within 1 to 16383; it is held in 32 bits,
    // as the sort's positions are, so that the slot addresses are stepped
    // rather than formed afresh from a 16-bit value at every exchange.
    for (int32_t p = 1; p <= halfCount; ++p) ExchangeNameSlots(names, p, last - p + 1);
}
