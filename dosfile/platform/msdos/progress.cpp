// MS-DOS host: the progress line of the stamping pass, "Stamping 1200 of
// 2661", while standard output is the screen.
//
// The line is painted through the video BIOS into the cells from the
// cursor on, and the cursor stays where it is, so DOS's own output goes on
// where it would. The cells' characters and attributes are kept when the
// line first covers them and put back before anything else reaches the
// screen and at the end of the run: a finished run's screen is as it
// would be without the line. The pass notes every file, but the line is
// redrawn only when the BIOS timer tick (about 18 a second) has moved on
// since the last drawing, and then only the cells whose character
// changed, so that it costs nothing next to DOS's own calls.

#include <cstdint>

#include "dosfile/platform/dosops.h"
#include "dosfile/platform/host.h"
#include "dosfile/platform/msdos/msdoshost.h"
#include "dosfile/platform/ui/report.h"

namespace {

constexpr uint16_t kBiosDataSegment = 0x40;
constexpr uint16_t kTimerTicksOffset = 0x6C;  // ticks since midnight, low word
constexpr uint16_t kScreenColumnsOffset = 0x4A;

constexpr uint8_t kProgressAttribute = 0x07;  // light grey on black
constexpr uint16_t kProgressCapacity = ui::kProgressTextBytes;

struct Cell {
    char character;
    uint8_t attribute;
};

struct ProgressLine {
    bool mayShow;
    bool shown;  // the line stands on the screen
    uint8_t page;
    uint8_t row;  // the line's first cell: the cursor's
    uint8_t column;
    uint16_t ticksDrawn;  // the timer tick of the last drawing
    uint16_t covered;     // the cells kept, from the first cell on
    uint16_t length;      // the cells the text covers now
    char text[kProgressCapacity];
    Cell kept[kProgressCapacity];
};

ProgressLine line;

// INT 10h AH=03h: the cursor's row (DH) and column (DL) on the page.
void ReadCursor(uint8_t page, uint8_t& row, uint8_t& column) {
    uint16_t ax = 0x0300;
    uint16_t bx = static_cast<uint16_t>(page << 8);
    uint16_t cx = 0;
    uint16_t dx = 0;
    msdoshost::CallVideoBios(ax, bx, cx, dx);
    row = static_cast<uint8_t>(dx >> 8);
    column = static_cast<uint8_t>(dx);
}

// INT 10h AH=02h.
void MoveCursor(uint8_t page, uint8_t row, uint8_t column) {
    uint16_t ax = 0x0200;
    uint16_t bx = static_cast<uint16_t>(page << 8);
    uint16_t cx = 0;
    uint16_t dx = static_cast<uint16_t>((row << 8) | column);
    msdoshost::CallVideoBios(ax, bx, cx, dx);
}

// INT 10h AH=08h: the character (AL) and attribute (AH) under the cursor.
Cell ReadCellAtCursor(uint8_t page) {
    uint16_t ax = 0x0800;
    uint16_t bx = static_cast<uint16_t>(page << 8);
    uint16_t cx = 0;
    uint16_t dx = 0;
    msdoshost::CallVideoBios(ax, bx, cx, dx);
    return Cell{static_cast<char>(ax), static_cast<uint8_t>(ax >> 8)};
}

void PaintCellAt(uint16_t cell, char character, uint8_t attribute) {
    MoveCursor(line.page, line.row, static_cast<uint8_t>(line.column + cell));
    msdoshost::PaintCell(character, attribute, line.page);
}

// The cells the line may come to cover, up to the row's end, as the text
// of the pass's last file would.
void KeepCellsFromCursor(int16_t fileCount) {
    char longest[kProgressCapacity];
    uint16_t cells = ui::FormatProgressText(longest, fileCount, fileCount);
    const uint16_t columns = DosPeekWord(kBiosDataSegment, kScreenColumnsOffset);
    ReadCursor(line.page, line.row, line.column);
    if (line.column >= columns) cells = 0;
    else if (cells > columns - line.column) cells = static_cast<uint16_t>(columns - line.column);
    for (uint16_t i = 0; i < cells; ++i) {
        MoveCursor(line.page, line.row, static_cast<uint8_t>(line.column + i));
        line.kept[i] = ReadCellAtCursor(line.page);
    }
    line.covered = cells;
    line.length = 0;
}

void Draw(int16_t file, int16_t fileCount) {
    if (!line.shown) KeepCellsFromCursor(fileCount);
    char text[kProgressCapacity];
    uint16_t length = ui::FormatProgressText(text, file, fileCount);
    if (length > line.covered) length = line.covered;
    for (uint16_t i = 0; i < length; ++i) {
        if (i < line.length && text[i] == line.text[i]) continue;
        PaintCellAt(i, text[i], kProgressAttribute);
        line.text[i] = text[i];
    }
    line.length = length;
    line.shown = true;
    MoveCursor(line.page, line.row, line.column);
}

}  // namespace

void msdoshost::StartProgress(uint8_t page) {
    line = ProgressLine{};
    line.mayShow = true;
    line.page = page;
    line.ticksDrawn = DosPeekWord(kBiosDataSegment, kTimerTicksOffset);
}

void msdoshost::HideProgress() {
    if (!line.shown) return;
    for (uint16_t i = 0; i < line.length; ++i) PaintCellAt(i, line.kept[i].character, line.kept[i].attribute);
    MoveCursor(line.page, line.row, line.column);
    line.shown = false;
}

void msdoshost::EndProgress() {
    HideProgress();
    line.mayShow = false;
}

void HostNoteProgress(int16_t file, int16_t fileCount) {
    if (!line.mayShow) return;
    const uint16_t ticks = DosPeekWord(kBiosDataSegment, kTimerTicksOffset);
    if (ticks == line.ticksDrawn) return;
    line.ticksDrawn = ticks;
    Draw(file, fileCount);
}
