// The name list of the Linux and Windows hosts: one flat array of slots in
// the program's own memory, slot p at byte 12 * (p - 1). Included by
// dosfile/platform/nameslots.h, which declares the operations.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/types.h"

struct NameList {
    char* slots;
};

inline const char* NameSlotAt(const NameList& list, int32_t position, char (&)[kNameSlotSize]) {
    return list.slots + (position - 1) * kNameSlotSize;
}

inline void PutNameSlot(const NameList& list, int32_t position, const char* slot) {
    std::memcpy(list.slots + (position - 1) * kNameSlotSize, slot, kNameSlotSize);
}

namespace emulated {

// A slot as two words, so that an exchange moves registers, not bytes.
struct SlotWords {
    uint64_t first8;
    uint32_t last4;
};

inline SlotWords LoadSlot(const char* slot) {
    SlotWords words;
    std::memcpy(&words.first8, slot, sizeof words.first8);
    std::memcpy(&words.last4, slot + sizeof words.first8, sizeof words.last4);
    return words;
}

inline void StoreSlot(char* slot, SlotWords words) {
    std::memcpy(slot, &words.first8, sizeof words.first8);
    std::memcpy(slot + sizeof words.first8, &words.last4, sizeof words.last4);
}

}  // namespace emulated

inline void ExchangeNameSlots(const NameList& list, int32_t first, int32_t second) {
    char* a = list.slots + (first - 1) * kNameSlotSize;
    char* b = list.slots + (second - 1) * kNameSlotSize;
    const emulated::SlotWords heldA = emulated::LoadSlot(a);
    const emulated::SlotWords heldB = emulated::LoadSlot(b);
    emulated::StoreSlot(a, heldB);
    emulated::StoreSlot(b, heldA);
}
