// MS-DOS host: the run's memory, the text console, the clock and the
// process end, through INT 21h and the video BIOS (INT 10h).

#include "dosfile/platform/host.h"

#include <cstdint>

#include "dosfile/platform/msdos/msdoshost.h"
#include "dosfile/platform/ui/report.h"

namespace {

// ---------------------------------------------------------------------------
// Memory.
//
// Code, data, heap and stack share the program's one segment, so the heap
// is a fixed near array (the linker script checks that everything fits).
// The name list has a block of its own from DOS (nameslots.cpp); what the
// run allocates here is the sort's pivot, one block of 12 bytes. Each
// block costs its size rounded up to 4 bytes plus a 4-byte header, so the
// heap holds the pivot many times over.
constexpr uint16_t kHeapSize = 256;
constexpr uint16_t kBlockHeaderSize = 4;
constexpr uint16_t kBlockAlignment = 4;

// Blocks lie end to end from the start of the heap up to heapTop; each
// starts with its header. A released block is merged with the free blocks
// behind it when the next allocation passes over it.
struct BlockHeader {
    uint16_t size;  // the whole block, header included
    uint16_t inUse;
};

alignas(16) uint8_t heap[kHeapSize];
uint16_t heapTop;  // bytes of the heap covered by blocks

BlockHeader* BlockAt(uint16_t position) { return reinterpret_cast<BlockHeader*>(heap + position); }

void MergeFreeSuccessors(uint16_t position) {
    BlockHeader* block = BlockAt(position);
    for (;;) {
        uint16_t next = static_cast<uint16_t>(position + block->size);
        if (next >= heapTop || BlockAt(next)->inUse != 0) return;
        block->size = static_cast<uint16_t>(block->size + BlockAt(next)->size);
    }
}

// Gives a block of exactly `size` bytes at `position`, splitting off the
// rest when a header and some room remain.
void* TakeBlock(uint16_t position, uint16_t size) {
    BlockHeader* block = BlockAt(position);
    uint16_t rest = static_cast<uint16_t>(block->size - size);
    if (rest >= 2 * kBlockHeaderSize) {
        block->size = size;
        BlockHeader* tail = BlockAt(static_cast<uint16_t>(position + size));
        tail->size = rest;
        tail->inUse = 0;
    }
    block->inUse = 1;
    return heap + position + kBlockHeaderSize;
}

// Free blocks at the end of the heap go back to the untouched top.
void LowerHeapTop() {
    uint16_t position = 0;
    uint16_t lastUsedEnd = 0;
    while (position < heapTop) {
        BlockHeader* block = BlockAt(position);
        position = static_cast<uint16_t>(position + block->size);
        if (block->inUse != 0) lastUsedEnd = position;
    }
    heapTop = lastUsedEnd;
}

// ---------------------------------------------------------------------------
// DOS and BIOS calls.

uint16_t Offset(const void* pointer) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer)); }

constexpr uint16_t kStandardOutput = 1;
constexpr uint16_t kStandardError = 2;

void DosWrite(uint16_t handle, const char* bytes, uint16_t length) {
    if (length == 0) return;
    uint16_t ax;
    asm volatile("int $0x21" : "=a"(ax) : "a"(0x4000), "b"(handle), "c"(length), "d"(Offset(bytes)) : "memory", "cc");
}

void DosWriteText(uint16_t handle, const char* text) {
    DosWrite(handle, text, static_cast<uint16_t>(__builtin_strlen(text)));
}

// IOCTL 4400h: the device information word of a handle, or 0 on failure.
uint16_t DeviceInformation(uint16_t handle) {
    bool failed;
    uint16_t ax;
    uint16_t dx;
    asm volatile("int $0x21" : "=@ccc"(failed), "=a"(ax), "=d"(dx) : "a"(0x4400), "b"(handle) : "memory");
    return failed ? 0 : dx;
}

constexpr uint16_t kIsDevice = 0x0080;
constexpr uint16_t kIsConsoleOutput = 0x0002;

}  // namespace

// Some video BIOSes do not keep BP, SI and DI, so the call keeps them.
void msdoshost::CallVideoBios(uint16_t& ax, uint16_t& bx, uint16_t& cx, uint16_t& dx) {
    asm volatile(
        "pushl %%ebp\n\t"
        "pushl %%esi\n\t"
        "pushl %%edi\n\t"
        "int $0x10\n\t"
        "popl %%edi\n\t"
        "popl %%esi\n\t"
        "popl %%ebp"
        : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
        :
        : "memory", "cc");
}

namespace {

// INT 10h AH=0Fh: the active display page is in BH.
uint8_t ActiveVideoPage() {
    uint16_t ax = 0x0F00;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    msdoshost::CallVideoBios(ax, bx, cx, dx);
    return static_cast<uint8_t>(bx >> 8);
}

// ---------------------------------------------------------------------------
// Console.
//
// DOS itself writes no colours, and a plain DOS has no ANSI driver, so on
// the screen each printable character first has its cell painted in the
// current attribute through the video BIOS; DOS then writes the character
// over it, which keeps the cell's attribute and moves the cursor, wraps and
// scrolls as usual. Output that is redirected gets the plain text only.

bool outputIsScreen;
uint8_t videoPage;
uint8_t textAttribute = 0x07;

void WriteToScreen(const char* bytes, uint16_t length) {
    for (uint16_t i = 0; i < length; ++i) {
        if (static_cast<uint8_t>(bytes[i]) >= 0x20) msdoshost::PaintCell(bytes[i], textAttribute, videoPage);
        DosWrite(kStandardOutput, bytes + i, 1);
    }
}

const char kLineEnd[2] = {'\r', '\n'};

// ---------------------------------------------------------------------------
// Command tail.
//
// The program works on the current directory and reads only switches from
// its command tail (the PSP's bytes from 81h, their count at 80h): /N, /V,
// /Q, and /? or /H, in either case, anywhere in the tail, each standing
// alone or run together with the next ("/N/V"). The first /? or /H, or the
// first word that is no switch, decides: the usage on standard output, or
// on standard error with ERRORLEVEL 2, before anything is read or opened.

constexpr uint16_t kCommandTailLength = 0x80;
constexpr uint16_t kCommandTail = 0x81;
constexpr uint8_t kCommandTailCapacity = 127;

constexpr uint8_t kUsageErrorStatus = 2;

const char kUsage[] =
    "Usage: KELVORIN [/N] [/V] [/Q]\r\n"
    "Restamps the packet files (*.PKT) of the current directory so that their\r\n"
    "stamps follow their names: the greatest name gets the current minute, each\r\n"
    "next name one minute less, with second 0. Switches, in either case:\r\n"
    "  /N  show the stamp each packet file would get; change nothing\r\n"
    "  /V  show the stamp each packet file got\r\n"
    "  /Q  no banner; without /N or /V, nothing on standard output\r\n"
    "  /?  show this help and exit (/H too)\r\n"
    "\r\n"
    "A dry run and a verbose run write one line per packet file after the banner,\r\n"
    "in countdown order, greatest name first:\r\n"
    "  YYYY-MM-DD HH:MM  NAME            the stamp\r\n"
    "  kept              NAME  (REASON)  the file keeps its own stamp\r\n"
    "and then the entries whose names end in .PKT but that are no packet files:\r\n"
    "  ignored           NAME  (REASON)  a directory, a hidden or a system file\r\n"
    "A dry run ends with a line that counts the files it would stamp and keep.\r\n"
    "\r\n"
    "ERRORLEVEL 0 when every packet file took its stamp or kept it as read-only;\r\n"
    "1 when a file could not be stamped (each is named on standard error), or\r\n"
    "when the run could not be made, nothing stamped (memory, a directory that\r\n"
    "cannot be read, more than 32767 packet files, a clock outside 1980-2107);\r\n"
    "2 for a switch or an argument that is not one of the above.\r\n";

// A byte of the PSP, at an offset of the program's own segment.
uint8_t PspByte(uint16_t offset) {
    uint8_t value;
    asm volatile("movb (%1), %0" : "=q"(value) : "r"(static_cast<uint32_t>(offset)) : "memory");
    return value;
}

bool IsBlank(uint8_t byte) { return byte == ' ' || byte == '\t'; }

uint8_t UpperCase(uint8_t byte) { return byte >= 'a' && byte <= 'z' ? static_cast<uint8_t>(byte - 0x20) : byte; }

enum class TailAction : uint8_t { Run, Usage, Refused };

struct CommandTail {
    TailAction action;
    ui::ReportMode mode;
    bool quiet;
    uint16_t refusedAt;  // the word refused: its offset in the PSP and length
    uint16_t refusedLength;
};

// Takes one word of the tail; gives false when the word decides the run.
bool TakeWord(CommandTail& tail, uint16_t at, uint16_t length) {
    const uint8_t letter = length == 2 && PspByte(at) == '/' ? UpperCase(PspByte(static_cast<uint16_t>(at + 1))) : 0;
    switch (letter) {
    case 'N':
        tail.mode = ui::ReportMode::DryRun;
        return true;
    case 'V':
        if (tail.mode == ui::ReportMode::Plain) tail.mode = ui::ReportMode::Verbose;
        return true;
    case 'Q':
        tail.quiet = true;
        return true;
    case '?':
    case 'H':
        tail.action = TailAction::Usage;
        return false;
    default:
        tail.action = TailAction::Refused;
        tail.refusedAt = at;
        tail.refusedLength = length;
        return false;
    }
}

// A word runs to the next blank, or to the "/" that starts the next switch.
CommandTail ReadCommandTail() {
    CommandTail tail{TailAction::Run, ui::ReportMode::Plain, false, 0, 0};
    uint8_t length = PspByte(kCommandTailLength);
    if (length > kCommandTailCapacity) length = kCommandTailCapacity;
    const uint16_t end = static_cast<uint16_t>(kCommandTail + length);
    uint16_t at = kCommandTail;
    while (at < end) {
        if (IsBlank(PspByte(at))) {
            ++at;
            continue;
        }
        uint16_t wordEnd = static_cast<uint16_t>(at + 1);
        while (wordEnd < end && !IsBlank(PspByte(wordEnd)) && PspByte(wordEnd) != '/') ++wordEnd;
        if (!TakeWord(tail, at, static_cast<uint16_t>(wordEnd - at))) break;
        at = wordEnd;
    }
    return tail;
}

[[noreturn]] void EndProcess(uint8_t status) {
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | status)) : "memory");
    __builtin_unreachable();
}

// "kelvorin: unrecognized argument 'WORD'" and the usage, on standard
// error; the word is written as it stands in the tail.
[[noreturn]] void RefuseCommandTail(const CommandTail& tail) {
    char word[kCommandTailCapacity];
    for (uint16_t i = 0; i < tail.refusedLength; ++i)
        word[i] = static_cast<char>(PspByte(static_cast<uint16_t>(tail.refusedAt + i)));
    DosWriteText(kStandardError, "kelvorin: unrecognized argument '");
    DosWrite(kStandardError, word, tail.refusedLength);
    DosWriteText(kStandardError, "'\r\n");
    DosWrite(kStandardError, kUsage, sizeof kUsage - 1);
    EndProcess(kUsageErrorStatus);
}

}  // namespace

// The arguments main is given are not read: the start-up code hands over
// none, and DOS keeps the command tail in the PSP.
void HostStart(int, char**) {
    const CommandTail tail = ReadCommandTail();
    if (tail.action == TailAction::Usage) {
        DosWrite(kStandardOutput, kUsage, sizeof kUsage - 1);
        EndProcess(0);
    }
    if (tail.action == TailAction::Refused) RefuseCommandTail(tail);
    ui::SetReportMode(tail.mode);
    ui::SetQuiet(tail.quiet);
    uint16_t information = DeviceInformation(kStandardOutput);
    outputIsScreen = (information & (kIsDevice | kIsConsoleOutput)) == (kIsDevice | kIsConsoleOutput);
    if (outputIsScreen) videoPage = ActiveVideoPage();
    if (outputIsScreen && !tail.quiet) msdoshost::StartProgress(videoPage);
    heapTop = 0;
}

// The progress line goes first; then a dry or verbose run lists the
// look-alikes, and a dry run counts its lines. ERRORLEVEL 1 when a file
// could not be stamped.
int HostFinish(int16_t exitStatus) {
    msdoshost::EndProgress();
    if (ui::ReportsFiles()) msdoshost::ReportLookAlikes();
    ui::WriteDryRunSummary();
    return ui::ExitStatusOfRun(exitStatus);
}

bool HostShowsBanner() { return !ui::quietRun; }
// One directory a run: the banner and the message's empty line go together.
bool HostSeparatesNoFilesMessage() __attribute__((alias("HostShowsBanner")));

// DOS runs the pass alone, one file after another.
void HostBeginStampingPass(const NameList&, int16_t, const WorkingStamp&, const ByteString& directoryPart) {
    ui::NotePassDirectory(directoryPart.bytes, directoryPart.length);
}
void HostEndStampingPass() { ui::NotePassDirectory(nullptr, 0); }

void* HostAllocate(uint32_t bytes) {
    if (bytes > kHeapSize - kBlockHeaderSize) return nullptr;
    uint32_t rounded = (bytes + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
    uint16_t size = static_cast<uint16_t>(rounded + kBlockHeaderSize);

    // First fit among the released blocks.
    uint16_t position = 0;
    while (position < heapTop) {
        BlockHeader* block = BlockAt(position);
        if (block->inUse == 0) {
            MergeFreeSuccessors(position);
            if (block->size >= size) return TakeBlock(position, size);
        }
        position = static_cast<uint16_t>(position + block->size);
    }

    // Otherwise from the untouched top.
    if (static_cast<uint32_t>(heapTop) + size > kHeapSize) return nullptr;
    BlockHeader* block = BlockAt(heapTop);
    block->size = size;
    block->inUse = 0;
    heapTop = static_cast<uint16_t>(heapTop + size);
    return TakeBlock(static_cast<uint16_t>(heapTop - size), size);
}

void HostRelease(void* block) {
    if (block == nullptr) return;
    BlockHeader* header = reinterpret_cast<BlockHeader*>(static_cast<uint8_t*>(block) - kBlockHeaderSize);
    header->inUse = 0;
    LowerHeapTop();
}

// Each piece in a write of its own, nothing copied: a write costs DOS
// about what copying its piece into one line would.
void HostWarnPieces(const ByteString* pieces, uint16_t count) {
    static const char kPrefix[] = "kelvorin: ";
    msdoshost::HideProgress();
    DosWrite(kStandardError, kPrefix, sizeof kPrefix - 1);
    for (uint16_t i = 0; i < count; ++i) DosWrite(kStandardError, pieces[i].bytes, pieces[i].length);
    DosWrite(kStandardError, kLineEnd, sizeof kLineEnd);
}

void HostFatal(const char* message) {
    HostWarn(message);
    EndProcess(1);
}

void ConsoleSetColour(int16_t foreground, int16_t background) {
    textAttribute = static_cast<uint8_t>(((background & 0x0F) << 4) | (foreground & 0x0F));
}

void ConsoleWrite(const char* bytes, uint16_t length) {
    msdoshost::HideProgress();
    if (outputIsScreen)
        WriteToScreen(bytes, length);
    else
        DosWrite(kStandardOutput, bytes, length);
}

void ConsoleWriteLine(const char* bytes, uint16_t length) {
    ConsoleWrite(bytes, length);
    DosWrite(kStandardOutput, kLineEnd, sizeof kLineEnd);
}

namespace {

// INT 21h 2Ah: CX = year, DH = month, DL = day.
ClockDate ReadDosDate() {
    uint16_t ax;
    uint16_t cx;
    uint16_t dx;
    asm volatile("int $0x21" : "=a"(ax), "=c"(cx), "=d"(dx) : "a"(0x2A00) : "memory", "cc");
    return ClockDate{static_cast<int16_t>(dx >> 8), static_cast<int16_t>(dx & 0xFF), static_cast<int16_t>(cx)};
}

// INT 21h 2Ch: CH = hour, CL = minute, DH = second, DL = hundredths.
ClockTime ReadDosTime() {
    uint16_t ax;
    uint16_t cx;
    uint16_t dx;
    asm volatile("int $0x21" : "=a"(ax), "=c"(cx), "=d"(dx) : "a"(0x2C00) : "memory", "cc");
    return ClockTime{static_cast<int16_t>(cx >> 8), static_cast<int16_t>(cx & 0xFF), static_cast<int16_t>(dx >> 8),
                     static_cast<int16_t>(dx & 0xFF)};
}

ClockTime clockTime;

}  // namespace

// DOS gives the date and the time in two calls, so the date is read on
// both sides of the time; when the two dates differ, the time is read again
// and belongs to the second date.
ClockDate ClockReadDate() {
    ClockDate date = ReadDosDate();
    clockTime = ReadDosTime();
    ClockDate again = ReadDosDate();
    if (again.day != date.day || again.month != date.month || again.year != date.year) clockTime = ReadDosTime();
    return again;
}

ClockTime ClockReadTime() { return clockTime; }
