// Standard output gathered and written a line at a time.

#include "dosfile/platform/ui/output.h"

#include <cstring>

#include "dosfile/platform/ui/progress.h"

namespace {

char outputBuffer[1024];
size_t outputLength = 0;

}  // namespace

namespace ui {

void BufferOutput(const char* bytes, size_t length) {
    while (length > 0) {
        if (outputLength == sizeof outputBuffer) FlushOutput();
        size_t room = sizeof outputBuffer - outputLength;
        size_t part = length < room ? length : room;
        memcpy(outputBuffer + outputLength, bytes, part);
        outputLength += part;
        bytes += part;
        length -= part;
    }
}

void FlushOutput() {
    if (outputLength == 0) return;
    bool progressHidden = HideProgress(true);
    HostWriteStandardOutput(outputBuffer, outputLength);
    outputLength = 0;
    if (progressHidden) RedrawProgress();
}

// A problem's report goes out whole, with the progress line out of its way.
void WriteProblemReport(const char* message, const char* lineEnd) {
    char report[4480] = "kelvorin: ";
    strncat(report, message, sizeof report - strlen(report) - strlen(lineEnd) - 1);
    strcat(report, lineEnd);
    bool progressHidden = HideProgress(false);
    HostWriteStandardError(report, strlen(report));
    if (progressHidden) RedrawProgress();
}

// The run ends after a fatal report, so the progress line goes for good.
void WriteFatalReport(const char* message, const char* lineEnd) {
    EndProgress();
    WriteProblemReport(message, lineEnd);
}

}  // namespace ui
