// Which find area owns which host search. DOS keeps a search's state in the
// first bytes of its find area; an emulating host keeps its own state (an
// open directory and a buffer) in one of a few slots instead, and stamps
// the area with the slot's number and a generation, so that a find next on
// an area whose search ended or was taken over finds nothing.
#pragma once

#include <cstdint>

namespace emulated {

inline constexpr int kSearchSlots = 4;

// The slot for a new search in an area: the area's earlier search if it had
// one, else a free slot, else the one used longest ago. The host ends the
// search it ran in that slot, if any, before starting the new one.
int ClaimSearchSlot(uint8_t* area);

// The slot of the search under way in an area, or -1 when it holds none.
int SearchSlotOfArea(const uint8_t* area);

// The search in a slot has ended.
void ReleaseSearchSlot(int slot);

}  // namespace emulated
