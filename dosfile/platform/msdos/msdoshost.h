// What the MS-DOS host's source files share:
//
//     host.cpp      the command tail, the memory, the console, the clock and
//                   the end of the run
//     dosops.cpp    the DOS operations, and the look-alikes of a dry or
//                   verbose run
//     progress.cpp  the progress line of the stamping pass
#pragma once

#include <cstdint>

namespace msdoshost {

// A video BIOS call (INT 10h) with AX, BX, CX and DX, which it may change
// (host.cpp).
void CallVideoBios(uint16_t& ax, uint16_t& bx, uint16_t& cx, uint16_t& dx);

// INT 10h AH=09h: the character and its attribute into the cell under the
// cursor, which stays where it is.
inline void PaintCell(char character, uint8_t attribute, uint8_t page) {
    uint16_t ax = static_cast<uint16_t>(0x0900 | static_cast<uint8_t>(character));
    uint16_t bx = static_cast<uint16_t>((page << 8) | attribute);
    uint16_t cx = 1;
    uint16_t dx = 0;
    CallVideoBios(ax, bx, cx, dx);
}

// The progress line, for a run whose standard output is the screen (the
// video page given) and that is not quiet. Whatever writes to the screen
// hides the line first; the end of the run erases it for good.
void StartProgress(uint8_t page);
void HideProgress();
void EndProgress();

// In a dry or verbose run, after the last file's line: the entries of the
// run's search pattern that a user would take for packet files but that
// are none (hidden and system files, directories), one "ignored" line
// each.
void ReportLookAlikes();

}  // namespace msdoshost
