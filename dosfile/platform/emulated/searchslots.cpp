// Which find area owns which host search.

#include "dosfile/platform/emulated/searchslots.h"

#include <cstring>

namespace {

struct SlotOwner {
    bool active;
    const uint8_t* area;
    uint32_t generation;
    uint64_t lastUse;
};

SlotOwner owners[emulated::kSearchSlots];
uint32_t nextGeneration = 1;
uint64_t useClock = 0;

int ChooseSlot(const uint8_t* area) {
    for (int slot = 0; slot < emulated::kSearchSlots; ++slot)
        if (owners[slot].active && owners[slot].area == area) return slot;
    for (int slot = 0; slot < emulated::kSearchSlots; ++slot)
        if (!owners[slot].active) return slot;
    int oldest = 0;
    for (int slot = 1; slot < emulated::kSearchSlots; ++slot)
        if (owners[slot].lastUse < owners[oldest].lastUse) oldest = slot;
    return oldest;
}

}  // namespace

namespace emulated {

int ClaimSearchSlot(uint8_t* area) {
    int slot = ChooseSlot(area);
    owners[slot] = SlotOwner{true, area, nextGeneration++, ++useClock};
    area[0] = static_cast<uint8_t>(slot + 1);
    memcpy(area + 1, &owners[slot].generation, sizeof owners[slot].generation);
    return slot;
}

int SearchSlotOfArea(const uint8_t* area) {
    if (area == nullptr || area[0] < 1 || area[0] > kSearchSlots) return -1;
    int slot = area[0] - 1;
    uint32_t generation = 0;
    memcpy(&generation, area + 1, sizeof generation);
    SlotOwner& owner = owners[slot];
    if (!owner.active || owner.area != area || owner.generation != generation) return -1;
    owner.lastUse = ++useClock;
    return slot;
}

void ReleaseSearchSlot(int slot) { owners[slot].active = false; }

}  // namespace emulated
