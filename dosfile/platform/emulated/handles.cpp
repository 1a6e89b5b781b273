#include "dosfile/platform/emulated/handles.h"

namespace {

constexpr uint16_t kFirstHandle = 5;

bool slotIsOpen[emulated::kHandleSlots];

}  // namespace

namespace emulated {

int FreeHandleSlot() {
    for (int slot = 0; slot < kHandleSlots; ++slot)
        if (!slotIsOpen[slot]) return slot;
    return -1;
}

uint16_t OccupyHandleSlot(int slot) {
    slotIsOpen[slot] = true;
    return static_cast<uint16_t>(kFirstHandle + slot);
}

int SlotOfOpenHandle(uint16_t handle) {
    if (handle < kFirstHandle || handle >= kFirstHandle + kHandleSlots) return -1;
    int slot = handle - kFirstHandle;
    return slotIsOpen[slot] ? slot : -1;
}

bool HandleSlotIsOpen(int slot) { return slotIsOpen[slot]; }

void ReleaseHandleSlot(int slot) { slotIsOpen[slot] = false; }

}  // namespace emulated
