// Drive C: at the start of a run, and the report at its end.

#include "dosfile/platform/emulated/drive.h"

#include "dosfile/platform/emulated/hostops.h"
#include "dosfile/platform/emulated/searchslots.h"
#include "dosfile/platform/ui/output.h"
#include "dosfile/platform/ui/progress.h"
#include "dosfile/platform/ui/report.h"

namespace emulated {

void MountRunDirectory(const ui::CommandLine& command, const char* lineEnd) {
    if (command.directory == nullptr) {
        MountDriveC(".", "");
    } else if (!MountDriveC(command.directory, "")) {
        const char* problem = HostDirectoryProblem(command.directory);
        ui::HostExit(ui::RefuseDirectory(command.directory, problem, lineEnd));
    }
    ui::SetReportMode(command.mode);
    ui::SetQuiet(command.quiet);
}

// The look-alikes cost a directory read of their own, which only a run
// that lists its files makes.
void EndRunReport() {
    ui::EndProgress();
    const char* pattern = emulated::LastSearchPattern();
    if (ui::ReportsFiles() && pattern[0] != '\0') HostReportLookAlikes(pattern);
    ui::WriteDryRunSummary();
}

}  // namespace emulated
