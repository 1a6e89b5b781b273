// Drive C: at the start of a run, and the report at its end.

#include "dosfile/platform/emulated/drive.h"

#include <cstring>

#include "dosfile/platform/emulated/ahead.h"
#include "dosfile/platform/emulated/hostops.h"
#include "dosfile/platform/emulated/interrupt.h"
#include "dosfile/platform/emulated/searchslots.h"
#include "dosfile/platform/ui/output.h"
#include "dosfile/platform/ui/progress.h"
#include "dosfile/platform/ui/report.h"

namespace {

// Long enough for a run of the largest directory to end, short enough for a
// user who started a run beside a timer's to be told soon.
constexpr uint32_t kLockWaitMilliseconds = 3000;

void WriteProblem(const char* first, const char* directory, const char* last, const char* lineEnd) {
    char message[ui::kProblemCapacity + 128] = "";
    strncat(message, first, sizeof message - 1);
    strncat(message, directory, sizeof message - strlen(message) - 1);
    strncat(message, last, sizeof message - strlen(message) - 1);
    ui::WriteProblemReport(message, lineEnd);
}

// Two runs on one directory would hand out their stamps interleaved, out of
// name order: a real run waits for the one before it, and ends having
// changed nothing when that one does not end in time. A dry run changes
// nothing and takes no lock. Where no lock can be had the run goes on, and
// says so.
void LockRunDirectory(const char* directory, const char* lineEnd) {
    const char* problem = "";
    DriveLock lock = HostLockDriveC(kLockWaitMilliseconds, problem);
    if (lock == DriveLock::Held) return;
    if (lock == DriveLock::HeldByAnother) {
        WriteProblem("another run holds the directory ", directory, "", lineEnd);
        ui::HostExit(1);
    }
    char rest[256] = ": ";
    strncat(rest, problem, sizeof rest - 64);
    strcat(rest, "; the run goes on without the lock");
    WriteProblem("cannot lock the directory ", directory, rest, lineEnd);
}

}  // namespace

namespace emulated {

void MountRunDirectory(const ui::CommandLine& command, const char* lineEnd) {
    // A current directory that cannot be opened is not refused here: the
    // listing meets the failure and reports it as a run that cannot be made.
    bool mounted = MountDriveC(command.directory == nullptr ? "." : command.directory, "");
    if (!mounted && command.directory != nullptr) {
        bool unreadable = false;
        const char* problem = HostDirectoryProblem(command.directory, unreadable);
        if (unreadable) ui::HostExit(ui::RefuseUnreadableDirectory(command.directory, problem, lineEnd));
        ui::HostExit(ui::RefuseDirectory(command.directory, problem, lineEnd));
    }
    if (mounted && command.mode != ui::ReportMode::DryRun)
        LockRunDirectory(command.directory == nullptr ? "." : command.directory, lineEnd);
    ui::SetReportMode(command.mode);
    ui::SetQuiet(command.quiet);
    emulated::SetJobs(command.jobs);
}

// The look-alikes cost a directory read of their own, which only a run
// that lists its files makes. An interrupt after the pass still ends the
// run with the line that tells how far it came.
void EndRunReport() {
    emulated::StopIfInterrupted();
    ui::EndProgress();
    const char* pattern = emulated::LastSearchPattern();
    if (ui::ReportsFiles() && pattern[0] != '\0') HostReportLookAlikes(pattern);
    ui::WriteDryRunSummary();
    emulated::DisarmOrderlyStop();
}

}  // namespace emulated
