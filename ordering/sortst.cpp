// Module SORTST: a non-recursive quicksort of a name list.
//
// Ranges that still have to be sorted wait on a fixed stack of 16 entries.
// Each pass partitions around a copy of the middle entry; afterwards the
// shorter part is continued and the longer one waits. The continued part
// therefore holds at most half of its range, so the stack never holds more
// than max(1, floor(log2(count))) entries: at most 14 for count 32767.
//
// Positions and the sum low + high are formed in 32 bits: during a sort
// they run from 0 to count + 1 and the sum reaches 2 * count - 1, which
// overflows 16 bits for counts above 16384.
#include "ordering/ordering.h"
#include "ordering/sortst_tracked.h"

#include <cstdint>

#include "dosfile/platform/host.h"

namespace {

constexpr int16_t kRangeStackSize = 16;

// One waiting range. A pushed part always has at least two positions
// within 1 to count, so both bounds fit 16 bits.
struct WaitingRange {
    int16_t low;
    int16_t high;
};

struct RangeStack {
    WaitingRange entries[kRangeStackSize];  // entries[d - 1] is entry d
    int16_t depth;
};

void PushRange(RangeStack& stack, int32_t low, int32_t high) {
    stack.depth = static_cast<int16_t>(stack.depth + 1);
    stack.entries[stack.depth - 1].low = static_cast<int16_t>(low);
    stack.entries[stack.depth - 1].high = static_cast<int16_t>(high);
}

void PopRange(RangeStack& stack, int32_t& low, int32_t& high) {
    low = stack.entries[stack.depth - 1].low;
    high = stack.entries[stack.depth - 1].high;
    stack.depth = static_cast<int16_t>(stack.depth - 1);
}

// The sort key's byte: with case flag 0 only "a" to "z" become upper case;
// every other byte, those from 80h up included, stays as it is.
uint8_t KeyByte(char stored, int16_t caseFlag) {
    const uint8_t byte = static_cast<uint8_t>(stored);
    if (caseFlag == 0 && byte >= 0x61 && byte <= 0x7A) {
        return static_cast<uint8_t>(byte - 0x20);
    }
    return byte;
}

// Orders the sort key of the entry at position against the pivot, which
// already holds its key: negative, zero or positive. The entry is its slot
// without the trailing blanks, so the lengths compare as trimmed: a slot
// compared blanks and all would put "A" followed by a byte below 20h
// before "A". The key is formed byte by byte as the comparison reaches it,
// so no comparison needs memory of its own. Bytes compare unsigned over
// the shorter length; a proper prefix is smaller.
int16_t CompareKeyWithPivot(const NameList& list, int32_t position, const uint8_t* pivot, uint16_t pivotLength,
                            int16_t caseFlag) {
    char scratch[kNameSlotSize];
    const char* entry = NameSlotAt(list, position, scratch);
    const uint16_t length = NameLength(entry);
    const uint16_t shorter = length < pivotLength ? length : pivotLength;
    for (uint16_t k = 0; k < shorter; ++k) {
        const uint8_t keyByte = KeyByte(entry[k], caseFlag);
        if (keyByte != pivot[k]) {
            return keyByte < pivot[k] ? int16_t{-1} : int16_t{1};
        }
    }
    if (length == pivotLength) {
        return 0;
    }
    return length < pivotLength ? int16_t{-1} : int16_t{1};
}

// The pivot copy is taken as a key once, so that comparisons read it as is.
uint16_t CopyPivot(const NameList& list, int32_t position, uint8_t* pivot, int16_t caseFlag) {
    char scratch[kNameSlotSize];
    const char* entry = NameSlotAt(list, position, scratch);
    const uint16_t length = NameLength(entry);
    for (uint16_t k = 0; k < length; ++k) {
        pivot[k] = KeyByte(entry[k], caseFlag);
    }
    return length;
}

// One partition pass over low to high. Both scans are strict, so keys
// equal to the pivot stop them and are exchanged; this keeps equal keys
// splitting in halves. On return, low to j is the left part and i to high
// the right part.
void PartitionRange(NameList& list, int32_t low, int32_t high, int16_t caseFlag, uint8_t* pivot, int32_t& i,
                    int32_t& j) {
    i = low;
    j = high;
    const uint16_t pivotLength = CopyPivot(list, (low + high) / 2, pivot, caseFlag);
    do {
        while (CompareKeyWithPivot(list, i, pivot, pivotLength, caseFlag) < 0) {
            ++i;
        }
        while (CompareKeyWithPivot(list, j, pivot, pivotLength, caseFlag) > 0) {
            --j;
        }
        if (j >= i) {
            ExchangeNameSlots(list, i, j);
            ++i;
            --j;
        }
    } while (j >= i);
}

}  // namespace

void SortStringsTracked(NameList& list, int16_t count, int16_t caseFlag, int16_t& deepestStack) {
    deepestStack = 0;
    // A count below 1 names no position at all (its first range would have
    // its middle outside the list), so there is nothing to read or sort.
    if (count < 1) {
        return;
    }

    // One pivot buffer for the whole sort: no entry is longer than a slot.
    uint8_t* const pivot = static_cast<uint8_t*>(HostAllocate(kNameSlotSize));
    if (pivot == nullptr) {
        HostFatal("Out of string space");
    }

    RangeStack stack{};
    PushRange(stack, 1, count);
    deepestStack = stack.depth;

    int32_t low = 0;
    int32_t high = 0;
    int32_t i = 0;
    int32_t j = 0;
    do {
        PopRange(stack, low, high);
        do {
            PartitionRange(list, low, high, caseFlag, pivot, i, j);
            if (j - low < high - i) {
                if (i < high) {
                    PushRange(stack, i, high);
                }
                high = j;
            } else {
                if (low < j) {
                    PushRange(stack, low, j);
                }
                low = i;
            }
            if (stack.depth > deepestStack) {
                deepestStack = stack.depth;
            }
        } while (low < high);
    } while (stack.depth != 0);

    HostRelease(pivot);
}

void SortStrings(NameList& list, const int16_t& count, const int16_t& caseFlag) {
    int16_t deepestStack = 0;
    SortStringsTracked(list, count, caseFlag, deepestStack);
}
