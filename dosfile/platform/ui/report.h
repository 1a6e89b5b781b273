// The report modes of the file services and the outcome of each file. In a
// dry run the set-date-and-time call records the stamp instead of setting
// it, and opens ask for no write access; in a dry run and a verbose run
// every file the stamping pass reaches gets one line on standard output,
// in countdown order:
//
//     YYYY-MM-DD HH:MM  NAME              the stamp it gets (would get)
//     kept              NAME  (REASON)    it keeps its own stamp
//
// In every real run, plain or verbose, a file that could not be stamped
// (anything but a read-only file or an entry that is no regular file) also
// gets "kelvorin: NAME: not stamped: REASON" on standard error, and the run
// ends with exit status 1.
//
// The DOS operations call the Note functions at fixed points of their
// open, set and close calls, so the lines come from the same checks that
// decide a real run, and each file's outcome is settled when its close (or
// its refused open) returns, in the order the pass reaches the files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dosfile/platform/dosops.h"

// A packet name as the lines and messages show it: ShowPacketName gives the
// bytes to write for the name's `length` bytes, in `shown` or the name
// itself, and their count in `length`; each host has its own form, in its
// shownname.h.
#include "shownname.h"

namespace ui {

enum class ReportMode : uint8_t {
    Plain,    // a plain run: no lines
    Verbose,  // a real run, with a line after each file
    DryRun,   // nothing changes; a line for each file
};

void SetReportMode(ReportMode mode);

// A quiet run (-q) writes no banner, and a quiet plain run nothing at all
// on standard output; errors still go to standard error.
// Each host's HostShowsBanner reads quietRun as SetQuiet left it.
void SetQuiet(bool quiet);
extern bool quietRun;

// True in a dry run and a verbose run: the files get their lines.
bool ReportsFiles();

// True in a dry run: nothing may be opened for writing, and the set call
// checks its handle and words and then records instead of setting.
bool StampsAreOnlyRecorded();

// True in a verbose run: the user asked to see what each file got, so each
// stamp is read back.
bool ConfirmsEveryStamp();

// Why a file keeps its stamp where its DOS status does not tell it all.
// A read-only file and an entry that is no regular file keep their stamps
// by design; for every other reason the file is one the run could not
// stamp. NotStamped is a file opened and closed without a set call.
enum class Refusal : uint8_t {
    None,  // the DOS status says why
    ReadOnly,
    NotARegularFile,
    NotStamped,
    NotTheOwner,
    Immutable,
    ReadOnlyFileSystem,
    InputOutputError,
    TimeNotKept,
    YearPastFileSystem,  // the year that the file system could not store
    YearOutsideStamp,    // the year that a DOS stamp cannot hold
    NoTrustedProc,
};

// The next open, set or close that fails does so for this reason (and,
// where the reason names one, this year).
void NoteRefusal(Refusal why, int16_t year = 0);

// From the start of a stamping pass to its end: every path the pass hands
// the file services is this directory part, in place, followed by a name
// (see HostBeginStampingPass); nullptr after the pass.
void NotePassDirectory(const char* directoryPart, uint16_t length);

// After the open of a NUL-terminated DOS path: a refusal settles the
// file's outcome at once; a handle remembers the path, which stays as it is
// until the handle's close returns (the file services keep it in their
// path buffer), and the file's name is taken from it when it is told.
void NoteOpen(const char* path, DosResult result);

// After the set call on a handle: the stamp (words as DOS packs them, of
// the local time the file got) or the failure.
void NoteStamp(uint16_t handle, uint16_t time, uint16_t date, DosResult result);

// After a handle's close: the file's outcome is settled, stamped only when
// both the set and the close succeeded.
void NoteClose(uint16_t handle, DosResult result);

// The stamping pass leaves the file at the DOS path alone: a DOS stamp
// cannot hold the year its countdown has reached.
void NoteYearNotStorable(const char* path, uint16_t length, int16_t year);

// Every file that was neither stamped nor kept by design has had its line
// on standard error ("kelvorin: NAME: not stamped: REASON"): the exit
// status of a run that reached its end is then 1, otherwise status.
int ExitStatusOfRun(int status);

// Why a directory entry that a user would take for a packet file (its
// name ends in .PKT, in any case) is none: its name is longer than DOS
// allows, or no DOS name at all, or has no form in the OEM code page, or
// the entry is no plain file.
enum class Ignored : uint8_t {
    None,
    LongName,
    NotDosName,
    OutsideCodePage,
    SymbolicLink,
    Junction,
    ReparsePoint,
    Directory,
    Fifo,
    Socket,
    Device,
    Hidden,
    System,
};

// In a dry run and a verbose run, after the last file's line, the host
// lists such entries: "ignored           NAME  (REASON)", NAME being the
// host's name, its bytes (UTF-8 on Windows) shown as the report shows
// every name it did not make: printable ASCII as it is, a backslash
// doubled and every other byte as \xHH, so that no name moves the cursor
// or colours the terminal, and each runs to the next blank.
void ReportIgnored(const char* name, size_t length, Ignored why);

// What the report tallies over one directory's run: whether a file was not
// stamped, and the stamp and kept lines written (files stamped, or in a dry
// run to be stamped, and files kept).
struct DirectoryTally {
    bool anyFileNotStamped;
    uint16_t stampLines;
    uint16_t keptLines;
};
extern DirectoryTally directoryTally;

// Before each directory's run, on the hosts that work on several: the
// tally starts afresh (ui/directoryreport.cpp).
void StartDirectoryReport();

// At the end of a dry run: "Dry run: nothing changed; N packet files would
// be stamped, K kept." with the counts of its stamp and kept lines.
void WriteDryRunSummary();

// A report line, without line end, into line (room for kLineCapacity
// bytes); gives its length. name is a DOS name of up to 12 bytes, shown as
// the host shows it.
inline constexpr uint16_t kLineCapacity = 84 + kShownNameCapacity;
uint16_t FormatStampLine(char* line, const char* name, uint16_t nameLength, uint16_t time, uint16_t date);
uint16_t FormatKeptLine(char* line, const char* name, uint16_t nameLength, Refusal why, uint16_t dosStatus,
                        int16_t year = 0);
uint16_t FormatDryRunSummary(char* line, uint16_t stamped, uint16_t kept);

// The progress line's words, "Stamping 1200 of 2661", without line end,
// for the pass at its file-th of fileCount files; gives their length, at
// most kProgressTextBytes, which each host paints in its own way.
inline constexpr uint16_t kProgressTextBytes = 23;  // "Stamping 32767 of 32767"
uint16_t FormatProgressText(char* text, int16_t file, int16_t fileCount);

}  // namespace ui
