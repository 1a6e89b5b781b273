// The program on the hosts that emulate DOS: each DIRECTORY of the command
// line is worked on in turn, as a run of its own, and the exit status is
// the worst of theirs.

#include <csetjmp>

#include "dosfile/platform/emulated/drive.h"
#include "dosfile/platform/host.h"
#include "driver/kelvorin.h"

namespace {

// A run that cannot be made comes back here from HostFatal, its report
// made, and the next directory is still worked on.
int RunInDirectory(int run) {
    if (emulated::DirectoryNamedBefore(run)) return 0;
    if (!emulated::BeginDirectoryRun(run)) return 1;
    if (setjmp(emulated::RunEndPoint()) == 0) Kelvorin();
    return emulated::EndDirectoryRun();
}

}  // namespace

int main(int argc, char** argv) {
    HostStart(argc, argv);
    int worst = 0;
    for (int run = 0; run < emulated::DirectoryRunCount() && emulated::InvocationGoesOn(); ++run) {
        int status = RunInDirectory(run);
        if (status > worst) worst = status;
    }
    return HostFinish(static_cast<int16_t>(worst));
}
