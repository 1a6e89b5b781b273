// Drive C: of the emulating hosts: a host directory mounted as the DOS root.
#pragma once

#include <csetjmp>
#include <cstdint>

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
// until HostUnlockDriveC or the end of the process, waiting for another run
// to let it go for at most waitMilliseconds (on a clock that only moves
// forward). Unavailable is a root that cannot be locked at all (some
// network file systems refuse it), with the host's words for why in problem.
enum class DriveLock : uint8_t { Held, HeldByAnother, Unavailable };
DriveLock HostLockDriveC(uint32_t waitMilliseconds, const char*& problem);
void HostUnlockDriveC();

// What tells one directory from every other on the machine, whatever path
// names it: its file system's and its own number. False when the host
// cannot tell.
struct DirectoryIdentity {
    uint64_t volume;
    uint64_t file;
};
bool HostIdentifyDirectory(const char* hostPath, DirectoryIdentity& identity);

namespace emulated {

// At start-up, after the command line, before anything is read: every
// DIRECTORY is checked, in the order given. One that is missing or no
// directory ends the process (ui::HostExit) with the usage error's status,
// and nothing is read or changed. A directory named again, by the same path
// or another (a link), is worked on once. The report mode is set, and the
// progress line may show in each run as the host allows.
struct RunSettings {
    bool progressMayShow;
    bool progressOnTerminal;  // standard output is the same terminal
};
void PrepareDirectoryRuns(const ui::CommandLine& command, RunSettings settings, const char* lineEnd);

// The directories to work on: at least one, the current directory when the
// command line names none.
int DirectoryRunCount();

// Whether the invocation goes on to the next directory's run. This is the
// one place that decides it, before each directory.
bool InvocationGoesOn();

// Whether the run's directory is one an earlier run of the invocation works
// on: it is not worked on again.
bool DirectoryNamedBefore(int run);

// One directory's run, begun and ended around the driver's: BeginDirectoryRun
// mounts it as drive C:, takes its lock and starts its report; false when
// its run cannot be made (the report on standard error). EndDirectoryRun ends the report, lets the lock go and
// gives the run's exit status; a run that ended at once (EndRunAtOnce)
// gives 1.
bool BeginDirectoryRun(int run);
int EndDirectoryRun();

// A run that cannot be made ends at once (HostFatal) with its report on
// standard error. The directory loop marks, with setjmp around the driver,
// the point where the invocation then goes on; EndRunAtOnce goes back there
// while a directory's run is under way, and otherwise returns, for the host
// to end the process. The frames it leaves are the driver's and the
// host's report, which hold nothing to undo; the run's memory is given
// back by EndDirectoryRun.
std::jmp_buf& RunEndPoint();
void EndRunAtOnce();

// The run's first call on its drive, right after the banner: with more than
// one directory, a dry or verbose run's lines start with "DIRECTORY:", after
// a blank line from the directory before.
void StartDirectoryLines();

// The name list of a run that ended at once, while the list was held, goes
// back to the host (emulated/nameslots.cpp).
void ReleaseLeftNameList();

}  // namespace emulated
