// The files that workers treat ahead of the stamping pass (see ahead.h).
//
// Workers take the files of the plan in order through an atomic index and
// keep each one's outcomes in a ring of records, one per host slot beyond
// the handles' (as many as the run's descriptor limit leaves room for). The
// pass takes the records in the same order, so a worker takes a file only
// when its record is free, that is once the pass is done with the file a
// ring's length before it. No file costs a system call of its own for
// this: a thread that finds nothing to do spins for a moment, and only then
// sleeps until woken, the pass when a file it waits for is done (or
// several, when it sleeps long) and the workers when the pass has freed a
// good part of the ring.
//
// Who writes what: the pass's own state (PassState) only the main thread
// touches; the plan (Plan) the main thread fixes before the first worker
// starts, and workers only read it; what both sides change while workers
// run is in Shared, all atomic; a record's file is its worker's until the
// record is kDone, and the pass's from then until it frees the record.

#include "dosfile/platform/emulated/ahead.h"

#include <atomic>

#include "dosfile/platform/emulated/doswords.h"
#include "dosfile/platform/emulated/handles.h"
#include "dosfile/platform/emulated/interrupt.h"
#include "dosfile/platform/emulated/localtime.h"
#include "dosfile/platform/emulated/machine.h"
#include "dosfile/platform/host.h"
#include "dosfile/platform/ui/report.h"

namespace {

using emulated::EveryStampReadBack;
using emulated::FileAhead;
using emulated::kAheadSlots;
using emulated::kHandleSlots;
using emulated::WorkersMayStart;

// The most workers of a run, and the access of the pass's opens, for
// writing (mode 01h).
constexpr int kMostWorkers = 64;
constexpr uint8_t kPlannedAccess = 1;

// The run's own choice of workers (the README gives the figures). A drive
// whose every request waits (a network or FUSE file system) gains from
// many requests under way at once, whatever the processors; a local one
// from no more workers than processors, and no more than 8, past which the
// threads only wait for one another in the kernel (the process's table of
// descriptors, the directory). Each worker needs enough files to be worth
// its start: a run of a few files starts none.
constexpr int kWaitingWorkers = 32;
constexpr int kLocalWorkers = 8;
constexpr int32_t kFilesPerWaitingWorker = 4;
constexpr int32_t kFilesPerLocalWorker = 64;

// How often a thread looks again before it sleeps.
constexpr int kSpins = 20000;

// ---------------------------------------------------------------------------
// The plan: fixed by the main thread before the first worker starts, read
// by every thread while workers run.

struct Plan {
    NameList names;          // countdown order
    int32_t count;           // the files whose stamps a DOS stamp holds
    int64_t firstWallClock;  // the first file's stamp, wall-clock seconds
    int64_t* instants;       // each file's stamp as an instant, once workers start
    int32_t first;           // the first file the workers take
    int32_t ringSlots;       // records in use, at most kAheadSlots
};
Plan plan = {};

// ---------------------------------------------------------------------------
// The pass's own state: the main thread's alone.

struct PassState {
    int32_t next;         // the file the pass takes next
    bool abandoned;       // the pass treats every later file itself
    bool workersRunning;  // workers started and not yet joined
    int workers;          // the workers started
    int32_t batch;        // files the pass lets come before it wakes from a sleep
    uint32_t roomStep;    // freed records after which the pass wakes the workers that wait for one
    int jobsAsked;
    int workersAllowed;  // half those that ran, once the handles run out
    HostThread threads[kMostWorkers];
};
PassState pass = {0, false, false, 0, 1, 1, 0, kMostWorkers, {}};

// ---------------------------------------------------------------------------
// What the pass and the workers share while workers run.

struct Shared {
    std::atomic<int32_t> nextFile;  // the next file a worker takes
    std::atomic<uint32_t> freed;    // records the pass has given back, from plan.first on
    std::atomic<bool> stopTaking;
    std::atomic<bool> stampLost;   // workers read back every stamp
    std::atomic<int32_t> working;  // workers that have not ended
    // The pass sleeps on doneSignal, for the file `awaited`; workers sleep
    // on roomSignal, `roomWaiters` of them.
    std::atomic<uint32_t> doneSignal;
    std::atomic<int32_t> awaited;
    std::atomic<uint32_t> roomSignal;
    std::atomic<int32_t> roomWaiters;
};
Shared shared;

enum : uint32_t { kFree, kDone };

struct Record {
    std::atomic<uint32_t> state;  // kDone once its worker is done with its file
    bool leftToPass;              // a file with more names than one: the pass treats it itself
    FileAhead file;
};
Record ring[kAheadSlots];

Record& RecordOf(int32_t file) { return ring[file % plan.ringSlots]; }

// "C:\NAME", the pass's path of a file of the plan: its directory is the
// root of drive C: (BeginPass plans nothing else).
void PathOfPlannedFile(int32_t file, char* path) {
    char scratch[kNameSlotSize];
    const char* name = NameSlotAt(plan.names, file + 1, scratch);
    uint16_t length = NameLength(name);
    path[0] = 'C';
    path[1] = ':';
    path[2] = '\\';
    for (uint16_t i = 0; i < length; ++i) path[3 + i] = name[i];
    path[3 + length] = '\0';
}

bool IsPathOfPlannedFile(const char* path, int32_t file) {
    char planned[4 + kNameSlotSize];
    PathOfPlannedFile(file, planned);
    int i = 0;
    while (planned[i] != '\0' && path[i] == planned[i]) ++i;
    return planned[i] == path[i];
}

int64_t WallClockOfPlannedFile(int32_t file) { return plan.firstWallClock - 60 * static_cast<int64_t>(file); }

void WakeThePass() {
    shared.doneSignal.fetch_add(1);
    HostWakeAll(shared.doneSignal);
}

void WakeTheWorkers() {
    shared.roomSignal.fetch_add(1);
    HostWakeAll(shared.roomSignal);
}

// ---------------------------------------------------------------------------
// The workers' side.

// A worker waits until the pass has given back a record since `freed`, or
// until no worker is to take another file.
void WaitForRoom(uint32_t freed) {
    for (int spin = 0; spin < kSpins; ++spin)
        if (shared.freed.load() != freed || shared.stopTaking.load()) return;
    uint32_t signal = shared.roomSignal.load();
    shared.roomWaiters.fetch_add(1);
    if (shared.freed.load() == freed && !shared.stopTaking.load()) HostSleepWhile(shared.roomSignal, signal);
    shared.roomWaiters.fetch_sub(1);
}

// Gives the next file of the plan whose record is free, now the calling
// worker's; -1 when there is none to take (the plan's end, or a stop).
int32_t TakeNextFile() {
    for (;;) {
        if (shared.stopTaking.load()) return -1;
        int32_t file = shared.nextFile.load();
        if (file >= plan.count) return -1;
        uint32_t freed = shared.freed.load();
        if (file >= plan.first + static_cast<int32_t>(freed) + plan.ringSlots) {
            WaitForRoom(freed);
            continue;
        }
        if (shared.nextFile.compare_exchange_weak(file, file + 1)) return file;
    }
}

// One file's treatment ahead of the pass: the open as the pass makes it,
// then, in a real run, the time change and the read-back where the rules
// ask for one. Host calls only: what they came to is told by the pass. A
// file with other names is stamped by the pass alone, in list order, so
// that the name stamped last is the last in the list.
void TreatAhead(int32_t number, Record& record) {
    FileAhead& file = record.file;
    char path[4 + kNameSlotSize];
    PathOfPlannedFile(number, path);
    file.file = number;
    file.slot = kHandleSlots + number % plan.ringSlots;
    file.instant = plan.instants[number];
    file.stampSet = false;
    file.confirmed = false;
    record.leftToPass = false;
    file.opened = HostOpenEntry(path, kPlannedAccess, file.slot);
    if (emulated::Failed(file.opened)) {
        // Out of handles: no worker takes another file, and the pass makes
        // room when it comes to this one.
        if (file.opened.ranOutOfHandles) shared.stopTaking.store(true);
        return;
    }
    if (ui::StampsAreOnlyRecorded()) return;
    if (HostFileHasOtherNames(file.slot)) {
        record.leftToPass = true;  // the pass lets go of the slot: releases are the main thread's
        return;
    }
    file.stampSet = true;
    file.set = HostSetModificationTime(file.slot, file.instant);
    if (emulated::Failed(file.set) || !emulated::StampIsReadBack(file.instant, false, shared.stampLost.load())) return;
    file.confirmed = true;
    file.read = HostReadModificationTime(file.slot, file.kept);
    if (!emulated::Failed(file.read) && file.kept != file.instant) shared.stampLost.store(true);
}

void Work(void*) {
    for (;;) {
        int32_t number = TakeNextFile();
        if (number < 0) break;
        Record& record = RecordOf(number);
        TreatAhead(number, record);
        record.state.store(kDone);
        if (shared.awaited.load() == number) WakeThePass();
    }
    shared.working.fetch_sub(1);
    WakeThePass();
}

// ---------------------------------------------------------------------------
// The pass's side.

// Gives the workers the run's own choice would start for the files: 0 for
// none.
int DefaultWorkers(int32_t files) {
    bool waiting = HostRequestsWait();
    int workers = waiting ? kWaitingWorkers : HostUsableProcessors();
    if (!waiting && workers > kLocalWorkers) workers = kLocalWorkers;
    int32_t worth = files / (waiting ? kFilesPerWaitingWorker : kFilesPerLocalWorker);
    if (worth < workers) workers = static_cast<int>(worth);
    return workers < 2 ? 0 : workers;
}

// Gives the workers to start for the files left, by -j or the run's own
// choice and within what the run allows: -j 1 starts none. The run's own
// choice is made by all of its files, those the pass treated before the
// workers start too.
int WorkersFor(int32_t files) {
    int workers = pass.jobsAsked == 0 ? DefaultWorkers(plan.count) : pass.jobsAsked == 1 ? 0 : pass.jobsAsked;
    if (workers > pass.workersAllowed) workers = pass.workersAllowed;
    return workers > files ? static_cast<int>(files) : workers;
}

// The instants of the stamps are the main thread's to work out, as the
// pass would (the zone's conversion learns as it goes, and the host's may
// wait on a lock): once, for every file from `first` on, before the first
// worker starts. Gives false when there is no memory for them.
bool WorkOutInstants(int32_t first) {
    if (plan.instants != nullptr) return true;
    plan.instants = static_cast<int64_t*>(HostAllocate(static_cast<uint32_t>(plan.count) * sizeof(int64_t)));
    if (plan.instants == nullptr) return false;
    for (int32_t file = first; file < plan.count; ++file)
        plan.instants[file] = emulated::LocalToInstant(WallClockOfPlannedFile(file));
    return true;
}

// The ring the run's descriptors leave room for, and the workers it keeps
// busy: each worker needs a record to fill while the pass takes another,
// and the pass's sleep waits for a batch of files that must fit in the ring
// (WaitForFile). Gives the workers, 0 when the ring is too small for any.
int SizeTheRing(int workers) {
    int32_t slots = HostFilesHeldAhead();
    if (slots > kAheadSlots) slots = kAheadSlots;
    if (workers > slots / 2) workers = static_cast<int>(slots / 2);
    if (workers < 1) return 0;
    plan.ringSlots = slots;
    pass.batch = workers / 4 < 1 ? 1 : workers / 4;
    pass.roomStep = static_cast<uint32_t>(slots / 2);
    return workers;
}

// Starts the workers on the files from `first` on; the run goes on with as
// many as could be made, or without.
void StartWorkers(int32_t first, EveryStampReadBack readBack) {
    int workers = WorkersFor(plan.count - first);
    if (workers < 1 || !HostPrepareWorkers() || !WorkOutInstants(first)) return;
    workers = SizeTheRing(workers);
    if (workers < 1) return;
    plan.first = first;
    shared.nextFile.store(first);
    shared.freed.store(0);
    shared.stopTaking.store(false);
    shared.stampLost.store(readBack == EveryStampReadBack::Yes);
    shared.awaited.store(-1);
    shared.working.store(0);
    pass.workers = 0;
    for (int i = 0; i < workers; ++i) {
        shared.working.fetch_add(1);
        if (!HostStartThread(Work, nullptr, pass.threads[i])) {
            shared.working.fetch_sub(1);
            pass.workersAllowed = i;
            break;
        }
        ++pass.workers;
    }
    pass.workersRunning = pass.workers > 0;
}

// Whether a worker is done with the file and the pass has not taken it
// back: a record holds one file at a time, and the one a ring's length
// before it may still be the pass's.
bool IsDone(int32_t file) {
    const Record& record = RecordOf(file);
    return file < plan.count && record.state.load() == kDone && record.file.file == file;
}

// Whether no worker will take the file: every worker has ended without
// taking it. The end is read first: until then a worker that has not yet
// seen stopTaking may still take the file.
bool IsLeft(int32_t file) { return shared.working.load() == 0 && file >= shared.nextFile.load(); }

// Waits until the file's worker is done with it, and gives its record;
// nullptr when no worker will take it. A sleep lasts until a few more files
// are done, and the workers that wait for room are woken before it.
const Record* WaitForFile(int32_t file) {
    int32_t wakeAt = file + pass.batch;
    for (int spin = 0;; ++spin) {
        if (IsDone(file)) return &RecordOf(file);
        if (IsLeft(file)) return nullptr;
        if (spin < kSpins) continue;
        if (shared.roomWaiters.load() > 0) WakeTheWorkers();
        if (wakeAt >= plan.count) wakeAt = plan.count - 1;
        shared.awaited.store(wakeAt);
        uint32_t signal = shared.doneSignal.load();
        if (!IsDone(file) && !IsDone(wakeAt) && !IsLeft(file)) HostSleepWhile(shared.doneSignal, signal);
        shared.awaited.store(-1);
        wakeAt = file;
    }
}

// The workers stop taking files, and the pass waits for each to finish the
// call it is in.
void StopWorkers() {
    if (!pass.workersRunning) return;
    shared.stopTaking.store(true);
    WakeTheWorkers();
    for (int i = 0; i < pass.workers; ++i) HostJoinThread(pass.threads[i]);
    pass.workersRunning = false;
}

// The window of records ahead of the pass: files pass.next up to, not
// including, pass.next + plan.ringSlots. Every file that a worker took and
// the pass did not take lies in it: a worker takes a file only once the
// pass has given back the one a ring's length before it, and the pass has
// given back every file before pass.next but the one it may hold (whose
// record IsDone then tells apart by its file).
int32_t WindowEnd() {
    int32_t end = pass.next + plan.ringSlots;
    return end < plan.count ? end : plan.count;
}

// A record the pass never took: a stamp its worker set goes back, both
// times as the worker read them, and its host slot is let go of. Gives
// whether it held a file. A stamp that cannot be put back is named on
// standard error.
bool Undo(int32_t file, Record& record) {
    bool held = !emulated::Failed(record.file.opened);
    if (held) {
        if (record.file.stampSet && !emulated::Failed(record.file.set) &&
            emulated::Failed(HostRestoreTimes(record.file.slot))) {
            char path[4 + kNameSlotSize];
            PathOfPlannedFile(file, path);
            emulated::TellStampNotTakenBack(path + 3);
        }
        HostReleaseFile(record.file.slot);
    }
    record.state.store(kFree);
    return held;
}

// Stops the workers and undoes every record in the window ahead of the
// pass. Gives whether anything was held.
bool StopAndUndoBeyondThePass() {
    bool any = pass.workersRunning;
    StopWorkers();
    if (plan.ringSlots == 0) return any;
    for (int32_t file = pass.next; file < WindowEnd(); ++file)
        if (IsDone(file)) any = Undo(file, RecordOf(file)) || any;
    return any;
}

}  // namespace

namespace emulated {

void SetJobs(int jobs) { pass.jobsAsked = jobs; }

// Only a pass in the root of drive C:, the run's directory, is planned; its
// countdown is cut where it leaves the years a DOS stamp holds, where the
// pass stamps nothing.
void BeginPass(const NameList& names, int16_t count, const WorkingStamp& first) {
    EndPass();
    pass.workersAllowed = kMostWorkers;
    if (CurrentDirectoryOfDrive()[0] != '\0' || count <= 0) return;
    DosDateTime firstStamp{first.year, first.month, first.day, first.hour, first.minute, 0};
    plan.firstWallClock = WallClockSeconds(firstStamp);
    int64_t storableMinutes = (plan.firstWallClock - WallClockSeconds(DosDateTime{1980, 1, 1, 0, 0, 0})) / 60 + 1;
    if (storableMinutes <= 0) return;
    plan.names = names;
    plan.count = storableMinutes < count ? static_cast<int32_t>(storableMinutes) : count;
}

void EndPass() {
    StopAndUndoBeyondThePass();
    HostRelease(plan.instants);
    // The records keep their places: a handle the pass still holds gives
    // its file's record back after the pass.
    int32_t ringSlots = plan.ringSlots;
    plan = Plan{};
    plan.ringSlots = ringSlots;
    pass.next = 0;
    pass.abandoned = false;
}

const FileAhead* TakeFileAhead(const char* path, uint8_t access, WorkersMayStart mayStart,
                               EveryStampReadBack readBack) {
    if (pass.abandoned || pass.next >= plan.count) return nullptr;
    int32_t file = pass.next;
    if (access != kPlannedAccess || !IsPathOfPlannedFile(path, file)) {
        AbandonPlan();
        return nullptr;
    }
    pass.next = file + 1;
    if (pass.workersRunning && file >= plan.first) {
        const Record* record = WaitForFile(file);
        if (record == nullptr) {
            StopWorkers();
            return nullptr;
        }
        if (!record->leftToPass) return &record->file;
        HostReleaseFile(record->file.slot);
        GiveBackFileAhead(record->file);
        return nullptr;
    }
    if (!pass.workersRunning && mayStart == WorkersMayStart::Yes) StartWorkers(file + 1, readBack);
    return nullptr;
}

bool IsPlannedStamp(const FileAhead& file, const DosDateTime& when) {
    return WallClockSeconds(when) == WallClockOfPlannedFile(file.file);
}

void GiveBackFileAhead(const FileAhead& file) {
    RecordOf(file.file).state.store(kFree);
    if (!pass.workersRunning || file.file < plan.first) return;
    uint32_t freed = shared.freed.fetch_add(1) + 1;
    if (freed % pass.roomStep == 0 && shared.roomWaiters.load() > 0) WakeTheWorkers();
}

void NoteStampLost() {
    if (pass.workersRunning) shared.stampLost.store(true);
}

void AbandonPlan() {
    StopAndUndoBeyondThePass();
    pass.abandoned = true;
}

bool LetGoOfFilesAhead() {
    int had = pass.workers > 0 ? pass.workers : pass.workersAllowed;  // the workers that ran last
    bool any = StopAndUndoBeyondThePass();
    pass.workersAllowed = had / 2;
    return any;
}

void UndoBeyondThePass() { StopAndUndoBeyondThePass(); }

}  // namespace emulated

void HostBeginStampingPass(const NameList& names, int16_t count, const WorkingStamp& first,
                           const ByteString& directoryPart) {
    ui::NotePassDirectory(directoryPart.bytes, directoryPart.length);
    emulated::BeginPass(names, count, first);
    emulated::ArmOrderlyStop(count);
}

// An interrupt during the last file stops the run once that file is done.
void HostEndStampingPass() {
    emulated::StopIfInterrupted();
    emulated::EndPass();
    ui::NotePassDirectory(nullptr, 0);
}
