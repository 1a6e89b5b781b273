// The progress line of a long stamping pass, "Stamping 1200 of 2661", on
// standard error, for the hosts whose console is a file descriptor or
// handle. It shows only where standard error is a terminal, never in a
// quiet run, and only once the run has lasted more than a second by the
// monotonic clock; it is redrawn in place at most four times a second, so
// that the pass's one call per file (HostNoteProgress) costs a clock
// reading and nothing more. Before other output reaches that terminal it
// is erased, and drawn again after; at the end of the run it is erased for
// good, so that a finished run leaves the terminal as it would be without
// it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ui {

// At start-up, which starts the clock: whether the line may show, and
// whether standard output goes to a terminal too, where its lines would
// run into the progress line.
void StartProgress(bool mayShow, bool outputOnTerminal);

// Before a write to standard output (or, with false, to standard error):
// erases the line where the write would meet it, and gives whether it did,
// so that RedrawProgress draws it again after the write.
bool HideProgress(bool standardOutput);
void RedrawProgress();

// The pass is about to take file `file` of `fileCount` (HostNoteProgress):
// the line is drawn when it is due.
void ShowProgress(int16_t file, int16_t fileCount);

// At the end of the run: the line is erased and shows no more.
void EndProgress();

// Each such host's monotonic clock, in milliseconds from any start.
uint64_t HostMonotonicMilliseconds();

// And its standard error for the progress line: the bytes (at most
// kProgressBytes) written in the terminal's own colours, whatever colour
// the run's output has set.
inline constexpr size_t kProgressBytes = 40;
void HostWriteProgress(const char* bytes, size_t length);

}  // namespace ui
