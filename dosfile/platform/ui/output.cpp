// Standard output gathered and written a line at a time.

#include "dosfile/platform/ui/output.h"

#include <cstring>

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
    if (outputLength > 0) HostWriteStandardOutput(outputBuffer, outputLength);
    outputLength = 0;
}

void WriteProblemReport(const char* message, const char* lineEnd) {
    char report[4480] = "kelvorin: ";
    strncat(report, message, sizeof report - strlen(report) - strlen(lineEnd) - 1);
    strcat(report, lineEnd);
    HostWriteStandardError(report, strlen(report));
}

}  // namespace ui
