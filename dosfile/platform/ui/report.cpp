// The report modes of the file services: what a dry run records, the lines
// of a dry run and a verbose run, and the outcome of each file.

#include "dosfile/platform/ui/report.h"

#include <cstddef>

#include "common/types.h"
#include "dosfile/platform/dosops.h"
#include "dosfile/platform/host.h"
#include "dosfile/platform/ui/safename.h"

namespace {

using ui::Refusal;
using ui::ReportMode;

ReportMode reportMode = ReportMode::Plain;

// The reason noted for the next failure, and its year.
Refusal notedRefusal = Refusal::None;
int16_t notedYear = 0;

// The file between its open and its close. The file services open, set and
// close one file at a time, so one is enough. Its name is found in the
// open's path only when it will be told: at once when every file gets a
// line, and otherwise when a call on it fails. The path stays as it is
// until the close returns, so the name is told from the path itself. A
// plain run that stamps a file looks at nothing.
struct PendingFile {
    bool open;
    uint16_t handle;
    const char* path;
    bool named;
    const char* name;  // in path
    uint16_t nameLength;
    bool stampNoted;
    DosResult stamp;  // the set call's result
    uint16_t time;
    uint16_t date;
    Refusal why;  // the reason noted for a failed set
    int16_t year;
};

PendingFile pending;

// What became of one file: stamped with the words, or kept for a reason.
struct FileOutcome {
    bool stamped;
    uint16_t time;
    uint16_t date;
    Refusal why;
    uint16_t dosStatus;
    int16_t year;
};

constexpr int16_t kLightGrey = 7;
constexpr int16_t kBlack = 0;

bool Reporting() { return reportMode != ReportMode::Plain; }

// The compiler knows a literal's length; the DOS program measures other
// text with one string instruction, not a loop of its own.
[[gnu::always_inline]] inline size_t TextLength(const char* text) { return __builtin_strlen(text); }

uint16_t DosNameLength(size_t count) {
    return static_cast<uint16_t>(count < kDosNameCapacity - 1 ? count : kDosNameCapacity - 1);
}

// The last component of a DOS path, cut to what a DOS name can hold: where
// it starts in the path, and its length. The path's end is known, so only
// the name is looked at.
const char* NameIn(const char* path, size_t length, uint16_t& nameLength) {
    const char* const end = path + length;
    const char* start = end;
    for (; start != path; --start) {
        const char c = start[-1];
        if (c == '\\' || c == '/' || c == ':') break;
    }
    nameLength = DosNameLength(static_cast<size_t>(end - start));
    return start;
}

// While the stamping pass is on, the paths it hands the file services are
// its directory part, in place, followed by a name: a name in such a path
// starts right after the part, and only a path elsewhere is looked at.
struct PassDirectory {
    const char* bytes;  // nullptr between passes
    uint16_t length;
};

PassDirectory passDirectory{nullptr, 0};

const char* NameOfPath(const char* path, size_t length, uint16_t& nameLength) {
    if (path != passDirectory.bytes || length < passDirectory.length) return NameIn(path, length, nameLength);
    nameLength = DosNameLength(length - passDirectory.length);
    return path + passDirectory.length;
}

[[gnu::always_inline]] inline const char* NameOfPath(const char* path, uint16_t& nameLength) {
    if (path != passDirectory.bytes) return NameIn(path, TextLength(path), nameLength);
    const char* name = path + passDirectory.length;
    nameLength = DosNameLength(TextLength(name));
    return name;
}

// The pending file's name, in its open's path, found once.
void NamePending() {
    if (pending.named) return;
    pending.name = NameOfPath(pending.path, pending.nameLength);
    pending.named = true;
}

Refusal TakeNotedRefusal(int16_t& year) {
    Refusal why = notedRefusal;
    year = notedYear;
    notedRefusal = Refusal::None;
    return why;
}

// The lines come after the banner, in the console's plain colour.
void SetLineColour() {
    static bool colourSet = false;
    if (!colourSet) ConsoleSetColour(kLightGrey, kBlack);
    colourSet = true;
}

void WriteLine(const char* line, uint16_t length) {
    SetLineColour();
    ConsoleWriteLine(line, length);
}

void WriteStampLine(const char* line, uint16_t length) {
    ++ui::directoryTally.stampLines;
    WriteLine(line, length);
}

void WriteKeptLine(const char* line, uint16_t length) {
    ++ui::directoryTally.keptLines;
    WriteLine(line, length);
}

struct LineBuilder {
    char* line;
    uint16_t length;

    // The text, cut where the line is full, in one block copy.
    void Text(const char* text, size_t count) {
        const size_t room = ui::kLineCapacity - length;
        if (count > room) count = room;
        __builtin_memcpy(line + length, text, count);
        length = static_cast<uint16_t>(length + count);
    }
    [[gnu::always_inline]] void Text(const char* text) { Text(text, TextLength(text)); }
    void Name(const char* name, uint16_t count) {
        char shown[kShownNameCapacity];
        const char* bytes = ShowPacketName(name, count, shown);
        Text(bytes, count);
    }
    void Digits(unsigned value, int width) {
        char digits[5];
        for (int i = width - 1; i >= 0; --i) {
            digits[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        Text(digits, static_cast<size_t>(width));
    }
    void Number(unsigned value) {
        int width = 1;
        for (unsigned rest = value / 10; rest > 0; rest /= 10) ++width;
        Digits(value, width);
    }
};

// Short names of the DOS error codes a stamp can meet; 19 to 31 are the
// critical errors 0 to 12 as the guard reports them.
const char* DosErrorName(uint16_t status) {
    switch (status) {
    case kDosFileNotFound:
        return "file not found";
    case kDosPathNotFound:
        return "path not found";
    case kDosTooManyOpenFiles:
        return "too many open files";
    case kDosAccessDenied:
        return "access denied";
    case kDosInvalidHandle:
        return "invalid handle";
    case 8:
        return "insufficient memory";
    case kDosInvalidData:
        return "invalid data";
    case 19:
        return "write-protected";
    case 21:
        return "drive not ready";
    case 29:
        return "write fault";
    case 30:
        return "read fault";
    case 31:
        return "general failure";
    case 32:
        return "sharing violation";
    case 33:
        return "lock violation";
    case kDosFailOnCriticalError:
        return "failed on a critical error";
    default:
        return status >= 19 && status <= 31 ? "critical error" : nullptr;
    }
}

const char* IgnoredReason(ui::Ignored why) {
    switch (why) {
    case ui::Ignored::LongName:
        return "name longer than DOS allows";
    case ui::Ignored::NotDosName:
        return "not a DOS name";
    case ui::Ignored::OutsideCodePage:
        return "name outside the OEM code page";
    case ui::Ignored::SymbolicLink:
        return "symbolic link";
    case ui::Ignored::Junction:
        return "junction";
    case ui::Ignored::ReparsePoint:
        return "reparse point";
    case ui::Ignored::Directory:
        return "directory";
    case ui::Ignored::Fifo:
        return "FIFO";
    case ui::Ignored::Socket:
        return "socket";
    case ui::Ignored::Device:
        return "device";
    case ui::Ignored::Hidden:
        return "hidden file";
    case ui::Ignored::System:
        return "system file";
    default:
        return "ignored";
    }
}

template <size_t N>
constexpr ByteString Words(const char (&text)[N]) {
    return ByteString{text, static_cast<uint16_t>(N - 1)};
}

// What standard error says of a file not stamped for each reason that
// names no number, ": not stamped: " and the reason's words, in the order
// of Refusal; none for the others. A line of the report takes the words
// alone.
constexpr ByteString kNotStampedBecause[] = {
    {nullptr, 0},  // None: the DOS status
    Words(": not stamped: read-only"),
    Words(": not stamped: not a regular file"),
    Words(": not stamped: no stamp was set"),
    Words(": not stamped: not the owner"),
    Words(": not stamped: the file is immutable or append-only"),
    Words(": not stamped: read-only file system"),
    Words(": not stamped: input/output error"),
    Words(": not stamped: the file system did not keep the time"),
    {nullptr, 0},  // YearPastFileSystem
    {nullptr, 0},  // YearOutsideStamp
    Words(": not stamped: this kernel needs /proc, which is missing or no procfs"),
};
static_assert(sizeof kNotStampedBecause / sizeof kNotStampedBecause[0] ==
              static_cast<size_t>(Refusal::NoTrustedProc) + 1);
constexpr ByteString kNotStamped = Words(": not stamped: ");

ByteString NotStampedBecause(Refusal why) { return kNotStampedBecause[static_cast<uint8_t>(why)]; }

ByteString FixedReason(Refusal why) {
    const ByteString told = NotStampedBecause(why);
    if (told.bytes == nullptr) return told;
    return ByteString{told.bytes + kNotStamped.length, static_cast<uint16_t>(told.length - kNotStamped.length)};
}

// The words of a reason, the same on standard output and on standard
// error.
void AddReason(LineBuilder& out, Refusal why, uint16_t dosStatus, int16_t year) {
    const ByteString fixed = FixedReason(why);
    if (fixed.bytes != nullptr) return out.Text(fixed.bytes, fixed.length);
    switch (why) {
    case Refusal::YearPastFileSystem:
        out.Text("year ");
        out.Number(static_cast<unsigned>(year));
        return out.Text(" is past what this file system stores");
    case Refusal::YearOutsideStamp:
        out.Text("year ");
        out.Number(static_cast<unsigned>(year < 0 ? 0 : year));
        return out.Text(" is outside 1980-2107, the years a stamp holds");
    default:
        break;
    }
    out.Text("DOS error ");
    out.Number(dosStatus);
    const char* meaning = DosErrorName(dosStatus);
    if (meaning != nullptr) {
        out.Text(": ");
        out.Text(meaning);
    }
}

// A read-only file and an entry that is no regular file keep their stamps
// as the rules say; any other file kept is one that could not be stamped.
bool KeptByDesign(Refusal why) { return why == Refusal::ReadOnly || why == Refusal::NotARegularFile; }

// "NAME: not stamped: REASON" to standard error, as "kelvorin: ..."; a
// dry run changes nothing and so meets no failure to tell. The name and
// fixed words go as they are; only a reason with a number is built.
void TellNotStamped(const char* name, uint16_t nameLength, const FileOutcome& outcome) {
    ui::directoryTally.anyFileNotStamped = true;
    char shown[kShownNameCapacity];
    ByteString pieces[2] = {{nullptr, nameLength}, NotStampedBecause(outcome.why)};
    pieces[0].bytes = ShowPacketName(name, pieces[0].length, shown);
    char told[ui::kLineCapacity];
    if (pieces[1].bytes == nullptr) {
        LineBuilder out{told, 0};
        out.Text(kNotStamped.bytes, kNotStamped.length);
        AddReason(out, outcome.why, outcome.dosStatus, outcome.year);
        pieces[1] = ByteString{told, out.length};
    }
    HostWarnPieces(pieces, 2);
}

// The one place where a file's outcome is told: its line in a dry or
// verbose run, and on standard error when a real run could not stamp it.
void Settle(const char* name, uint16_t nameLength, const FileOutcome& outcome) {
    if (Reporting()) {
        char line[ui::kLineCapacity];
        if (outcome.stamped)
            WriteStampLine(line, ui::FormatStampLine(line, name, nameLength, outcome.time, outcome.date));
        else
            WriteKeptLine(line,
                          ui::FormatKeptLine(line, name, nameLength, outcome.why, outcome.dosStatus, outcome.year));
    }
    if (!outcome.stamped && !KeptByDesign(outcome.why) && !ui::StampsAreOnlyRecorded())
        TellNotStamped(name, nameLength, outcome);
}

FileOutcome Kept(Refusal why, uint16_t dosStatus, int16_t year) {
    return FileOutcome{false, 0, 0, why, dosStatus, year};
}

}  // namespace

namespace ui {

DirectoryTally directoryTally;

// Twelve blanks after "kept" line the names up with those of the stamp
// lines, which start after "YYYY-MM-DD HH:MM  ".
const char kKeptColumn[] = "kept              ";

uint16_t FormatStampLine(char* line, const char* name, uint16_t nameLength, uint16_t time, uint16_t date) {
    DosDateTime when = UnpackDosWords(time, date);
    LineBuilder out{line, 0};
    out.Digits(static_cast<unsigned>(when.year), 4);
    out.Text("-");
    out.Digits(static_cast<unsigned>(when.month), 2);
    out.Text("-");
    out.Digits(static_cast<unsigned>(when.day), 2);
    out.Text(" ");
    out.Digits(static_cast<unsigned>(when.hour), 2);
    out.Text(":");
    out.Digits(static_cast<unsigned>(when.minute), 2);
    out.Text("  ");
    out.Name(name, nameLength);
    return out.length;
}

uint16_t FormatKeptLine(char* line, const char* name, uint16_t nameLength, Refusal why, uint16_t dosStatus,
                        int16_t year) {
    LineBuilder out{line, 0};
    out.Text(kKeptColumn);
    out.Name(name, nameLength);
    out.Text("  (");
    AddReason(out, why, dosStatus, year);
    out.Text(")");
    return out.length;
}

uint16_t FormatDryRunSummary(char* line, uint16_t stamped, uint16_t kept) {
    LineBuilder out{line, 0};
    out.Text("Dry run: nothing changed; ");
    out.Number(stamped);
    out.Text(stamped == 1 ? " packet file would be stamped, " : " packet files would be stamped, ");
    out.Number(kept);
    out.Text(" kept.");
    return out.length;
}

uint16_t FormatProgressText(char* text, int16_t file, int16_t fileCount) {
    LineBuilder out{text, 0};
    out.Text("Stamping ");
    out.Number(static_cast<unsigned>(file));
    out.Text(" of ");
    out.Number(static_cast<unsigned>(fileCount));
    return out.length;
}

// Eleven blanks after "ignored" line the names up with those of the other
// lines.
void ReportIgnored(const char* name, size_t length, Ignored why) {
    if (!Reporting() || why == Ignored::None) return;
    static const char kIgnoredColumn[] = "ignored           ";
    SetLineColour();
    ConsoleWrite(kIgnoredColumn, sizeof kIgnoredColumn - 1);
    WriteShownName(name, length);
    char reason[40];
    LineBuilder out{reason, 0};
    out.Text("  (");
    out.Text(IgnoredReason(why));
    out.Text(")");
    ConsoleWriteLine(reason, out.length);
}

void WriteDryRunSummary() {
    if (reportMode != ReportMode::DryRun) return;
    char line[kLineCapacity];
    WriteLine(line, FormatDryRunSummary(line, directoryTally.stampLines, directoryTally.keptLines));
}

void SetReportMode(ReportMode mode) { reportMode = mode; }

void NotePassDirectory(const char* directoryPart, uint16_t length) {
    passDirectory = PassDirectory{directoryPart, length};
}

bool quietRun = false;

void SetQuiet(bool quiet) { quietRun = quiet; }

bool ReportsFiles() { return Reporting(); }

bool StampsAreOnlyRecorded() { return reportMode == ReportMode::DryRun; }

bool ConfirmsEveryStamp() { return reportMode == ReportMode::Verbose; }

void NoteRefusal(Refusal why, int16_t year) {
    notedRefusal = why;
    notedYear = year;
}

void NoteOpen(const char* path, DosResult result) {
    int16_t year = 0;
    Refusal why = TakeNotedRefusal(year);
    if (result.failed) {
        uint16_t nameLength = 0;
        const char* name = NameOfPath(path, nameLength);
        return Settle(name, nameLength, Kept(why, result.value, year));
    }
    pending.open = true;
    pending.handle = result.value;
    pending.path = path;
    pending.named = false;
    pending.stampNoted = false;
    if (Reporting()) NamePending();
}

void NoteStamp(uint16_t handle, uint16_t time, uint16_t date, DosResult result) {
    int16_t year = 0;
    Refusal why = TakeNotedRefusal(year);
    if (!pending.open || pending.handle != handle) return;
    if (result.failed) NamePending();
    pending.stampNoted = true;
    pending.stamp = result;
    pending.time = time;
    pending.date = date;
    pending.why = why;
    pending.year = year;
}

// A file closed without a set call keeps its stamp; the open's success
// alone stamps nothing. A set that worked and a close that failed leave
// the stamp unsure: the file counts as not stamped.
void NoteClose(uint16_t handle, DosResult result) {
    int16_t year = 0;
    Refusal why = TakeNotedRefusal(year);
    if (!pending.open || pending.handle != handle) return;
    pending.open = false;
    // A plain run tells nothing of a file stamped.
    if (!Reporting() && pending.stampNoted && !pending.stamp.failed && !result.failed) return;
    FileOutcome outcome{};
    if (!pending.stampNoted)
        outcome = Kept(Refusal::NotStamped, 0, 0);
    else if (pending.stamp.failed)
        outcome = Kept(pending.why, pending.stamp.value, pending.year);
    else if (result.failed)
        outcome = Kept(why, result.value, year);
    else
        outcome = FileOutcome{true, pending.time, pending.date, Refusal::None, 0, 0};
    NamePending();
    Settle(pending.name, pending.nameLength, outcome);
}

void NoteYearNotStorable(const char* path, uint16_t length, int16_t year) {
    uint16_t nameLength = 0;
    const char* name = NameOfPath(path, length, nameLength);
    Settle(name, nameLength, Kept(Refusal::YearOutsideStamp, 0, year));
}

int ExitStatusOfRun(int status) { return status == 0 && directoryTally.anyFileNotStamped ? 1 : status; }

}  // namespace ui

bool HostShowsNoFilesMessage() { return !ui::quietRun || Reporting(); }

void HostNoteYearNotStorable(const ByteString& path, int16_t year) {
    ui::NoteYearNotStorable(path.bytes, path.length, year);
}
