// The report of each directory's run, on the hosts that work on several
// directories in one invocation.

#include "dosfile/platform/ui/report.h"

void ui::StartDirectoryReport() { directoryTally = DirectoryTally{}; }
