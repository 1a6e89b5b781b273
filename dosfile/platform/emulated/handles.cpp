// The DOS file handles of the emulating hosts: the open, the set date and
// time and the close.

#include "dosfile/platform/emulated/handles.h"

#include "dosfile/platform/emulated/doswords.h"
#include "dosfile/platform/emulated/hostops.h"
#include "dosfile/platform/emulated/localtime.h"
#include "dosfile/platform/emulated/machine.h"
#include "dosfile/platform/ui/report.h"

namespace {

using emulated::Failure;
using emulated::kHandleSlots;
using emulated::Success;

constexpr uint16_t kFirstHandle = 5;

bool slotIsOpen[kHandleSlots];

// A slot no open file holds, or -1 when every handle is taken.
int FreeHandleSlot() {
    for (int slot = 0; slot < kHandleSlots; ++slot)
        if (!slotIsOpen[slot]) return slot;
    return -1;
}

// The slot of an open handle, or -1 for a number that is no open handle.
int SlotOfOpenHandle(uint16_t handle) {
    if (handle < kFirstHandle || handle >= kFirstHandle + kHandleSlots) return -1;
    int slot = handle - kFirstHandle;
    return slotIsOpen[slot] ? slot : -1;
}

void CloseSlot(int slot) {
    HostReleaseFile(slot);
    slotIsOpen[slot] = false;
}

}  // namespace

namespace emulated {

DosResult AdmitEntry(bool regularFile, bool readOnly, uint8_t access) {
    bool writing = access != 0;
    if (regularFile && !(writing && readOnly)) return Success(0);
    ui::NoteRefusal(regularFile ? ui::Refusal::ReadOnly : ui::Refusal::NotARegularFile);
    return Failure(kDosAccessDenied);
}

void CloseAllFiles() {
    for (int slot = 0; slot < kHandleSlots; ++slot)
        if (slotIsOpen[slot]) CloseSlot(slot);
}

}  // namespace emulated

DosResult EmulatedOpenFile(const char* path, uint8_t mode) {
    uint8_t access = mode & 7;
    if (access > 2) return Failure(kDosInvalidAccessCode);
    int slot = FreeHandleSlot();
    // With every handle taken, a path that leads nowhere still says so.
    if (slot < 0) {
        DosResult where = HostFindPath(path);
        return where.failed ? where : Failure(kDosTooManyOpenFiles);
    }
    DosResult opened = HostOpenEntry(path, access, slot);
    if (opened.failed) return opened;
    slotIsOpen[slot] = true;
    return Success(static_cast<uint16_t>(kFirstHandle + slot));
}

DosResult EmulatedSetFileDateTime(uint16_t handle, uint16_t time, uint16_t date) {
    int slot = SlotOfOpenHandle(handle);
    if (slot < 0) return Failure(kDosInvalidHandle);
    DosDateTime when = UnpackDosWords(time, date);
    if (!emulated::IsValidDosDateTime(when)) return Failure(kDosInvalidData);
    if (ui::StampsAreOnlyRecorded()) return Success(0);
    return HostSetModificationTime(slot, emulated::LocalToInstant(emulated::WallClockSeconds(when)));
}

DosResult EmulatedCloseFile(uint16_t handle) {
    int slot = SlotOfOpenHandle(handle);
    if (slot < 0) return Failure(kDosInvalidHandle);
    CloseSlot(slot);
    return Success(0);
}
