// Drive C: of the emulating hosts: a host directory mounted as the DOS root.
#pragma once

#include "dosfile/platform/ui/commandline.h"

// Mounts hostRoot (a host path; UTF-8 on Windows) as the root of drive C:
// with currentDir (a DOS path below the root, "" for the root) as its
// current directory. Any search or open handle of an earlier mount is
// dropped. Gives false when hostRoot is no directory that can be opened;
// every path then fails with "path not found".
bool MountDriveC(const char* hostRoot, const char* currentDir);

// Why MountDriveC could not mount hostRoot, in the words of the Linux
// host's C library ("No such file or directory", "Not a directory", ...),
// and whether it is a directory (or may be one) that the user may not read.
// Each emulating host defines it.
const char* HostDirectoryProblem(const char* hostRoot, bool& unreadable);

// Serialises the runs on drive C:'s root on this machine: the lock is taken
// for the rest of the process, waiting for another run to let it go for at
// most waitMilliseconds (on a clock that only moves forward). Unavailable
// is a root that cannot be locked at all (some network file systems refuse
// it), with the host's words for why in problem.
enum class DriveLock : uint8_t { Held, HeldByAnother, Unavailable };
DriveLock HostLockDriveC(uint32_t waitMilliseconds, const char*& problem);

namespace emulated {

// At start-up, after the command line: mounts the run's DIRECTORY, or the
// current directory, as drive C:, takes the lock that keeps two runs on one
// directory apart, and sets the report mode. A DIRECTORY that cannot be
// mounted ends the process (ui::HostExit) with the usage error's status, or
// 1 when it cannot be read, before anything is read; so does a directory
// that another run holds past the wait.
void MountRunDirectory(const ui::CommandLine& command, const char* lineEnd);

// At the end of a run that got through, before the host's own last output:
// the progress line goes, and the report adds what follows the last file's
// line (the entries that look like packet files but are none, and a dry
// run's summary).
void EndRunReport();

}  // namespace emulated
