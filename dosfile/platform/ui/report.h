// The report modes of the file services. In a dry run the set-date-and-time
// call records the stamp instead of setting it, and opens ask for no write
// access; in a dry run and a verbose run every file the
// stamping pass reaches gets one line on standard output, in countdown
// order:
//
//     YYYY-MM-DD HH:MM  NAME              the stamp it gets (would get)
//     kept              NAME  (REASON)    it keeps its own stamp
//
// The DOS operations call the Note functions at fixed points of their
// open, set and close calls, so the lines come from the same checks that
// decide a real run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dosfile/platform/dosops.h"

namespace ui {

enum class ReportMode : uint8_t {
    Plain,    // a plain run: no lines
    Verbose,  // a real run, with a line after each file
    DryRun,   // nothing changes; a line for each file
};

void SetReportMode(ReportMode mode);

// A quiet run (-q) writes no banner, and a quiet plain run nothing at all
// on standard output; errors still go to standard error.
void SetQuiet(bool quiet);

// True in a dry run and a verbose run: the files get their lines.
bool ReportsFiles();

// True in a dry run: nothing may be opened for writing, and the set call
// checks its handle and words and then records instead of setting.
bool StampsAreOnlyRecorded();

// The reasons for an open's refusal that its DOS status (access denied)
// does not tell apart; NotStamped is a file opened and closed without a
// set call.
enum class Refusal : uint8_t { None, ReadOnly, NotARegularFile, NotStamped };

// The open is about to refuse the file for this reason.
void NoteRefusal(Refusal why);

// After the open of a NUL-terminated DOS path: a refusal gets its
// "kept" line at once; a handle remembers the file's name for its line.
void NoteOpen(const char* path, DosResult result);

// After the set call on a handle: the stamp (words as DOS packs
// them) or the failure that its line will show.
void NoteStamp(uint16_t handle, uint16_t time, uint16_t date, DosResult result);

// Before a handle is closed: the file's line, if it has one.
void NoteClose(uint16_t handle);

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

// At the end of a dry run: "Dry run: nothing changed; N packet files would
// be stamped, K kept." with the counts of its stamp and kept lines.
void WriteDryRunSummary();

// A report line, without line end, into line (room for kLineCapacity
// bytes); gives its length. name is a DOS name of up to 12 bytes.
inline constexpr uint16_t kLineCapacity = 96;
uint16_t FormatStampLine(char* line, const char* name, uint16_t nameLength, uint16_t time, uint16_t date);
uint16_t FormatKeptLine(char* line, const char* name, uint16_t nameLength, Refusal why, uint16_t dosStatus);
// The kept line of a file whose countdown left the years a stamp holds.
uint16_t FormatYearLine(char* line, const char* name, uint16_t nameLength);
uint16_t FormatDryRunSummary(char* line, uint16_t stamped, uint16_t kept);

}  // namespace ui
