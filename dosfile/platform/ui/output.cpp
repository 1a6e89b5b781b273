// Standard output gathered and written a line at a time.

#include "dosfile/platform/ui/output.h"

#include <cstring>

#include "dosfile/platform/ui/progress.h"

namespace {

char outputBuffer[1024];
size_t outputLength = 0;

// The length of the well-formed UTF-8 sequence at the start of bytes (at
// most `left` of them), 0 when they start none.
uint16_t Utf8SequenceLength(const unsigned char* bytes, uint16_t left) {
    unsigned char lead = bytes[0];
    uint16_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                      : lead >= 0xE0 && lead <= 0xEF ? 3
                      : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                     : 0;
    if (length == 0 || length > left) return 0;
    // The second byte's range rules out overlong forms, surrogates and
    // code points past U+10FFFF.
    unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (bytes[1] < low || bytes[1] > high) return 0;
    for (uint16_t i = 2; i < length; ++i)
        if (bytes[i] < 0x80 || bytes[i] > 0xBF) return 0;
    return length;
}

void AppendEscaped(char* shown, uint16_t& used, unsigned char c) {
    static const char kHexDigits[] = "0123456789abcdef";
    shown[used++] = '\\';
    shown[used++] = 'x';
    shown[used++] = kHexDigits[c >> 4];
    shown[used++] = kHexDigits[c & 15];
}

}  // namespace

namespace ui {

uint16_t ShowNameAsText(const char* name, uint16_t length, char* shown, NameBytes bytes) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(name);
    uint16_t used = 0;
    for (uint16_t i = 0; i < length;) {
        unsigned char c = in[i];
        if (c == '\\') {
            shown[used++] = '\\';
            shown[used++] = '\\';
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            AppendEscaped(shown, used, c);
            ++i;
            continue;
        }
        if (c < 0x80 || bytes == NameBytes::Oem) {
            shown[used++] = static_cast<char>(c);
            ++i;
            continue;
        }
        uint16_t sequence = Utf8SequenceLength(in + i, static_cast<uint16_t>(length - i));
        bool control = sequence == 2 && c == 0xC2 && in[i + 1] <= 0x9F;  // U+0080 to U+009F
        if (sequence == 0 || control) {
            AppendEscaped(shown, used, c);
            if (control) AppendEscaped(shown, used, in[i + 1]);
            i = static_cast<uint16_t>(i + (control ? 2 : 1));
            continue;
        }
        for (uint16_t k = 0; k < sequence; ++k) shown[used++] = static_cast<char>(in[i + k]);
        i = static_cast<uint16_t>(i + sequence);
    }
    return used;
}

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
void WriteProblemReport(const ByteString* pieces, size_t count, const char* lineEnd) {
    static const char kPrefix[] = "kelvorin: ";
    char report[4480];
    const size_t endLength = strlen(lineEnd);
    const size_t room = sizeof report - endLength;
    size_t length = sizeof kPrefix - 1;
    memcpy(report, kPrefix, length);
    for (size_t i = 0; i < count; ++i) {
        const size_t part = pieces[i].length < room - length ? pieces[i].length : room - length;
        memcpy(report + length, pieces[i].bytes, part);
        length += part;
    }
    memcpy(report + length, lineEnd, endLength);
    bool progressHidden = HideProgress(false);
    HostWriteStandardError(report, length + endLength);
    if (progressHidden) RedrawProgress();
}

// The run ends after a fatal report, so the progress line goes for good.
void WriteFatalReport(const char* message, const char* lineEnd) {
    EndProgress();
    const ByteString whole{message, static_cast<uint16_t>(strlen(message))};
    WriteProblemReport(&whole, 1, lineEnd);
}

}  // namespace ui
