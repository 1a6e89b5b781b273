// The DOS searches, opens, stamps and closes of the emulating hosts. The
// host searches its own file system (emulated/hostops.h), and the handles
// do the opens, stamps and closes (emulated/handles.h); here every
// operation is counted, a search straight after the same search is answered
// from what that one saw, and the report modes note what the open, set and
// close did, so that a dry run and a verbose run list each file from the
// same checks as a plain run.

#include "dosfile/platform/dosops.h"
#include "dosfile/platform/emulated/handles.h"
#include "dosfile/platform/emulated/hostops.h"
#include "dosfile/platform/emulated/machine.h"
#include "dosfile/platform/ui/report.h"
#include "dosfile/platform/emulated/searchslots.h"
#include "dosfile/platform/emulated/interrupt.h"

namespace {

// The file between its open and its close, and the files stamped so far:
// a set and the close after it that both succeeded, as the report counts a
// file stamped. The file services open one file at a time.
uint16_t openHandle = 0;
bool openFileStamped = false;
uint16_t filesStamped = 0;

}  // namespace

uint16_t emulated::FilesStamped() { return filesStamped; }

DosResult DosFindFirst(const char* pattern, uint16_t attribute) {
    emulated::CountOperation();
    emulated::NoteSearchPattern(pattern);
    uint8_t* area = DosGetTransferAddress();
    if (area == nullptr) return emulated::Failure(kDosNoMoreFiles);
    int replaying = emulated::ClaimReplayedSearch(pattern, attribute, area);
    if (replaying >= 0) {
        HostCloseSearch(replaying);
        return emulated::ReplayNextEntry(replaying, area);
    }
    int slot = -1;
    DosResult started = HostStartSearch(pattern, attribute, area, slot);
    if (started.failed) return started;
    emulated::StartRecording(slot, pattern, attribute);
    return emulated::NoteSearchResult(slot, area, HostContinueSearch(slot, area));
}

DosResult DosFindNext() {
    emulated::CountOperation();
    uint8_t* area = DosGetTransferAddress();
    int slot = emulated::SearchSlotOfArea(area);
    if (slot < 0) return emulated::Failure(kDosNoMoreFiles);
    if (emulated::IsReplaying(slot)) return emulated::ReplayNextEntry(slot, area);
    return emulated::NoteSearchResult(slot, area, HostContinueSearch(slot, area));
}

DosResult DosOpenFile(const char* path, uint8_t mode) {
    emulated::CountOperation();
    DosResult result = EmulatedOpenFile(path, mode);
    ui::NoteOpen(path, result);
    openHandle = result.failed ? 0 : result.value;
    openFileStamped = false;
    return result;
}

DosResult DosSetFileDateTime(uint16_t handle, uint16_t time, uint16_t date) {
    emulated::CountOperation();
    DosResult result = EmulatedSetFileDateTime(handle, time, date);
    // A file's line shows the local time of the instant it got.
    if (!result.failed && ui::ReportsFiles()) emulated::WordsOfLastStamp(time, date);
    ui::NoteStamp(handle, time, date, result);
    if (handle == openHandle) openFileStamped = !result.failed;
    return result;
}

DosResult DosCloseFile(uint16_t handle) {
    emulated::CountOperation();
    DosResult result = EmulatedCloseFile(handle);
    ui::NoteClose(handle, result);
    if (handle == openHandle && openFileStamped && !result.failed) ++filesStamped;
    if (handle == openHandle) openHandle = 0;
    return result;
}
