// The name list of the Linux and Windows hosts: one block of the run's
// memory, from HostAllocate.

#include "dosfile/platform/nameslots.h"

#include <cstring>

#include "dosfile/platform/host.h"

bool CreateNameList(NameList& list, uint16_t count, uint32_t& bytesFree) {
    const uint32_t bytes = static_cast<uint32_t>(count) * kNameSlotSize;
    list.slots = static_cast<char*>(HostAllocate(bytes));
    if (list.slots == nullptr) {
        bytesFree = kFreeSpaceUnknown;
        return false;
    }
    std::memset(list.slots, ' ', bytes);
    return true;
}

void ReleaseNameList(NameList& list) {
    HostRelease(list.slots);
    list.slots = nullptr;
}
