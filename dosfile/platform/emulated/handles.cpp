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
using emulated::Outcome;
using emulated::Success;

constexpr uint16_t kFirstHandle = 5;

bool slotIsOpen[kHandleSlots];

int64_t lastStampInstant = 0;

// A stamp is read back after it is set when a file system could have let
// it go unnoticed: the first of each run, every one past the last second
// that a signed 32-bit count holds (2038-01-19 03:14:07 UTC), where many
// file systems clamp, every one after a stamp that did not take, and every
// one in a verbose run. The rest cost no call of their own.
constexpr int64_t kLast32BitSecond = 2147483647;
bool stampConfirmedThisRun = false;
bool stampWasLost = false;

bool StampNeedsConfirming(int64_t instant) {
    return !stampConfirmedThisRun || stampWasLost || instant > kLast32BitSecond || ui::ConfirmsEveryStamp();
}

// A stamp the file system did not keep is a stamp not made, and the file
// gets its own times back: past 2038 it is most likely a file system that
// stores no later time and kept the latest it could.
DosResult ConfirmStamp(int slot, int64_t instant, int year) {
    stampConfirmedThisRun = true;
    int64_t kept = 0;
    DosResult read = emulated::TellOutcome(HostReadModificationTime(slot, kept));
    if (read.failed || kept == instant) return read;
    stampWasLost = true;
    HostRestoreTimes(slot);
    if (instant > kLast32BitSecond && kept < instant)
        ui::NoteRefusal(ui::Refusal::YearPastFileSystem, static_cast<int16_t>(year));
    else
        ui::NoteRefusal(ui::Refusal::TimeNotKept);
    return Failure(kDosAccessDenied);
}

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

HostOutcome AdmitEntry(bool regularFile, bool readOnly, uint8_t access) {
    bool writing = access != 0;
    if (regularFile && !(writing && readOnly)) return Outcome(Success(0));
    return Outcome(Failure(kDosAccessDenied), regularFile ? ui::Refusal::ReadOnly : ui::Refusal::NotARegularFile);
}

DosResult TellOutcome(const HostOutcome& outcome) {
    if (outcome.why != ui::Refusal::None) ui::NoteRefusal(outcome.why);
    return outcome.hostError != 0 ? HostErrorAsDos(outcome.hostError, outcome.notFound) : outcome.result;
}

void WordsOfLastStamp(uint16_t& time, uint16_t& date) {
    int64_t shown = lastStampInstant + HostUtcOffsetAt(lastStampInstant);
    PackDosWords(DateTimeOfWallClock(shown), time, date);
}

void CloseAllFiles() {
    for (int slot = 0; slot < kHandleSlots; ++slot)
        if (slotIsOpen[slot]) CloseSlot(slot);
    stampConfirmedThisRun = false;
    stampWasLost = false;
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
    HostOutcome outcome = HostOpenEntry(path, access, slot);
    // What the host still holds of closed files may be what ran out: it goes
    // at once and the open is tried once more. A file is refused for want of
    // host handles only when none of the run's own were waiting.
    if (outcome.ranOutOfHandles && HostLetReleasedFilesGo()) outcome = HostOpenEntry(path, access, slot);
    DosResult opened = emulated::TellOutcome(outcome);
    if (opened.failed) return opened;
    slotIsOpen[slot] = true;
    return Success(static_cast<uint16_t>(kFirstHandle + slot));
}

DosResult EmulatedSetFileDateTime(uint16_t handle, uint16_t time, uint16_t date) {
    int slot = SlotOfOpenHandle(handle);
    if (slot < 0) return Failure(kDosInvalidHandle);
    DosDateTime when = UnpackDosWords(time, date);
    if (!emulated::IsValidDosDateTime(when)) return Failure(kDosInvalidData);
    int64_t instant = emulated::LocalToInstant(emulated::WallClockSeconds(when));
    lastStampInstant = instant;
    if (ui::StampsAreOnlyRecorded()) return Success(0);
    DosResult set = emulated::TellOutcome(HostSetModificationTime(slot, instant));
    if (set.failed || !StampNeedsConfirming(instant)) return set;
    return ConfirmStamp(slot, instant, when.year);
}

DosResult EmulatedCloseFile(uint16_t handle) {
    int slot = SlotOfOpenHandle(handle);
    if (slot < 0) return Failure(kDosInvalidHandle);
    CloseSlot(slot);
    return Success(0);
}
