// The critical-error guard and the path buffer shared by every file service.

#include "dosfile/guard.h"

CriticalErrorGuard criticalErrorGuard;
char PathBuffer[kPathBufferSize];

void BeginErrorGuard() {
    criticalErrorGuard.savedHandlerOffset = DosPeekWord(0, kCriticalVectorOffsetWord);
    criticalErrorGuard.savedHandlerSegment = DosPeekWord(0, kCriticalVectorSegmentWord);
    FarAddress entry = DosCriticalErrorEntry();
    DosPokeWord(0, kCriticalVectorOffsetWord, entry.offset);
    DosPokeWord(0, kCriticalVectorSegmentWord, entry.segment);
    criticalErrorGuard.recordedError = 0;
}

void EndErrorGuard() {
    DosPokeWord(0, kCriticalVectorOffsetWord, criticalErrorGuard.savedHandlerOffset);
    DosPokeWord(0, kCriticalVectorSegmentWord, criticalErrorGuard.savedHandlerSegment);
}

uint8_t CriticalErrorHandler(uint8_t code) {
    criticalErrorGuard.recordedError = static_cast<uint8_t>(code + 1);
    return 0;  // ignore: the service reports the failure itself
}

// A path built in the buffer itself (the stamping pass builds each one
// there) is already in place: it only needs its end.
void ToPathBuffer(const ByteString& text) {
    const uint16_t limit = text.length < kPathBufferMaxLength ? text.length : kPathBufferMaxLength;
    uint16_t copied = 0;
    if (text.bytes == PathBuffer) {
        copied = limit;
    } else {
        while (copied < limit && text.bytes[copied] != '\0') {
            PathBuffer[copied] = text.bytes[copied];
            ++copied;
        }
    }
    PathBuffer[copied] = '\0';
}
