// The name list of the Linux and Windows hosts: one block of the run's
// memory, from HostAllocate.

#include "dosfile/platform/nameslots.h"

#include <cstring>

#include "dosfile/platform/emulated/drive.h"
#include "dosfile/platform/host.h"

namespace {

// The list's block while it is held, for a run that ends before it lets
// the list go. Main thread only.
char* heldSlots = nullptr;

}  // namespace

bool CreateNameList(NameList& list, uint16_t count, uint32_t& bytesFree) {
    const uint32_t bytes = static_cast<uint32_t>(count) * kNameSlotSize;
    list.slots = static_cast<char*>(HostAllocate(bytes));
    if (list.slots == nullptr) {
        bytesFree = kFreeSpaceUnknown;
        return false;
    }
    std::memset(list.slots, ' ', bytes);
    heldSlots = list.slots;
    return true;
}

void ReleaseNameList(NameList& list) {
    HostRelease(list.slots);
    list.slots = nullptr;
    heldSlots = nullptr;
}

void emulated::ReleaseLeftNameList() {
    HostRelease(heldSlots);
    heldSlots = nullptr;
}
