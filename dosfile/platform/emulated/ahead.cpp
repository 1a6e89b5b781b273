// The files that workers treat ahead of the stamping pass (see ahead.h).
//
// Workers take the files of the plan in order through an atomic index and
// keep each one's outcomes in a ring of records, one per host slot beyond
// the handles'. The pass takes the records in the same order, so a worker
// takes a file only when its record is free, that is once the pass is done
// with the file a ring's length before it. No file costs a system call of
// its own for this: a thread that finds nothing to do spins for a moment,
// and only then sleeps until woken, the pass when a file it waits for is
// done (or several, when it sleeps long) and the workers when the pass has
// freed a good part of the ring.

#include "dosfile/platform/emulated/ahead.h"

#include <atomic>

#include "dosfile/platform/emulated/doswords.h"
#include "dosfile/platform/emulated/handles.h"
#include "dosfile/platform/emulated/localtime.h"
#include "dosfile/platform/emulated/machine.h"
#include "dosfile/platform/host.h"
#include "dosfile/platform/ui/report.h"

namespace {

using emulated::FileAhead;
using emulated::kAheadSlots;
using emulated::kHandleSlots;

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

// How often a thread looks again before it sleeps, and after how many
// freed records the pass wakes the workers that wait for one.
constexpr int kSpins = 20000;
constexpr uint32_t kRoomStep = kAheadSlots / 2;

// ---------------------------------------------------------------------------
// The plan, the main thread's.

struct Plan {
    NameList names;           // countdown order
    int32_t count;            // the files whose stamps a DOS stamp holds
    int64_t firstWallClock;   // the first file's stamp, wall-clock seconds
    int64_t* instants;        // each file's stamp as an instant, once workers start
    int32_t next;             // the file the pass takes next
    bool abandoned;
};
Plan plan = {};

int jobsAsked = 0;
int workersAllowed = kMostWorkers;  // half those that ran, once the handles run out

// ---------------------------------------------------------------------------
// The records, and the workers.

enum : uint32_t { kFree, kDone };

struct Record {
    std::atomic<uint32_t> state;  // kDone once its worker is done with its file
    FileAhead file;
};
Record ring[kAheadSlots];

struct Pool {
    bool running;
    int workers;
    int32_t first;   // the first file the workers take
    int32_t batch;   // files the pass lets come before it wakes from a sleep
    std::atomic<int32_t> nextFile;
    std::atomic<uint32_t> freed;  // records the pass has given back, from `first` on
    std::atomic<bool> stopTaking;
    std::atomic<bool> stampLost;
    std::atomic<int32_t> working;  // workers that have not ended
    // The pass sleeps on doneSignal, for the file `awaited`; workers sleep
    // on roomSignal, `roomWaiters` of them.
    std::atomic<uint32_t> doneSignal;
    std::atomic<int32_t> awaited;
    std::atomic<uint32_t> roomSignal;
    std::atomic<int32_t> roomWaiters;
    HostThread threads[kMostWorkers];
};
Pool pool;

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
    pool.doneSignal.fetch_add(1);
    HostWakeAll(pool.doneSignal);
}

void WakeTheWorkers() {
    pool.roomSignal.fetch_add(1);
    HostWakeAll(pool.roomSignal);
}

// A worker waits until the pass has given back a record since `freed`.
void WaitForRoom(uint32_t freed) {
    for (int spin = 0; spin < kSpins; ++spin)
        if (pool.freed.load() != freed || pool.stopTaking.load()) return;
    uint32_t signal = pool.roomSignal.load();
    pool.roomWaiters.fetch_add(1);
    if (pool.freed.load() == freed && !pool.stopTaking.load()) HostSleepWhile(pool.roomSignal, signal);
    pool.roomWaiters.fetch_sub(1);
}

// The next file of the plan whose record is free, or -1 when there is none
// to take.
int32_t TakeNextFile() {
    for (;;) {
        if (pool.stopTaking.load()) return -1;
        int32_t file = pool.nextFile.load();
        if (file >= plan.count) return -1;
        uint32_t freed = pool.freed.load();
        if (file >= pool.first + static_cast<int32_t>(freed) + kAheadSlots) {
            WaitForRoom(freed);
            continue;
        }
        if (pool.nextFile.compare_exchange_weak(file, file + 1)) return file;
    }
}

// One file's treatment ahead of the pass: the open as the pass makes it,
// then, in a real run, the time change and the read-back where the rules
// ask for one. Host calls only: what they came to is told by the pass.
void TreatAhead(int32_t number, FileAhead& file) {
    char path[4 + kNameSlotSize];
    PathOfPlannedFile(number, path);
    file.file = number;
    file.slot = kHandleSlots + number % kAheadSlots;
    file.instant = plan.instants[number];
    file.stampSet = false;
    file.confirmed = false;
    file.opened = HostOpenEntry(path, kPlannedAccess, file.slot);
    if (emulated::Failed(file.opened)) {
        // Out of handles: no worker takes another file, and the pass makes
        // room when it comes to this one.
        if (file.opened.ranOutOfHandles) pool.stopTaking.store(true);
        return;
    }
    if (ui::StampsAreOnlyRecorded()) return;
    file.stampSet = true;
    file.set = HostSetModificationTime(file.slot, file.instant);
    if (emulated::Failed(file.set) || !emulated::StampIsReadBack(file.instant, false, pool.stampLost.load())) return;
    file.confirmed = true;
    file.read = HostReadModificationTime(file.slot, file.kept);
    if (!emulated::Failed(file.read) && file.kept != file.instant) pool.stampLost.store(true);
}

void Work(void*) {
    for (;;) {
        int32_t number = TakeNextFile();
        if (number < 0) break;
        Record& record = ring[number % kAheadSlots];
        TreatAhead(number, record.file);
        record.state.store(kDone);
        if (pool.awaited.load() == number) WakeThePass();
    }
    pool.working.fetch_sub(1);
    WakeThePass();
}

// ---------------------------------------------------------------------------
// The pass's side.

int DefaultWorkers(int32_t files) {
    bool waiting = HostRequestsWait();
    int workers = waiting ? kWaitingWorkers : HostUsableProcessors();
    if (!waiting && workers > kLocalWorkers) workers = kLocalWorkers;
    int32_t worth = files / (waiting ? kFilesPerWaitingWorker : kFilesPerLocalWorker);
    if (worth < workers) workers = static_cast<int>(worth);
    return workers < 2 ? 0 : workers;
}

// -j 1 starts none. The run's own choice is made by all of its files,
// those the pass treated before the workers start too.
int WorkersFor(int32_t files) {
    int workers = jobsAsked == 0 ? DefaultWorkers(plan.count) : jobsAsked == 1 ? 0 : jobsAsked;
    if (workers > workersAllowed) workers = workersAllowed;
    return workers > files ? static_cast<int>(files) : workers;
}

// The instants of the stamps are the main thread's to work out, as the
// pass would (the zone's conversion learns as it goes, and the host's may
// wait on a lock): once, for every file from `first` on, before the first
// worker starts.
bool WorkOutInstants(int32_t first) {
    if (plan.instants != nullptr) return true;
    plan.instants = static_cast<int64_t*>(HostAllocate(static_cast<uint32_t>(plan.count) * sizeof(int64_t)));
    if (plan.instants == nullptr) return false;
    for (int32_t file = first; file < plan.count; ++file)
        plan.instants[file] = emulated::LocalToInstant(WallClockOfPlannedFile(file));
    return true;
}

// Starts the workers on the files from `first` on; the run goes on with as
// many as could be made, or without.
void StartWorkers(int32_t first, bool stampLost) {
    int workers = WorkersFor(plan.count - first);
    if (workers < 1 || !HostPrepareWorkers() || !WorkOutInstants(first)) return;
    pool.first = first;
    pool.batch = workers / 4 < 1 ? 1 : workers / 4;
    pool.nextFile.store(first);
    pool.freed.store(0);
    pool.stopTaking.store(false);
    pool.stampLost.store(stampLost);
    pool.awaited.store(-1);
    pool.working.store(0);
    pool.workers = 0;
    for (int i = 0; i < workers; ++i) {
        pool.working.fetch_add(1);
        if (!HostStartThread(Work, nullptr, pool.threads[i])) {
            pool.working.fetch_sub(1);
            workersAllowed = i;
            break;
        }
        ++pool.workers;
    }
    pool.running = pool.workers > 0;
}

// Whether the file's record is done: a record holds one file at a time,
// and the one a ring's length before it may still be the pass's.
bool IsDone(int32_t file) {
    const Record& record = ring[file % kAheadSlots];
    return file < plan.count && record.state.load() == kDone && record.file.file == file;
}

// No worker will take the file: every worker has ended without taking it.
// The end is read first: until then a worker that has not yet seen
// stopTaking may still take the file.
bool IsLeft(int32_t file) { return pool.working.load() == 0 && file >= pool.nextFile.load(); }

// Waits until the file's worker is done with it; nullptr when no worker
// will take it. A sleep lasts until a few more files are done.
const Record* WaitForFile(int32_t file) {
    int32_t wakeAt = file + pool.batch;
    for (int spin = 0;; ++spin) {
        if (IsDone(file)) return &ring[file % kAheadSlots];
        if (IsLeft(file)) return nullptr;
        if (spin < kSpins) continue;
        if (pool.roomWaiters.load() > 0) WakeTheWorkers();
        if (wakeAt >= plan.count) wakeAt = plan.count - 1;
        pool.awaited.store(wakeAt);
        uint32_t signal = pool.doneSignal.load();
        if (!IsDone(file) && !IsDone(wakeAt) && !IsLeft(file)) HostSleepWhile(pool.doneSignal, signal);
        pool.awaited.store(-1);
        wakeAt = file;
    }
}

void StopWorkers() {
    if (!pool.running) return;
    pool.stopTaking.store(true);
    WakeTheWorkers();
    for (int i = 0; i < pool.workers; ++i) HostJoinThread(pool.threads[i]);
    pool.running = false;
}

// A record the pass never took: its stamp goes back and its host slot is
// let go of. Gives whether it held a file.
bool Undo(Record& record) {
    bool held = !emulated::Failed(record.file.opened);
    if (held) {
        if (record.file.stampSet && !emulated::Failed(record.file.set)) HostRestoreTimes(record.file.slot);
        HostReleaseFile(record.file.slot);
    }
    record.state.store(kFree);
    return held;
}

// Stops the workers and undoes every record from the pass's next file on
// (the file before it may still be open in the pass).
bool StopAndUndoBeyondThePass() {
    bool any = pool.running;
    StopWorkers();
    for (int32_t file = plan.next; file < plan.count && file < plan.next + kAheadSlots - 1; ++file)
        if (IsDone(file)) any = Undo(ring[file % kAheadSlots]) || any;
    return any;
}

}  // namespace

namespace emulated {

void SetJobs(int jobs) { jobsAsked = jobs; }

// Only a pass in the root of drive C:, the run's directory, is planned; its
// countdown is cut where it leaves the years a DOS stamp holds, where the
// pass stamps nothing.
void BeginPass(const NameList& names, int16_t count, const WorkingStamp& first) {
    EndPass();
    workersAllowed = kMostWorkers;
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
    plan = Plan{};
}

const FileAhead* TakeFileAhead(const char* path, uint8_t access, bool mayStart, bool stampLost) {
    if (plan.abandoned || plan.next >= plan.count) return nullptr;
    int32_t file = plan.next;
    if (access != kPlannedAccess || !IsPathOfPlannedFile(path, file)) {
        AbandonPlan();
        return nullptr;
    }
    plan.next = file + 1;
    if (pool.running && file >= pool.first) {
        const Record* record = WaitForFile(file);
        if (record != nullptr) return &record->file;
        StopWorkers();
        return nullptr;
    }
    if (!pool.running && mayStart) StartWorkers(file + 1, stampLost);
    return nullptr;
}

bool IsPlannedStamp(const FileAhead& file, const DosDateTime& when) {
    return WallClockSeconds(when) == WallClockOfPlannedFile(file.file);
}

void GiveBackFileAhead(const FileAhead& file) {
    ring[file.file % kAheadSlots].state.store(kFree);
    if (!pool.running || file.file < pool.first) return;
    uint32_t freed = pool.freed.fetch_add(1) + 1;
    if (freed % kRoomStep == 0 && pool.roomWaiters.load() > 0) WakeTheWorkers();
}

void NoteStampLost() {
    if (pool.running) pool.stampLost.store(true);
}

void AbandonPlan() {
    StopAndUndoBeyondThePass();
    plan.abandoned = true;
}

bool LetGoOfFilesAhead() {
    int had = pool.workers > 0 ? pool.workers : workersAllowed;  // the workers that ran last
    bool any = StopAndUndoBeyondThePass();
    workersAllowed = had / 2;
    return any;
}

}  // namespace emulated

void HostBeginStampingPass(const NameList& names, int16_t count, const WorkingStamp& first) {
    emulated::BeginPass(names, count, first);
}

void HostEndStampingPass() { emulated::EndPass(); }
