// The Linux host's file services beneath the DOS operations, shared by its
// source files:
//
//     paths.cpp     the mounted drive and DOS paths
//     searches.cpp  the searches of a directory
//     files.cpp     the open files: descriptors and their stamps
//     errors.cpp    host errors as DOS errors
//     hosttime.cpp  host time as local time and DOS words
//
// The directory the program is started in is mounted as the root of drive
// C:, the way a DOS emulator mounts a folder. DOS paths are resolved
// component by component beneath that root and never leave it: ".." is
// taken lexically and cannot climb above the root, no component may follow
// a symbolic link, and only names that DOS itself could hold (8.3 names)
// are seen or opened, so no host name can carry a separator or a wildcard
// into a DOS path.
#pragma once

#include <cstdint>
#include <ctime>

#include "dosfile/platform/dosops.h"
#include "dosfile/platform/emulated/dosnames.h"
#include "dosfile/platform/emulated/hostops.h"

namespace linuxhost {

// Host errors: the ones that mean the medium failed become critical errors,
// the rest DOS error codes. notFound is the code for a missing entry: 2 for
// the file named last in a path, 3 for a directory on the way to it.
DosResult HostFailure(int error, uint16_t notFound);

// A host error kept for the DOS call that met it to tell (emulated/hostops.h).
HostOutcome ErrorOutcome(int error, uint16_t notFound, ui::Refusal why = ui::Refusal::None);

// A resolved path: an open directory beneath the root and the name of the
// last component inside it.
struct ResolvedPath {
    int directoryFd;
    char name[emulated::kNameCapacity];
};

// Resolves a NUL-terminated DOS path whose last component names a file or
// a pattern. Directories are opened one by one without following links. It
// may run on a worker's thread: its outcome is told by the caller.
HostOutcome ResolvePath(const char* path, bool wildcards, ResolvedPath& resolved);

// Closes a directory that ResolvePath opened (the root stays open).
void ReleaseDirectory(int fd);

// The root's descriptor, -1 while nothing is mounted.
int RootDirectory();

// The DOS words of an instant, shown in local time.
void PackHostTime(time_t instant, uint16_t& time, uint16_t& date);

// For a new mount: every search ends; every open file goes, and what was
// learnt of the kernel is forgotten.
void EndAllSearches();
void LetAllFilesGo();

// After a mount: what the kernel lacks, and whether the directory's file
// system is mounted read-only, read once for the run.
void LearnAboutTheMount();

}  // namespace linuxhost
