// The report modes of the file services: what a dry run records and the
// lines of a dry run and a verbose run.

#include "dosfile/platform/ui/report.h"

#include <cstring>

#include "common/types.h"
#include "dosfile/platform/dosops.h"
#include "dosfile/platform/host.h"

namespace {

using ui::Refusal;
using ui::ReportMode;

ReportMode reportMode = ReportMode::Plain;
bool quietRun = false;
Refusal notedRefusal = Refusal::None;

// The file between its open and its close. The file services open, set and
// close one file at a time, so one is enough.
struct PendingFile {
    bool open;
    uint16_t handle;
    char name[kDosNameCapacity];
    uint16_t nameLength;
    bool stampNoted;
    DosResult stamp;  // the set call's result
    uint16_t time;
    uint16_t date;
};

PendingFile pending;

// The lines written so far: files stamped (or, in a dry run, to be
// stamped) and files kept.
uint16_t stampLines = 0;
uint16_t keptLines = 0;

constexpr int16_t kLightGrey = 7;
constexpr int16_t kBlack = 0;

bool Reporting() { return reportMode != ReportMode::Plain; }

// The last component of a DOS path, cut to what a DOS name can hold.
void TakeName(const char* path, size_t length, char* name, uint16_t& nameLength) {
    size_t start = length;
    while (start > 0 && path[start - 1] != '\\' && path[start - 1] != '/' && path[start - 1] != ':') --start;
    nameLength = 0;
    for (size_t i = start; i < length && nameLength < kDosNameCapacity - 1; ++i) name[nameLength++] = path[i];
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
    ++stampLines;
    WriteLine(line, length);
}

void WriteKeptLine(const char* line, uint16_t length) {
    ++keptLines;
    WriteLine(line, length);
}

struct LineBuilder {
    char* line;
    uint16_t length;

    void Text(const char* text, size_t count) {
        for (size_t i = 0; i < count && length < ui::kLineCapacity; ++i) line[length++] = text[i];
    }
    void Text(const char* text) { Text(text, strlen(text)); }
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

// A host name in the report's safe form (see ReportIgnored), written a
// piece at a time: a host name may be far longer than a line.
void WriteShownName(const char* name, size_t length) {
    static const char kHexDigits[] = "0123456789abcdef";
    char piece[64];
    uint16_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '\\') {
            piece[used++] = '\\';
            piece[used++] = '\\';
        } else if (c > ' ' && c < 0x7F) {
            piece[used++] = static_cast<char>(c);
        } else {
            piece[used++] = '\\';
            piece[used++] = 'x';
            piece[used++] = kHexDigits[c >> 4];
            piece[used++] = kHexDigits[c & 15];
        }
        if (used > sizeof piece - 4) {
            ConsoleWrite(piece, used);
            used = 0;
        }
    }
    ConsoleWrite(piece, used);
}

}  // namespace

namespace ui {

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
    out.Text(name, nameLength);
    return out.length;
}

uint16_t FormatKeptLine(char* line, const char* name, uint16_t nameLength, Refusal why, uint16_t dosStatus) {
    LineBuilder out{line, 0};
    out.Text(kKeptColumn);
    out.Text(name, nameLength);
    out.Text("  (");
    if (why == Refusal::ReadOnly) {
        out.Text("read-only");
    } else if (why == Refusal::NotARegularFile) {
        out.Text("not a regular file");
    } else if (why == Refusal::NotStamped) {
        out.Text("not stamped");
    } else {
        out.Text("DOS error ");
        out.Number(dosStatus);
        const char* meaning = DosErrorName(dosStatus);
        if (meaning != nullptr) {
            out.Text(": ");
            out.Text(meaning);
        }
    }
    out.Text(")");
    return out.length;
}

uint16_t FormatYearLine(char* line, const char* name, uint16_t nameLength) {
    LineBuilder out{line, 0};
    out.Text(kKeptColumn);
    out.Text(name, nameLength);
    out.Text("  (year outside 1980-2107)");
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

// Eleven blanks after "ignored" line the names up with those of the other
// lines.
void ReportIgnored(const char* name, size_t length, Ignored why) {
    if (!Reporting() || why == Ignored::None) return;
    static const char kIgnoredColumn[] = "ignored           ";
    SetLineColour();
    ConsoleWrite(kIgnoredColumn, sizeof kIgnoredColumn - 1);
    WriteShownName(name, length);
    char reason[40] = "  (";
    strcat(reason, IgnoredReason(why));
    strcat(reason, ")");
    ConsoleWriteLine(reason, static_cast<uint16_t>(strlen(reason)));
}

void WriteDryRunSummary() {
    if (reportMode != ReportMode::DryRun) return;
    char line[kLineCapacity];
    WriteLine(line, FormatDryRunSummary(line, stampLines, keptLines));
}

void SetReportMode(ReportMode mode) { reportMode = mode; }

void SetQuiet(bool quiet) { quietRun = quiet; }

bool ReportsFiles() { return Reporting(); }

bool StampsAreOnlyRecorded() { return reportMode == ReportMode::DryRun; }

void NoteRefusal(Refusal why) {
    if (Reporting()) notedRefusal = why;
}

void NoteOpen(const char* path, DosResult result) {
    Refusal why = notedRefusal;
    notedRefusal = Refusal::None;
    if (!Reporting()) return;
    char name[kDosNameCapacity];
    uint16_t nameLength = 0;
    TakeName(path, strlen(path), name, nameLength);
    if (result.failed) {
        char line[kLineCapacity];
        WriteKeptLine(line, FormatKeptLine(line, name, nameLength, why, result.value));
        return;
    }
    pending = PendingFile{};
    pending.open = true;
    pending.handle = result.value;
    memcpy(pending.name, name, nameLength);
    pending.nameLength = nameLength;
}

void NoteStamp(uint16_t handle, uint16_t time, uint16_t date, DosResult result) {
    if (!Reporting() || !pending.open || pending.handle != handle) return;
    pending.stampNoted = true;
    pending.stamp = result;
    pending.time = time;
    pending.date = date;
}

// A file closed without a set call keeps its stamp; the open's success
// alone stamps nothing.
void NoteClose(uint16_t handle) {
    if (!Reporting() || !pending.open || pending.handle != handle) return;
    pending.open = false;
    char line[kLineCapacity];
    if (pending.stampNoted && !pending.stamp.failed)
        WriteStampLine(line, FormatStampLine(line, pending.name, pending.nameLength, pending.time, pending.date));
    else
        WriteKeptLine(line, FormatKeptLine(line, pending.name, pending.nameLength,
                                           pending.stampNoted ? Refusal::None : Refusal::NotStamped,
                                           pending.stamp.value));
}

}  // namespace ui

bool HostShowsBanner() { return !quietRun; }

bool HostShowsNoFilesMessage() { return !quietRun || Reporting(); }

void HostNoteYearNotStorable(const ByteString& path) {
    if (!Reporting()) return;
    char name[kDosNameCapacity];
    uint16_t nameLength = 0;
    TakeName(path.bytes, path.length, name, nameLength);
    char line[ui::kLineCapacity];
    WriteKeptLine(line, ui::FormatYearLine(line, name, nameLength));
}
