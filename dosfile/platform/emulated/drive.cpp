// Drive C: at the start of a run.

#include "dosfile/platform/emulated/drive.h"

#include "dosfile/platform/ui/output.h"
#include "dosfile/platform/ui/report.h"

namespace emulated {

void MountRunDirectory(const ui::CommandLine& command, const char* lineEnd) {
    if (command.directory == nullptr) {
        MountDriveC(".", "");
    } else if (!MountDriveC(command.directory, "")) {
        bool unreadable = false;
        const char* problem = HostDirectoryProblem(command.directory, unreadable);
        if (unreadable) ui::HostExit(ui::RefuseUnreadableDirectory(command.directory, problem, lineEnd));
        ui::HostExit(ui::RefuseDirectory(command.directory, problem, lineEnd));
    }
    ui::SetReportMode(command.mode);
}

}  // namespace emulated
