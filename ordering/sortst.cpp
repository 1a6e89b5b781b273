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

#include <bit>
#include <cstdint>
#include <cstring>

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

// The bytes "a" to "z" of a word, four at once: the high bit of each such
// byte is set. Each byte's high bit is masked off before the additions, so
// that none carries into the next byte; the bytes from 80h up are then left
// out by the high bits of the word itself.
uint32_t LowerCaseBytes(uint32_t word) {
    const uint32_t low7 = word & 0x7F7F7F7Fu;
    const uint32_t fromA = low7 + 0x1F1F1F1Fu;  // high bit set from 61h, "a", up
    const uint32_t pastZ = low7 + 0x05050505u;  // high bit set from 7Bh, past "z", up
    return fromA & ~pastZ & ~word & 0x80808080u;
}

// The sort key of the four bytes of a word at once, as KeyByte gives each.
[[gnu::always_inline]] inline uint32_t KeyWord(uint32_t word, int16_t caseFlag) {
    if (caseFlag != 0) {
        return word;
    }
    return word - (LowerCaseBytes(word) >> 2);  // 20h less in each such byte
}

// The pivot: its key over the whole slot, the trailing blanks included (a
// blank is its own key), as bytes and as the slot's three words, and the
// length of its entry.
struct Pivot {
    uint8_t* key;
    NameSlotWords words;
    uint16_t length;
};

// The pivot copy is taken as a key once, a word at a time, so that
// comparisons read it as is. Folding changes no blank, so the key has the
// entry's length.
void CopyPivot(const NameList& list, int32_t position, Pivot& pivot, int16_t caseFlag) {
    const NameSlotWords entry = NameSlotWordsAt(list, position);
    for (int w = 0; w < 3; ++w) {
        pivot.words.word[w] = KeyWord(entry.word[w], caseFlag);
    }
    std::memcpy(pivot.key, pivot.words.word, kNameSlotSize);
    pivot.length = NameLength(reinterpret_cast<const char*>(pivot.key));
}

// Orders the entry at position against the pivot byte by byte: the entry
// is its slot without the trailing blanks, so the lengths compare as
// trimmed. Bytes compare unsigned over the shorter length; a proper
// prefix is smaller.
int16_t CompareTrimmedWithPivot(const NameList& list, int32_t position, const Pivot& pivot, int16_t caseFlag) {
    char scratch[kNameSlotSize];
    const char* entry = NameSlotAt(list, position, scratch);
    const uint16_t length = NameLength(entry);
    const uint16_t shorter = length < pivot.length ? length : pivot.length;
    for (uint16_t k = 0; k < shorter; ++k) {
        const uint8_t keyByte = KeyByte(entry[k], caseFlag);
        if (keyByte != pivot.key[k]) {
            return keyByte < pivot.key[k] ? int16_t{-1} : int16_t{1};
        }
    }
    if (length == pivot.length) {
        return 0;
    }
    return length < pivot.length ? int16_t{-1} : int16_t{1};
}

// How far to shift a word to bring down its first byte, in memory order,
// that is set in difference (which is not 0).
int FirstByteShift(uint32_t difference) {
    if constexpr (std::endian::native == std::endian::little) {
        return std::countr_zero(difference) & ~7;
    } else {
        return 24 - (std::countl_zero(difference) & ~7);
    }
}

// Orders the sort key of the entry at position against the pivot:
// negative, zero or positive. The key is formed four bytes at a time as
// the comparison reaches them, over the whole slot, blanks and all, so no
// comparison needs memory of its own. That gives the order of the trimmed
// entries wherever the first bytes that differ are not both at most a
// blank: a blank there against a byte below it may be where one entry ends,
// and then the lengths decide (CompareTrimmedWithPivot). Slots equal
// throughout hold equal entries.
// Built into each scan of the partition: it is the sort's inner loop.
[[gnu::always_inline]] inline int16_t CompareKeyWithPivot(const NameList& list, int32_t position, const Pivot& pivot,
                                                          int16_t caseFlag) {
    const NameSlotWords slot = NameSlotWordsAt(list, position);
    // The three words written out rather than looped over, so that the
    // compiler keeps them in registers.
    uint32_t key = KeyWord(slot.word[0], caseFlag);
    uint32_t pivotWord = pivot.words.word[0];
    if (key == pivotWord) {
        key = KeyWord(slot.word[1], caseFlag);
        pivotWord = pivot.words.word[1];
        if (key == pivotWord) {
            key = KeyWord(slot.word[2], caseFlag);
            pivotWord = pivot.words.word[2];
            if (key == pivotWord) {
                return 0;
            }
        }
    }
    const int shift = FirstByteShift(key ^ pivotWord);
    const uint8_t keyByte = static_cast<uint8_t>(key >> shift);
    const uint8_t pivotByte = static_cast<uint8_t>(pivotWord >> shift);
    if (keyByte <= ' ' && pivotByte <= ' ') {
        return CompareTrimmedWithPivot(list, position, pivot, caseFlag);
    }
    return keyByte < pivotByte ? int16_t{-1} : int16_t{1};
}

// Whether key words a come strictly before key words b, as far as the words
// can tell: false where they are equal, and false where the first bytes
// that differ are both at most a blank (there only the lengths decide).
bool KeyWordsSurelyBefore(const NameSlotWords& a, const NameSlotWords& b) {
    for (int w = 0; w < 3; ++w) {
        if (a.word[w] == b.word[w]) {
            continue;
        }
        const int shift = FirstByteShift(a.word[w] ^ b.word[w]);
        const uint8_t aByte = static_cast<uint8_t>(a.word[w] >> shift);
        const uint8_t bByte = static_cast<uint8_t>(b.word[w] >> shift);
        return aByte < bByte && bByte > ' ';
    }
    return false;
}

// Bytes of a word with both bits 6 and 5 set, 60h to 7Fh and E0h to FFh,
// "a" to "z" among them, keep bit 6 of the result: a test cheap enough for
// every slot, and where it finds none no byte is "a" to "z".
uint32_t MayBeLowerCase(uint32_t word) { return word & (word << 1); }

// One look over the slots before the sort: whether any may hold a byte "a"
// to "z", and whether, compared as stored, they already stand strictly
// ascending (a directory that lists its names sorted).
struct ListSurvey {
    bool mayBeLowerCase;
    bool ascending;
};

ListSurvey SurveyList(const NameList& list, int32_t count) {
    NameSlotWords previous = NameSlotWordsAt(list, 1);
    uint32_t lowerCase =
        MayBeLowerCase(previous.word[0]) | MayBeLowerCase(previous.word[1]) | MayBeLowerCase(previous.word[2]);
    bool ascending = true;
    for (int32_t p = 2; p <= count; ++p) {
        const NameSlotWords current = NameSlotWordsAt(list, p);
        lowerCase |=
            MayBeLowerCase(current.word[0]) | MayBeLowerCase(current.word[1]) | MayBeLowerCase(current.word[2]);
        ascending = ascending && KeyWordsSurelyBefore(previous, current);
        previous = current;
    }
    return ListSurvey{(lowerCase & 0x40404040u) != 0, ascending};
}

// One partition pass over low to high. Both scans are strict, so keys
// equal to the pivot stop them and are exchanged; this keeps equal keys
// splitting in halves. On return, low to j is the left part and i to high
// the right part.
void PartitionRange(NameList& list, int32_t low, int32_t high, int16_t caseFlag, Pivot& pivot, int32_t& i, int32_t& j) {
    i = low;
    j = high;
    CopyPivot(list, (low + high) / 2, pivot, caseFlag);
    do {
        while (CompareKeyWithPivot(list, i, pivot, caseFlag) < 0) {
            ++i;
        }
        while (CompareKeyWithPivot(list, j, pivot, caseFlag) > 0) {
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
    Pivot pivot{};
    pivot.key = static_cast<uint8_t*>(HostAllocate(kNameSlotSize));
    if (pivot.key == nullptr) {
        HostFatal("Out of string space");
    }

    RangeStack stack{};
    PushRange(stack, 1, count);
    deepestStack = stack.depth;

    // Where no slot holds "a" to "z" the fold changes no byte, and the keys
    // are the slots as stored. Keys already strictly ascending are all
    // distinct, and every correct sort gives them that one order: the list
    // stays as it is. Equal keys, and an order the words cannot settle, go
    // through the quicksort and its order of ties.
    const ListSurvey survey = SurveyList(list, count);
    if (!survey.mayBeLowerCase) {
        caseFlag = 1;
        if (survey.ascending) {
            HostRelease(pivot.key);
            return;
        }
    }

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

    HostRelease(pivot.key);
}

void SortStrings(NameList& list, const int16_t& count, const int16_t& caseFlag) {
    int16_t deepestStack = 0;
    SortStringsTracked(list, count, caseFlag, deepestStack);
}
