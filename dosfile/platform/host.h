// What the program needs of its host besides the DOS file operations: the
// run's memory, the text console, the clock and the end of the process.
// Each host provides these in its own source file beneath this folder.
#pragma once

#include <cstdint>

#include "common/types.h"

// The names of the packet files (dosfile/platform/nameslots.h).
struct NameList;

// C linkage, as for the DOS operations: plain names for every caller.
extern "C" {

// Called once before the run and once at its end; HostFinish gives the
// process's exit status back to main. HostStart reads the command line the
// way the host's users expect; where it asks for no run (help, version, a
// usage error) the process ends there, before the directory or the clock
// is read.
void HostStart(int argumentCount, char** arguments);
int HostFinish(int16_t exitStatus);

// The run's memory. HostAllocate gives nullptr when the memory cannot be
// had; it never throws.
void* HostAllocate(uint32_t bytes);
void HostRelease(void* block);

// Writes "kelvorin: ", the message and a line end to standard error as one
// line; the run goes on. HostWarnPieces takes a message in pieces, each of
// its own length, and writes them one after another; HostWarn takes one
// that ends at its first zero byte.
void HostWarnPieces(const ByteString* pieces, uint16_t count);
inline void HostWarn(const char* message) {
    const ByteString whole{message, static_cast<uint16_t>(__builtin_strlen(message))};
    HostWarnPieces(&whole, 1);
}

// Ends the run at once: the message goes to standard error as
// "kelvorin: MESSAGE", and the exit status is 1.
[[noreturn]] void HostFatal(const char* message);

// Text console with the 16-colour DOS palette (0 black ... 15 bright white).
void ConsoleSetColour(int16_t foreground, int16_t background);
void ConsoleWrite(const char* bytes, uint16_t length);
void ConsoleWriteLine(const char* bytes, uint16_t length);

// The local clock, read as two readings, date first: ClockReadDate reads
// the clock and gives the local date of that reading, and ClockReadTime,
// called after it, gives the local time of day of the same reading. The
// two thus tell one instant, on every host: midnight passing between the
// calls cannot put the date a day behind the time, nor the time a day
// behind the date.
struct ClockDate {
    int16_t month;
    int16_t day;
    int16_t year;
};
struct ClockTime {
    int16_t hour;
    int16_t minute;
    int16_t second;
    int16_t hundredths;
};
ClockDate ClockReadDate();
ClockTime ClockReadTime();

// Whether the run writes its banner, and, in a directory without packet
// files, its message that says so. A quiet run (-q, /Q) writes no banner,
// and one that lists no files (no -n or -v) no message either.
bool HostShowsBanner();
bool HostShowsNoFilesMessage();

// Whether that message has an empty line before it: in every run that is
// not quiet, whether or not this directory's run wrote the banner.
bool HostSeparatesNoFilesMessage();

// The stamping pass is about to take file `file` (from 1) of `fileCount`:
// a host may show how far it has come. Called once per file, so it must
// cost next to nothing.
void HostNoteProgress(int16_t file, int16_t fileCount);

// The stamping pass hands its plan over before its first file: the names in
// countdown order (they stay as they are until HostEndStampingPass) and the
// stamp of the first; file k (from 1) gets that stamp less k - 1 minutes.
// A host may treat the files of the plan ahead of the pass, on threads of
// its own; the pass's own calls still come for every file, in list order,
// and decide what each file got. Each path the pass hands the file
// services is directoryPart, in place, followed by the file's name, until
// HostEndStampingPass. After the last file, HostEndStampingPass: nothing is
// treated ahead any more, and the names may go.
void HostBeginStampingPass(const NameList& names, int16_t count, const WorkingStamp& first,
                           const ByteString& directoryPart);
void HostEndStampingPass();

// Threads of the run's own, for the hosts that treat files ahead of the
// pass (Linux, Windows; the others define neither). HostStartThread runs
// body(argument) on a new thread, the HostThread staying where it is until
// HostJoinThread has waited for its end; it gives false when no thread can
// be made.
struct HostThread {
    uintptr_t handle;
    void (*body)(void* argument);
    void* argument;
};
bool HostStartThread(void (*body)(void* argument), void* argument, HostThread& thread);
void HostJoinThread(const HostThread& thread);

// The stamping pass leaves a file alone because a DOS stamp cannot hold the
// year its countdown has reached: the file is one the run could not stamp.
// The user interface defines it for every host (ui/report.cpp).
void HostNoteYearNotStorable(const ByteString& path, int16_t year);

}  // extern "C"
