// The Windows host's file services beneath the DOS operations, shared by
// its source files:
//
//     paths.cpp     the mounted drive, DOS paths and names as stored
//     searches.cpp  the searches of a directory
//     files.cpp     the open files and their stamps
//     errors.cpp    host errors as DOS errors
//     hosttime.cpp  host time as local time and DOS words
//
// The directory the program is started in is mounted as the root of drive
// C:, the way a DOS emulator mounts a folder. DOS paths are resolved
// component by component beneath that root and never leave it: ".." is
// taken lexically and cannot climb above the root, no component may be a
// reparse point (symbolic link, junction), and only names that DOS itself
// could hold (8.3 names in the OEM code page) are seen or opened, so no
// host name can carry a separator, a wildcard or a device name into a DOS
// path.
//
// Every host path is a full path with the \\?\ prefix, which Windows takes
// literally: CON.PKT or NUL.PKT is the file of that name, never a device,
// and no trailing dot or blank is stripped behind the program's back.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "dosfile/platform/dosops.h"
#include "dosfile/platform/emulated/dosnames.h"
#include "dosfile/platform/emulated/hostops.h"

namespace windowshost {

using emulated::kNameCapacity;

// Host errors: the ones that mean the medium failed become critical errors,
// the rest DOS error codes. notFound is the code for a missing entry: 2 for
// the file named last in a path, 3 for a directory on the way to it.
DosResult HostFailure(DWORD error, uint16_t notFound);

// A host error kept for the DOS call that met it to tell (emulated/hostops.h).
HostOutcome ErrorOutcome(DWORD error, uint16_t notFound, ui::Refusal why = ui::Refusal::None);

// The OEM bytes of a stored wide name of up to MAX_PATH characters, into
// bytes (room for capacity): their count, or -1 when the code page has no
// bytes that give back exactly that name, or they do not fit.
int OemFormOf(const wchar_t* stored, size_t length, char* bytes, size_t capacity);

// A stored wide name as DOS sees it, into name: false when it has no DOS
// form (see paths.cpp).
bool StoredNameToDos(const wchar_t* stored, size_t length, char name[kNameCapacity]);

// Resolves a NUL-terminated DOS path whose last component names a file or
// a pattern: on success HostPath() names the directory that holds it, the
// directories on the way are held (ReleaseHeldDirectories lets them go),
// and name is the last component.
HostOutcome ResolvePath(const char* path, bool wildcards, char name[kNameCapacity]);
void ReleaseHeldDirectories();

// Whether the mounted directory lies on a volume that is read-only, read
// once at the mount, for a dry run to tell.
bool OnReadOnlyVolume();

// The host path that ResolvePath left, NUL-terminated, and a backslash and
// a DOS name in its host form appended to it (false when it has none).
const wchar_t* HostPath();
bool AppendToHostPath(const char* name);

// A DOS name as the host names it, into name (room for kNameCapacity
// characters): its OEM bytes as the wide characters they stand for, a
// trailing dot dropped; false when the bytes stand for no characters, or
// are not the bytes that those characters have (the bytes a listing shows).
bool HostFormOfDosName(const char* dosName, wchar_t* name, size_t& length);

// Wide characters and their count.
struct WideName {
    const wchar_t* text;
    size_t length;
};

// The one exact-name comparison: whether the host's name of what a handle
// reached (beneath its volume) is the path asked for, case and all: the
// root's own name (rootName.text is nullptr where the host cannot tell it)
// and then the host form of the path beneath the root. So no link is
// followed, not one to a name that differs only in case (a case-sensitive
// directory can hold both), nor one to a file of the same name elsewhere,
// and no short name that the host made up reaches a file.
bool IsNameAskedFor(WideName reported, WideName rootName, WideName beneath);

// A host path and the room to read a handle's name back into, for one open
// at a time: the main thread's (MainScratch(): HostPath() and the room
// beside it) or one of each file that a worker holds ahead of the pass
// (AheadScratch, made by HostPrepareWorkers for names at the root).
struct OpenScratch {
    wchar_t* path;  // NUL-terminated
    size_t length;
    uint8_t* nameRoom;
    size_t nameRoomSize;
};
OpenScratch MainScratch();
bool AheadScratch(int slot, const char* dosName, OpenScratch& scratch);
bool PrepareAheadScratch(int slots);

// Whether an open file or directory is the entry at the scratch's path, by
// IsNameAskedFor with the name the host gives the handle; false with the
// host error when that name cannot be had.
bool HandleHasName(HANDLE handle, const OpenScratch& scratch, DWORD& error);

// Host time. The clock reading, the stamps and the listing all turn
// universal time into local time through LocalTimeOfFileTime, by the
// zone's rules for the year in question, so that the current minute and
// the stamps counted back from it agree in every zone: the local wall-clock
// reading of a universal time, false when the zone cannot show it.
bool LocalTimeOfFileTime(const FILETIME& universal, SYSTEMTIME& local);

// An instant (seconds since 1 January 1970 UTC) as a FILETIME and back
// (to the second below), and the DOS words of a FILETIME shown in local
// time.
FILETIME FileTimeOfInstant(int64_t instant);
int64_t InstantOfFileTime(const FILETIME& time);
void PackHostTime(const FILETIME& written, uint16_t& time, uint16_t& date);

// For a new mount: every search ends, and what the last drive showed of
// the times it keeps is forgotten.
void EndAllSearches();
void ForgetHowTimesAreKept();

}  // namespace windowshost

// The system clock, universal time. It lives apart from the clock readings
// that use it (windows/host.cpp), with C linkage, so that a test program
// can answer it with times of its own (the linker's --wrap).
extern "C" void HostReadSystemClock(FILETIME* now);
