// Drive C: for each directory of the invocation, and each run's report at
// its end.

#include "dosfile/platform/emulated/drive.h"

#include <cstring>

#include "dosfile/platform/emulated/ahead.h"
#include "dosfile/platform/emulated/hostops.h"
#include "dosfile/platform/emulated/interrupt.h"
#include "dosfile/platform/emulated/searchslots.h"
#include "dosfile/platform/host.h"
#include "dosfile/platform/nameslots.h"
#include "dosfile/platform/ui/output.h"
#include "dosfile/platform/ui/progress.h"
#include "dosfile/platform/ui/report.h"
#include "dosfile/platform/ui/safename.h"

namespace {

// Long enough for a run of the largest directory to end, short enough for a
// user who started a run beside a timer's to be told soon.
constexpr uint32_t kLockWaitMilliseconds = 3000;

constexpr int16_t kLightGrey = 7;
constexpr int16_t kBlack = 0;

// The invocation, set at start-up and read by the main thread alone.
struct Invocation {
    ui::CommandLine command;
    emulated::RunSettings settings;
    const char* lineEnd;
    int runCount;
    // Per directory: false for one named before, by whatever path.
    bool* worked;
};

// The run under way, on the main thread.
struct DirectoryRun {
    const char* directory;  // as the command line names it, "." for the current one
    bool underWay;          // between BeginDirectoryRun and EndDirectoryRun
    bool endedAtOnce;       // by EndRunAtOnce
    bool locked;
    bool headerDue;  // its "DIRECTORY:" line comes before its first line
};

Invocation invocation;
DirectoryRun current;
int headersWritten = 0;
bool bannerWritten = false;
std::jmp_buf runEndPoint;

const char* DirectoryOfRun(int run) {
    return invocation.command.directoryCount == 0 ? nullptr : invocation.command.directories[run];
}

void WriteProblem(const char* first, const char* directory, const char* last, const char* lineEnd) {
    auto piece = [](const char* text) {
        return ByteString{text, static_cast<uint16_t>(strnlen(text, ui::kProblemCapacity))};
    };
    const ByteString pieces[] = {piece(first), piece(directory), piece(last)};
    ui::WriteProblemReport(pieces, 3, lineEnd);
}

// Two runs on one directory would hand out their stamps interleaved, out of
// name order: a real run waits for the one before it, and changes nothing
// when that one does not end in time. A dry run changes nothing and takes
// no lock. Where no lock can be had the run goes on, and says so.
bool LockRunDirectory(const char* directory, const char* lineEnd) {
    const char* problem = "";
    DriveLock lock = HostLockDriveC(kLockWaitMilliseconds, problem);
    if (lock == DriveLock::Held) {
        current.locked = true;
        return true;
    }
    if (lock == DriveLock::HeldByAnother) {
        WriteProblem("another run holds the directory ", directory, "", lineEnd);
        return false;
    }
    char rest[256] = ": ";
    strncat(rest, problem, sizeof rest - 64);
    strcat(rest, "; the run goes on without the lock");
    WriteProblem("cannot lock the directory ", directory, rest, lineEnd);
    return true;
}

// A directory that cannot be mounted: missing or no directory is a usage
// error; one that is there but may not be read is a run that cannot be
// made.
bool IsUnreadable(const char* directory, const char*& problem) {
    bool unreadable = false;
    problem = HostDirectoryProblem(directory, unreadable);
    return unreadable;
}

// The same directory by another path (a link, "." beside its full path) is
// one the invocation already works on.
bool NamedBefore(int run, const DirectoryIdentity* identities, const bool* identified) {
    for (int earlier = 0; earlier < run; ++earlier) {
        if (!identified[earlier] || !invocation.worked[earlier]) continue;
        if (identities[earlier].volume == identities[run].volume && identities[earlier].file == identities[run].file)
            return true;
    }
    return false;
}

void* TakeMemory(size_t bytes) {
    void* block = HostAllocate(static_cast<uint32_t>(bytes));
    if (block == nullptr) HostFatal("Out of memory");
    return block;
}

// A name in the report's safe form: the directory as the command line gave
// it, so that no byte of it moves the cursor or colours the terminal.
void WriteDirectoryHeader(const char* directory) {
    ConsoleSetColour(kLightGrey, kBlack);
    if (headersWritten > 0) ConsoleWriteLine("", 0);
    ui::WriteShownName(directory, strlen(directory));
    ConsoleWriteLine(":", 1);
    ++headersWritten;
}

}  // namespace

namespace emulated {

void PrepareDirectoryRuns(const ui::CommandLine& command, RunSettings settings, const char* lineEnd) {
    invocation.command = command;
    invocation.settings = settings;
    invocation.lineEnd = lineEnd;
    invocation.runCount = command.directoryCount == 0 ? 1 : command.directoryCount;
    invocation.worked = static_cast<bool*>(TakeMemory(static_cast<size_t>(invocation.runCount) * sizeof(bool)));
    auto* identities = static_cast<DirectoryIdentity*>(
        TakeMemory(static_cast<size_t>(invocation.runCount) * sizeof(DirectoryIdentity)));
    bool* identified = static_cast<bool*>(TakeMemory(static_cast<size_t>(invocation.runCount) * sizeof(bool)));
    for (int run = 0; run < invocation.runCount; ++run) {
        const char* directory = DirectoryOfRun(run);
        invocation.worked[run] = true;
        identified[run] = HostIdentifyDirectory(directory == nullptr ? "." : directory, identities[run]);
        // The current directory is not refused here: the listing meets a
        // failure and reports it as a run that cannot be made.
        if (directory == nullptr || MountDriveC(directory, "")) continue;
        const char* problem = "";
        if (!IsUnreadable(directory, problem)) ui::HostExit(ui::RefuseDirectory(directory, problem, lineEnd));
    }
    for (int run = 1; run < invocation.runCount; ++run)
        if (identified[run] && NamedBefore(run, identities, identified)) invocation.worked[run] = false;
    HostRelease(identified);
    HostRelease(identities);
    ui::SetReportMode(command.mode);
    ui::SetQuiet(command.quiet);
    emulated::SetJobs(command.jobs);
}

int DirectoryRunCount() { return invocation.runCount; }

// An interrupt ends the whole invocation: no later directory is started.
bool InvocationGoesOn() { return !emulated::RunWasInterrupted(); }

bool DirectoryNamedBefore(int run) { return !invocation.worked[run]; }

bool BeginDirectoryRun(int run) {
    const char* given = DirectoryOfRun(run);
    current = DirectoryRun{};
    current.directory = given == nullptr ? "." : given;
    current.headerDue = invocation.runCount > 1 && ui::ReportsFiles();
    bool mounted = MountDriveC(current.directory, "");
    if (!mounted && given != nullptr) {
        const char* problem = "";
        if (IsUnreadable(given, problem)) {
            ui::RefuseUnreadableDirectory(given, problem, invocation.lineEnd);
        } else {
            // It was a directory when the invocation began.
            char rest[256] = "': ";
            strncat(rest, problem, sizeof rest - 8);
            WriteProblem("cannot work in '", given, rest, invocation.lineEnd);
        }
        return false;
    }
    if (mounted && invocation.command.mode != ui::ReportMode::DryRun &&
        !LockRunDirectory(current.directory, invocation.lineEnd))
        return false;
    ui::StartDirectoryReport();
    ui::StartProgress(invocation.settings.progressMayShow, invocation.settings.progressOnTerminal);
    current.underWay = true;
    return true;
}

// The look-alikes cost a directory read of their own, which only a run
// that lists its files makes. An interrupt after the pass still ends the
// run with the line that tells how far it came.
int EndDirectoryRun() {
    int status = 1;
    if (!current.endedAtOnce) {
        emulated::StopIfInterrupted();
        ui::EndProgress();
        const char* pattern = emulated::LastSearchPattern();
        if (ui::ReportsFiles() && pattern[0] != '\0') HostReportLookAlikes(pattern);
        ui::WriteDryRunSummary();
        status = ui::ExitStatusOfRun(0);
    }
    emulated::DisarmOrderlyStop();
    ReleaseLeftNameList();
    if (current.locked) HostUnlockDriveC();
    current.underWay = false;
    return status;
}

std::jmp_buf& RunEndPoint() { return runEndPoint; }

void EndRunAtOnce() {
    if (!current.underWay) return;
    current.endedAtOnce = true;
    std::longjmp(runEndPoint, 1);
}

void StartDirectoryLines() {
    if (!current.underWay || !current.headerDue) return;
    current.headerDue = false;
    WriteDirectoryHeader(current.directory);
}

}  // namespace emulated

// The banner heads the invocation's output once, in the first run that
// gets as far as writing it.
bool HostShowsBanner() {
    if (ui::quietRun || bannerWritten) return false;
    bannerWritten = true;
    return true;
}

bool HostSeparatesNoFilesMessage() { return !ui::quietRun; }
