// KELVORIN: restamps the packet files of the directory it is started in so
// that their stamps follow their names. The greatest name gets the current
// minute, each next name one minute less, with second 0.

#include "driver/kelvorin.h"

#include "calendar/calendar.h"
#include "common/types.h"
#include "dosfile/guard.h"
#include "dosfile/listing.h"
#include "dosfile/platform/host.h"
#include "dosfile/platform/nameslots.h"
#include "dosfile/stamp.h"
#include "ordering/ordering.h"

namespace {

// ---------------------------------------------------------------------------
// Run state, alive for the whole run.

constexpr uint16_t kWorkingDirectoryCapacity = 67;  // "C:\" and up to 63 more
constexpr uint16_t kPathCapacity = 80;

char workingDirectoryText[kWorkingDirectoryCapacity];
ByteString workingDirectory;
char dateText[10];  // MM-DD-YYYY
char timeText[8];   // HH:MM:SS
WorkingStamp workingStamp;
char searchPatternText[kPathCapacity];
ByteString searchPattern;
int16_t fileCount;
DosStatus listingStatus;
NameList nameList;  // the slot buffer: each entry is its slot, trimmed

// Stamping pass.
int16_t caseFlag;
int16_t loopBound;
ByteString currentName;
char fullPathText[kPathCapacity];
ByteString fullPath;
DaySerial daySerial;

constexpr int16_t kBlack = 0;
constexpr int16_t kLightGrey = 7;
constexpr int16_t kLightGreen = 10;
constexpr int16_t kLightCyan = 11;
constexpr int16_t kBrightWhite = 15;

// The range of years a DOS stamp holds.
constexpr int16_t kFirstStampYear = 1980;
constexpr int16_t kLastStampYear = 2107;

struct BannerPiece {
    const char* text;
    int16_t foreground;
};

const BannerPiece kBanner[] = {
    {"KELVORIN ", kBrightWhite},
    {"- ", kLightGrey},
    {"(C) 2026 The Kelvorin Project ", kLightCyan},
    {"by ", kLightGrey},
    {"The Kelvorin Team (", kLightGreen},
    {"9:999/999", kBrightWhite},
    {")", kLightGreen},
};

const char kNoFilesMessage[] = "No .PKT files found...";
const char kPacketPattern[] = "*.PKT";

// CountFiles' counter stops at its top, 65535.
constexpr uint16_t kCounterTop = 65535;

// A search that finds nothing ends with "no more files", or on some DOS
// versions with "file not found": either way the directory was read.
constexpr DosStatus kDosFileNotFoundStatus = 2;

// What a failed listing's DOS status means, in the words of the report:
// each text follows the byte of its status.
const char kStatusReasons[] =
    "\3path not found\0\4too many open files\0\5access denied\0\17invalid drive\0"
    "\23disk write-protected\0\25drive not ready\0\27data error\0\31seek error\0"
    "\33sector not found\0\35write fault\0\36read fault\0\37general failure\0";

// ---------------------------------------------------------------------------
// Small text helpers over fixed buffers.

uint16_t TextLength(const char* text) {
    uint16_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

// Appends bytes to a buffer of the given capacity, dropping what does not fit.
void Append(char* buffer, uint16_t capacity, ByteString& text, const char* bytes, uint16_t length) {
    for (uint16_t i = 0; i < length && text.length < capacity; ++i) buffer[text.length++] = bytes[i];
    text.bytes = buffer;
}

void WriteTwoDigits(char* at, int16_t value) {
    at[0] = static_cast<char>('0' + value / 10 % 10);
    at[1] = static_cast<char>('0' + value % 10);
}

// A decimal number from the text, stored as the nearest 16-bit integer.
int16_t ReadDecimal(const char* text, uint16_t length) {
    int32_t value = 0;
    for (uint16_t i = 0; i < length; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT16_MAX) return INT16_MAX;
    }
    return static_cast<int16_t>(value);
}

// ---------------------------------------------------------------------------
// Start-up.

void WriteBanner() {
    ConsoleWriteLine("", 0);
    const uint16_t pieces = sizeof kBanner / sizeof kBanner[0];
    for (uint16_t i = 0; i < pieces; ++i) {
        ConsoleSetColour(kBanner[i].foreground, kBlack);
        if (i + 1 < pieces)
            ConsoleWrite(kBanner[i].text, TextLength(kBanner[i].text));
        else
            ConsoleWriteLine(kBanner[i].text, TextLength(kBanner[i].text));
    }
}

void KeepWorkingDirectory() {
    ByteString current = GetCurrentDir();  // valid only until the next service call
    workingDirectory = ByteString{workingDirectoryText, 0};
    Append(workingDirectoryText, kWorkingDirectoryCapacity, workingDirectory, current.bytes, current.length);
}

[[noreturn]] void ReportClockYear(int16_t year);

// A year of more than four digits has no date text; it is no year a stamp
// holds either.
void ReadDateText() {
    ClockDate date = ClockReadDate();
    if (date.year < 0 || date.year > 9999) ReportClockYear(date.year);
    WriteTwoDigits(dateText, date.month);
    dateText[2] = '-';
    WriteTwoDigits(dateText + 3, date.day);
    dateText[5] = '-';
    WriteTwoDigits(dateText + 6, static_cast<int16_t>(date.year / 100));
    WriteTwoDigits(dateText + 8, static_cast<int16_t>(date.year % 100));
}

// The time to the nearest whole second; the hour is carried into but not
// wrapped, so the last half second of a day reads 24:00:00.
void ReadTimeText() {
    ClockTime time = ClockReadTime();
    if (time.hundredths >= 50) ++time.second;
    if (time.second == 60) {
        time.second = 0;
        ++time.minute;
    }
    if (time.minute == 60) {
        time.minute = 0;
        ++time.hour;
    }
    WriteTwoDigits(timeText, time.hour);
    timeText[2] = ':';
    WriteTwoDigits(timeText + 3, time.minute);
    timeText[5] = ':';
    WriteTwoDigits(timeText + 6, time.second);
}

// 24:00 is no time of day: it is 00:00 of the next day.
void CarryHourIntoNextDay() {
    if (workingStamp.hour < 24) return;
    workingStamp.hour = 0;
    DateToSerial(workingStamp.month, workingStamp.day, workingStamp.year, daySerial);
    daySerial = daySerial + 1;
    SerialToDate(workingStamp.month, workingStamp.day, workingStamp.year, daySerial);
}

bool StampYearIsStorable();

void FillWorkingStamp() {
    workingStamp.month = ReadDecimal(dateText, 2);
    workingStamp.day = ReadDecimal(dateText + 3, 2);
    workingStamp.year = ReadDecimal(dateText + 6, 4);
    workingStamp.hour = ReadDecimal(timeText, 2);
    workingStamp.minute = ReadDecimal(timeText + 3, 2);
    CarryHourIntoNextDay();
    if (!StampYearIsStorable()) ReportClockYear(workingStamp.year);
}

// The working directory and the separator after it, which a root
// directory ("C:\") already ends in.
void AppendDirectory(char* buffer, ByteString& text) {
    Append(buffer, kPathCapacity, text, workingDirectory.bytes, workingDirectory.length);
    if (workingDirectory.length == 0 || workingDirectory.bytes[workingDirectory.length - 1] != '\\')
        Append(buffer, kPathCapacity, text, "\\", 1);
}

void BuildSearchPattern() {
    searchPattern = ByteString{searchPatternText, 0};
    AppendDirectory(searchPatternText, searchPattern);
    Append(searchPatternText, kPathCapacity, searchPattern, kPacketPattern, TextLength(kPacketPattern));
}

// ---------------------------------------------------------------------------
// Runs that cannot be made: the report goes to standard error, nothing is
// stamped and the exit status is 1.

// The report is built in the full path's buffer: no file is stamped after it.
ByteString report;

void AddToReport(const char* text) { Append(fullPathText, kPathCapacity - 1, report, text, TextLength(text)); }

void AddNumberToReport(uint16_t value) {
    char digits[6];
    char* first = digits + sizeof digits - 1;
    *first = '\0';
    do {
        *--first = static_cast<char>('0' + value % 10);
        value = static_cast<uint16_t>(value / 10);
    } while (value > 0);
    AddToReport(first);
}

[[noreturn]] void EndWithReport() {
    fullPathText[report.length] = '\0';
    HostFatal(fullPathText);
}

bool ListingFailed() { return listingStatus != 0 && listingStatus != kDosFileNotFoundStatus; }

[[noreturn]] void ReportUnreadableDirectory() {
    report = ByteString{fullPathText, 0};
    AddToReport("cannot read the directory: ");
    for (const char* known = kStatusReasons; *known != '\0'; known += TextLength(known) + 1) {
        if (static_cast<uint8_t>(*known) == listingStatus) {
            AddToReport(known + 1);
            EndWithReport();
        }
    }
    AddToReport("DOS error ");
    AddNumberToReport(static_cast<uint16_t>(listingStatus));
    EndWithReport();
}

// Every stamp of the run would lie in the clock's year or the one before:
// with a clock outside the years a stamp holds, the run says so once and
// stamps nothing.
[[noreturn]] void ReportClockYear(int16_t year) {
    report = ByteString{fullPathText, 0};
    AddToReport("the clock's year, ");
    AddNumberToReport(static_cast<uint16_t>(year < 0 ? 0 : year));
    AddToReport(", is outside 1980-2107; nothing stamped");
    EndWithReport();
}

// A count above 32767 no longer fits the signed count: it reads negative,
// and as unsigned it is the counter itself, exact below the counter's top.
[[noreturn]] void ReportTooManyFiles() {
    uint16_t counted = static_cast<uint16_t>(fileCount);
    report = ByteString{fullPathText, 0};
    AddToReport("more than 32767 .PKT files in the directory");
    if (counted != kCounterTop) {
        AddToReport(" (");
        AddNumberToReport(counted);
        AddToReport(")");
    }
    AddToReport("; nothing stamped");
    EndWithReport();
}

// What the name list needs and, where the host can tell, how much memory
// there was: a user short of memory learns how much to free. The need is
// rounded up and the memory free down, so the gap never looks smaller.
[[noreturn]] void ReportOutOfMemory(uint32_t bytesFree) {
    report = ByteString{fullPathText, 0};
    AddToReport("Out of memory");
    if (bytesFree != kFreeSpaceUnknown) {
        const uint32_t slotBytes = static_cast<uint32_t>(fileCount) * kNameSlotSize;
        AddToReport(": ");
        AddNumberToReport(static_cast<uint16_t>(fileCount));
        AddToReport(" packet files need ");
        AddNumberToReport(static_cast<uint16_t>((slotBytes + 1023) / 1024));
        AddToReport(" KiB, DOS has ");
        AddNumberToReport(static_cast<uint16_t>(bytesFree / 1024));
        AddToReport(" KiB free");
    }
    EndWithReport();
}

void WriteNoFilesMessage() {
    ConsoleSetColour(kBrightWhite, kBlack);
    if (HostSeparatesNoFilesMessage()) ConsoleWriteLine("", 0);
    ConsoleWriteLine(kNoFilesMessage, TextLength(kNoFilesMessage));
    ConsoleSetColour(kLightGrey, kBlack);
}

// ---------------------------------------------------------------------------
// Discovery.

// The list starts as blank slots, so a directory that shrank between the
// count and the read leaves empty names, never stray bytes.
void CreateNameBuffers() {
    uint32_t bytesFree = 0;
    if (!CreateNameList(nameList, static_cast<uint16_t>(fileCount), bytesFree)) ReportOutOfMemory(bytesFree);
}

// ---------------------------------------------------------------------------
// Stamping pass.

// One minute back; below hour 0 the date goes back one day.
void StepBackOneMinute() {
    workingStamp.minute = static_cast<int16_t>(workingStamp.minute - 1);
    if (workingStamp.minute >= 0) return;
    workingStamp.minute = 59;
    workingStamp.hour = static_cast<int16_t>(workingStamp.hour - 1);
    if (workingStamp.hour >= 0) return;
    workingStamp.hour = 23;
    DateToSerial(workingStamp.month, workingStamp.day, workingStamp.year, daySerial);
    daySerial = daySerial - 1;
    SerialToDate(workingStamp.month, workingStamp.day, workingStamp.year, daySerial);
}

// Only years a DOS stamp can hold are handed on: a countdown that passes
// 1 January 1980 leaves the remaining files as they are (each is told as
// a file not stamped), rather than have the stamp's two-digit year rule
// turn 1979 into a far-future year.
bool StampYearIsStorable() { return workingStamp.year >= kFirstStampYear && workingStamp.year <= kLastStampYear; }

// Each file's path is built where the file services read it, in the path
// buffer: the directory part once before the pass, and then for each file
// only its name, straight from its slot into the bytes after it. The
// service's own copy into the buffer then has nothing left to move. The
// longest directory part, its separator and a whole slot fit the buffer.
static_assert(kWorkingDirectoryCapacity + 1 + kNameSlotSize <= kPathBufferSize);
uint16_t directoryPartLength;

void BuildDirectoryPart() {
    fullPath = ByteString{PathBuffer, 0};
    AppendDirectory(PathBuffer, fullPath);
    directoryPartLength = fullPath.length;
}

// The slot goes where its name belongs in the path, so that a host that
// copies the slot out copies it there; a host that gives a pointer into
// its list has the name copied after it.
void BuildFullPath(int32_t position) {
    char(&nameBytes)[kNameSlotSize] = *reinterpret_cast<char(*)[kNameSlotSize]>(PathBuffer + directoryPartLength);
    const char* slot = NameSlotAt(nameList, position, nameBytes);
    currentName = ByteString{slot, NameLength(slot)};
    if (slot != nameBytes)
        for (uint16_t i = 0; i < currentName.length; ++i) nameBytes[i] = slot[i];
    fullPath.length = static_cast<uint16_t>(directoryPartLength + currentName.length);
}

void StampingPass() {
    caseFlag = 0;
    SortStrings(nameList, fileCount, caseFlag);
    ReverseStrings(nameList, fileCount);
    loopBound = fileCount;
    BuildDirectoryPart();
    HostBeginStampingPass(nameList, loopBound, workingStamp, ByteString{PathBuffer, directoryPartLength});
    // The index is wider than the count so that it can pass 32767.
    for (int32_t loopIndex = 1; loopIndex <= loopBound; ++loopIndex) {
        HostNoteProgress(static_cast<int16_t>(loopIndex), loopBound);
        BuildFullPath(loopIndex);
        if (StampYearIsStorable())
            SetFileStamp(fullPath, workingStamp.month, workingStamp.day, workingStamp.year, workingStamp.hour,
                         workingStamp.minute, 0);
        else
            HostNoteYearNotStorable(fullPath, workingStamp.year);
        StepBackOneMinute();
    }
    HostEndStampingPass();
}

}  // namespace

void Kelvorin() {
    if (HostShowsBanner()) WriteBanner();
    KeepWorkingDirectory();
    ReadDateText();
    ReadTimeText();
    FillWorkingStamp();
    BuildSearchPattern();

    CountFiles(searchPattern, 0, fileCount, listingStatus);
    if (ListingFailed()) ReportUnreadableDirectory();
    if (fileCount < 0) ReportTooManyFiles();
    if (listingStatus == 0 && fileCount > 0) {
        CreateNameBuffers();
        ReadFileNames(searchPattern, 0, nameList, fileCount, listingStatus);
        if (ListingFailed()) ReportUnreadableDirectory();
        StampingPass();
        ReleaseNameList(nameList);
    } else if (HostShowsNoFilesMessage()) {
        WriteNoFilesMessage();
    }
}
