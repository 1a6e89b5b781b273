// The DOS file handles that the emulating hosts give out: as many at once
// as DOS's own table holds, numbered from 5 on, since handles 0 to 4 belong
// to the standard devices. The table keeps which handles are open; each
// host keeps what it holds for an open file under the same slot number.
#pragma once

#include <cstdint>

namespace emulated {

inline constexpr int kHandleSlots = 16;

// A slot no open file holds, or -1 when every handle is taken.
int FreeHandleSlot();

// Marks the slot open and gives its DOS handle.
uint16_t OccupyHandleSlot(int slot);

// The slot of an open handle, or -1 for a number that is no open handle.
int SlotOfOpenHandle(uint16_t handle);

bool HandleSlotIsOpen(int slot);
void ReleaseHandleSlot(int slot);

}  // namespace emulated
