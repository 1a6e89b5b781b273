// What an emulating host does on its own file system for the DOS
// operations. The rest is the same on every host: emulated/operations.cpp
// counts the operations, replays a search and notes what the report needs;
// emulated/handles.cpp gives out the handles and decides what an open, a
// set and a close do. C linkage, so that each is reached by its plain name.
#pragma once

#include <atomic>
#include <cstdint>

#include "dosfile/platform/dosops.h"
#include "dosfile/platform/ui/report.h"

// What a host call on a file came to, kept as it is until the DOS call that
// made it tells it: a host error becomes that call's DOS error only then (a
// failure of the medium raising its critical error inside that call's
// guard), and only then is the reason noted for the report. So the host
// calls that give one touch nothing but the file they are given and its
// slot, and may run on a thread of their own.
struct HostOutcome {
    DosResult result;      // the outcome, where no host error is left to turn into one
    uint32_t hostError;    // the host's own error (errno, GetLastError()), 0 for none
    uint16_t notFound;     // the DOS code of a missing entry where the error was met
    bool ranOutOfHandles;  // the host error is a lack of handles (descriptors)
    ui::Refusal why;       // the reason the report gives, Refusal::None for none
};

namespace emulated {

inline HostOutcome Outcome(DosResult result, ui::Refusal why = ui::Refusal::None) {
    return HostOutcome{result, 0, 0, false, why};
}

inline bool Failed(const HostOutcome& outcome) { return outcome.hostError != 0 || outcome.result.failed; }

// Tells an outcome on the main thread, in the DOS call it belongs to: notes
// its reason and gives its DOS result.
DosResult TellOutcome(const HostOutcome& outcome);

}  // namespace emulated

extern "C" {

// Each host's one error map, a host error as the DOS result of the call
// that met it: a failure of the medium raises a critical error.
DosResult HostErrorAsDos(uint32_t hostError, uint16_t notFound);

// Starts a search of the directory and pattern in the search slot of the
// find area (into slot); gives the failure of a search that cannot start.
DosResult HostStartSearch(const char* pattern, uint16_t attribute, uint8_t* area, int& slot);

// The next entry of the slot's search into the find area, or its end.
DosResult HostContinueSearch(int slot, uint8_t* area);

// Lets go of what the host holds for the slot's search: its entries now
// come from the record of the search before.
void HostCloseSearch(int slot);

// Resolves a NUL-terminated DOS path of a file as an open would, and lets
// go of it again: 0, or the DOS error of a path that leads nowhere.
DosResult HostFindPath(const char* path);

// Opens the entry at a NUL-terminated DOS path for an open with the access
// code (0 reading, 1 writing, 2 both) and holds it under the slot. The host
// judges the entry through emulated::AdmitEntry as soon as it knows its
// kind; on any failure it holds nothing. Slots from kHandleSlots on are
// those of the files a worker treats ahead of the pass (emulated/ahead.h).
HostOutcome HostOpenEntry(const char* path, uint8_t access, int slot);

// Sets the modification time of the file held under the slot to the
// instant (seconds from 1 January 1970 UTC), and nothing else. Some file
// systems drop a change that leaves the access time out, and report
// success all the same: Linux gives the access time too, as the file had
// it when it was opened; Windows leaves it out where the drive keeps the
// change without it, and gives it only where the drive dropped one.
HostOutcome HostSetModificationTime(int slot, int64_t instant);

// The modification time that the file held under the slot has now, read
// back from the file system through the same handle.
HostOutcome HostReadModificationTime(int slot, int64_t& instant);

// Gives the file held under the slot back the times it had when it was
// opened (after a stamp that the file system did not keep as asked, or one
// set ahead that the pass did not take); gives what the change came to.
HostOutcome HostRestoreTimes(int slot);

// Whether the file held under the slot has more names than one (hard
// links), as its open found it.
bool HostFileHasOtherNames(int slot);

// How many files workers may hold ahead of the pass at once, within what
// the process may hold open; called after HostPrepareWorkers.
int32_t HostFilesHeldAhead();

// Lets go of the file held under the slot.
void HostReleaseFile(int slot);

// Reads the directory of a NUL-terminated DOS pattern once more and hands
// every entry that a user would take for one of its matches (its name ends
// in the pattern's extension) but that a search of the pattern for plain
// files does not take to ui::ReportIgnored, with the reason.
void HostReportLookAlikes(const char* pattern);

// Lets go at once of what the host still holds of files already released
// (a host may let them go in batches); false when nothing was held.
bool HostLetReleasedFilesGo();

// Before the first worker of a run starts, on the main thread: what the
// host's file calls would learn at their first use is learnt now (Linux:
// /proc, where this kernel's calls need it), so that workers only read it.
// False when workers cannot run now.
bool HostPrepareWorkers();

// Sleeping until another thread of the run changes a word: HostSleepWhile
// returns once the word no longer holds value, or early (the caller looks
// again); HostWakeAll, after a change, wakes every thread that sleeps on
// the word.
void HostSleepWhile(std::atomic<uint32_t>& word, uint32_t value);
void HostWakeAll(std::atomic<uint32_t>& word);

// The processors this process may run on.
int HostUsableProcessors();

// Whether each request to drive C:'s file system waits on another machine
// or process (a network or FUSE file system), so that many requests under
// way at once go faster than the processors alone would make them.
bool HostRequestsWait();

// The interrupt (emulated/interrupt.h). While armed, the host's handler
// of SIGINT, SIGTERM and SIGHUP (Windows: Ctrl+C, Ctrl+Break, the console
// closed) only records the first request; unarmed, or at a second
// request, it gives the terminal its colours back and ends the run by the
// interrupt at once. Should the run not have ended a few seconds after the
// request it recorded (a file system that no longer answers), the host
// ends it then, with "kelvorin: interrupted: the stop did not end within
// 5 seconds; ..." on standard error.
void HostArmOrderlyStop(bool armed);
bool HostInterruptRequested();

// Ends the run by the interrupt that was recorded: the terminal gets its
// colours back, and on Linux the default handler is restored and the
// signal raised again, so that the shell sees the signal; on Windows the
// process exits with STATUS_CONTROL_C_EXIT.
[[noreturn]] void HostEndByInterrupt();

}  // extern "C"
