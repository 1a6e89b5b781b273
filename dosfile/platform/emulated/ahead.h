// The files that workers treat ahead of the stamping pass, on the Linux and
// Windows hosts. The pass hands its plan over before its first file (the
// names in countdown order and the first stamp: file k gets it less k - 1
// minutes). Once a stamp of the run has been read back (in a dry run, after
// the first file), workers take the next files of the plan through an
// atomic index and make only the host's calls for each: the open, the time
// change and, where the rules ask for it, the read-back, keeping every
// outcome as it came (emulated/hostops.h). The pass's own open, set and
// close of that file then take those outcomes, on the main thread and in
// list order, and tell them there: the critical-error guard, the handles,
// the report and the search record see what they would see of a pass that
// did the work itself. An open that is not the plan's next file, or a set
// of another stamp, ends the plan: what workers did beyond the pass is
// undone, and every file from there on is treated by the pass itself.
#pragma once

#include <cstdint>

#include "common/types.h"
#include "dosfile/platform/dosops.h"
#include "dosfile/platform/emulated/hostops.h"
#include "dosfile/platform/nameslots.h"

namespace emulated {

// -j N from the command line: N workers, 1 for none, 0 for the run's own
// choice by the drive and the number of files.
void SetJobs(int jobs);

// The plan, from HostBeginStampingPass, until HostEndStampingPass (which
// stops the workers and undoes whatever the pass did not take).
void BeginPass(const NameList& names, int16_t count, const WorkingStamp& first);
void EndPass();

// One file as its worker left it for the pass.
struct FileAhead {
    int32_t file;         // its place in the plan, from 0
    int slot;             // the host slot that holds it
    int64_t instant;      // the instant of its stamp
    HostOutcome opened;   // the open
    bool stampSet;        // the open was admitted and, in a real run, the time change made
    HostOutcome set;      // the time change
    bool confirmed;       // the stamp was read back
    HostOutcome read;     // the read-back, and what it read
    int64_t kept;
};

// Whether workers may start at an open: once a stamp of the run has been
// read back (in a dry run, at once). And whether they read back every
// stamp they set, as the pass does after a stamp that did not take.
enum class WorkersMayStart : bool { No, Yes };
enum class EveryStampReadBack : bool { No, Yes };

// The open of a NUL-terminated DOS path with an access code. Gives the file
// as its worker left it, once the worker is done with it, when the path is
// the plan's next file and a worker has treated it: the pass tells its
// outcomes and then gives it back. Gives nullptr when the open is the
// pass's to make now: no worker treats the file (workers have not started,
// or have ended, or the file has other names and so is stamped by the pass
// in list order), or the path is not the plan's next file, which abandons
// the plan. Workers start here, on the files after this one.
const FileAhead* TakeFileAhead(const char* path, uint8_t access, WorkersMayStart mayStart, EveryStampReadBack readBack);

// Gives whether the wall-clock stamp asked for is the one the file was
// planned with, so that its worker's time change stands.
bool IsPlannedStamp(const FileAhead& file, const DosDateTime& when);

// The pass is done with the file (its open failed, or its handle closed).
void GiveBackFileAhead(const FileAhead& file);

// A stamp the pass read back did not take: workers read back every stamp
// from now on.
void NoteStampLost();

// The plan does not hold for the file: the set of another stamp. Whatever
// workers did beyond the pass is undone, and the pass treats every later
// file itself.
void AbandonPlan();

// The open of the pass ran out of host handles: the workers stop, and
// every file they hold beyond the pass is undone and let go of, so that the
// run holds no handle but the pass's own; workers start again later, half as
// many. Gives whether anything was let go of.
bool LetGoOfFilesAhead();

// The run stops between files (an interrupt): the workers stop taking
// files and finish the call they are in, and every file they treated
// beyond the pass is undone and let go of, its stamp put back or named on
// standard error. The pass may go on with its own calls.
void UndoBeyondThePass();

}  // namespace emulated
