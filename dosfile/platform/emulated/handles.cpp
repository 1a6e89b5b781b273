// The DOS file handles of the emulating hosts: the open, the set date and
// time and the close, of a file the pass treats now or of one a worker
// treated ahead of it (emulated/ahead.h), whose outcomes are told here all
// the same, as they came.

#include "dosfile/platform/emulated/handles.h"

#include "dosfile/platform/emulated/ahead.h"
#include "dosfile/platform/emulated/doswords.h"
#include "dosfile/platform/emulated/hostops.h"
#include "dosfile/platform/emulated/localtime.h"
#include "dosfile/platform/emulated/machine.h"
#include "dosfile/platform/ui/report.h"

namespace {

using emulated::Failed;
using emulated::Failure;
using emulated::FileAhead;
using emulated::kHandleSlots;
using emulated::Outcome;
using emulated::Success;
using emulated::TellOutcome;

constexpr uint16_t kFirstHandle = 5;

// An open handle: the host slot that holds its file, and the file as its
// worker treated it, while its outcomes stand.
struct Handle {
    bool open;
    int hostSlot;
    const FileAhead* ahead;  // nullptr for a file the pass treats itself
    bool aheadStands;        // the pass asked for what the worker did
    bool stampTaken;         // the pass's set took the worker's stamp
};
Handle handles[kHandleSlots];

int64_t lastStampInstant = 0;

constexpr int64_t kLast32BitSecond = 2147483647;
bool stampConfirmedThisRun = false;
bool stampWasLost = false;

bool StampNeedsConfirming(int64_t instant) {
    return emulated::StampIsReadBack(instant, !stampConfirmedThisRun, stampWasLost);
}

// A stamp the file system did not keep is a stamp not made, and the file
// gets its own times back: past 2038 it is most likely a file system that
// stores no later time and kept the latest it could. A file treated ahead
// may have been read back by its worker already.
DosResult ConfirmStamp(int slot, int64_t instant, int year, const FileAhead* ahead) {
    stampConfirmedThisRun = true;
    int64_t kept = 0;
    DosResult read = ahead != nullptr && ahead->confirmed ? TellOutcome(ahead->read)
                                                          : TellOutcome(HostReadModificationTime(slot, kept));
    if (ahead != nullptr && ahead->confirmed) kept = ahead->kept;
    if (read.failed || kept == instant) return read;
    stampWasLost = true;
    emulated::NoteStampLost();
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
        if (!handles[slot].open) return slot;
    return -1;
}

// The slot of an open handle, or -1 for a number that is no open handle.
int SlotOfOpenHandle(uint16_t handle) {
    if (handle < kFirstHandle || handle >= kFirstHandle + kHandleSlots) return -1;
    int slot = handle - kFirstHandle;
    return handles[slot].open ? slot : -1;
}

bool WorkerSetAStamp(const FileAhead& ahead) { return ahead.stampSet && !Failed(ahead.set); }

// A stamp that a worker set but that the pass did not ask for goes back.
void TakeBackUnaskedStamp(const Handle& handle) {
    if (handle.ahead != nullptr && handle.aheadStands && !handle.stampTaken && WorkerSetAStamp(*handle.ahead))
        HostRestoreTimes(handle.hostSlot);
}

void CloseSlot(int slot) {
    Handle& handle = handles[slot];
    TakeBackUnaskedStamp(handle);
    HostReleaseFile(handle.hostSlot);
    if (handle.ahead != nullptr) emulated::GiveBackFileAhead(*handle.ahead);
    handle = Handle{};
}

// The open of the pass, now or as a worker made it ahead. What the run
// holds besides may be what ran out: the files held ahead of the pass and
// those already released go at once, and the open is tried once more, now.
// A file is refused for want of host handles only when none of the run's
// own were waiting.
HostOutcome OpenEntry(const char* path, uint8_t access, int slot, const FileAhead*& ahead) {
    using emulated::EveryStampReadBack;
    using emulated::WorkersMayStart;
    WorkersMayStart mayStart =
        stampConfirmedThisRun || ui::StampsAreOnlyRecorded() ? WorkersMayStart::Yes : WorkersMayStart::No;
    ahead = emulated::TakeFileAhead(path, access, mayStart,
                                    stampWasLost ? EveryStampReadBack::Yes : EveryStampReadBack::No);
    HostOutcome outcome = ahead != nullptr ? ahead->opened : HostOpenEntry(path, access, slot);
    if (!outcome.ranOutOfHandles) return outcome;
    bool heldAny = emulated::LetGoOfFilesAhead();
    heldAny = HostLetReleasedFilesGo() || heldAny;
    if (!heldAny && ahead == nullptr) return outcome;
    if (ahead != nullptr) emulated::GiveBackFileAhead(*ahead);
    ahead = nullptr;
    return HostOpenEntry(path, access, slot);
}

// The set of the pass on a file its worker stamped: the worker's outcomes,
// and the read-back where the pass's rules ask for one and its worker did
// not make it, or where the worker found the stamp lost.
DosResult TakeStampAhead(Handle& handle, int year) {
    const FileAhead& ahead = *handle.ahead;
    lastStampInstant = ahead.instant;
    if (ui::StampsAreOnlyRecorded()) return Success(0);
    handle.stampTaken = true;
    DosResult set = TellOutcome(ahead.set);
    if (set.failed) return set;
    bool foundLost = ahead.confirmed && !Failed(ahead.read) && ahead.kept != ahead.instant;
    if (!StampNeedsConfirming(ahead.instant) && !foundLost) return set;
    return ConfirmStamp(handle.hostSlot, ahead.instant, year, &ahead);
}

}  // namespace

namespace emulated {

bool StampIsReadBack(int64_t instant, bool firstOfRun, bool afterOneLost) {
    return firstOfRun || afterOneLost || instant > kLast32BitSecond || ui::ConfirmsEveryStamp();
}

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
    EndPass();
    for (int slot = 0; slot < kHandleSlots; ++slot)
        if (handles[slot].open) CloseSlot(slot);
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
    const FileAhead* ahead = nullptr;
    DosResult opened = TellOutcome(OpenEntry(path, access, slot, ahead));
    if (opened.failed) {
        if (ahead != nullptr) emulated::GiveBackFileAhead(*ahead);
        return opened;
    }
    handles[slot] = Handle{true, ahead != nullptr ? ahead->slot : slot, ahead, ahead != nullptr, false};
    return Success(static_cast<uint16_t>(kFirstHandle + slot));
}

DosResult EmulatedSetFileDateTime(uint16_t handle, uint16_t time, uint16_t date) {
    int slot = SlotOfOpenHandle(handle);
    if (slot < 0) return Failure(kDosInvalidHandle);
    DosDateTime when = UnpackDosWords(time, date);
    if (!emulated::IsValidDosDateTime(when)) return Failure(kDosInvalidData);
    Handle& file = handles[slot];
    if (file.aheadStands && emulated::IsPlannedStamp(*file.ahead, when)) return TakeStampAhead(file, when.year);
    // Another stamp than the planned one: the worker's goes back, and the
    // pass treats this file and every later one itself.
    if (file.aheadStands) {
        TakeBackUnaskedStamp(file);
        file.aheadStands = false;
        emulated::AbandonPlan();
    }
    int64_t instant = emulated::LocalToInstant(emulated::WallClockSeconds(when));
    lastStampInstant = instant;
    if (ui::StampsAreOnlyRecorded()) return Success(0);
    DosResult set = TellOutcome(HostSetModificationTime(file.hostSlot, instant));
    if (set.failed || !StampNeedsConfirming(instant)) return set;
    return ConfirmStamp(file.hostSlot, instant, when.year, nullptr);
}

DosResult EmulatedCloseFile(uint16_t handle) {
    int slot = SlotOfOpenHandle(handle);
    if (slot < 0) return Failure(kDosInvalidHandle);
    CloseSlot(slot);
    return Success(0);
}
