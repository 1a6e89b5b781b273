// The progress line of a long stamping pass.

#include "dosfile/platform/ui/progress.h"

#include <cstring>

#include "dosfile/platform/host.h"
#include "dosfile/platform/ui/report.h"

namespace {

// A run shorter than this shows no progress line, and one that shows it
// redraws it no more often than this.
constexpr uint64_t kQuietStartMilliseconds = 1000;
constexpr uint64_t kRedrawMilliseconds = 250;

struct Progress {
    bool mayShow;
    bool outputOnTerminal;
    bool shown;            // the line stands on the terminal
    uint64_t startedAt;    // the run's start, by the monotonic clock
    uint64_t drawnAt;      // the last drawing
    char text[ui::kProgressBytes - 1];  // "\rStamping N of M"
    size_t length;
};

Progress progress;

// The text begins with a carriage return, so that each drawing covers the
// one before it: the numbers only grow, and the text never gets shorter.
void SetText(int16_t file, int16_t fileCount) {
    progress.text[0] = '\r';
    progress.length = 1 + ui::FormatProgressText(progress.text + 1, file, fileCount);
}

void Draw(uint64_t now) {
    ui::HostWriteProgress(progress.text, progress.length);
    progress.shown = true;
    progress.drawnAt = now;
}

// Blanks over the text, and the cursor back at the start of its line.
void Erase() {
    char blanks[sizeof progress.text + 1];
    memset(blanks, ' ', progress.length);
    blanks[0] = '\r';
    blanks[progress.length] = '\r';
    ui::HostWriteProgress(blanks, progress.length + 1);
    progress.shown = false;
}

}  // namespace

namespace ui {

void StartProgress(bool mayShow, bool outputOnTerminal) {
    progress = Progress{};
    progress.mayShow = mayShow;
    progress.outputOnTerminal = outputOnTerminal;
    if (mayShow) progress.startedAt = HostMonotonicMilliseconds();
}

bool HideProgress(bool standardOutput) {
    if (!progress.shown || (standardOutput && !progress.outputOnTerminal)) return false;
    Erase();
    return true;
}

void RedrawProgress() { Draw(progress.drawnAt); }

void EndProgress() {
    if (progress.shown) Erase();
    progress.mayShow = false;
}

void ShowProgress(int16_t file, int16_t fileCount) {
    if (!progress.mayShow) return;
    uint64_t now = ui::HostMonotonicMilliseconds();
    if (now - progress.startedAt <= kQuietStartMilliseconds) return;
    if (progress.shown && now - progress.drawnAt < kRedrawMilliseconds) return;
    SetText(file, fileCount);
    Draw(now);
}

}  // namespace ui
