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

// The open of a NUL-terminated DOS path with an access code: when it is the
// plan's next file and a worker has treated it, that file (once the worker
// is done with it), for the pass to tell and then to give back; nullptr
// when the open is to be made now. Workers start here once mayStart holds,
// and read back every stamp when stampLost does.
const FileAhead* TakeFileAhead(const char* path, uint8_t access, bool mayStart, bool stampLost);

// Whether the wall-clock stamp asked for is the one the file was planned
// with, so that its worker's time change stands.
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

}  // namespace emulated
