// The critical-error guard around every file service, and the one path
// buffer through which every path and pattern reaches DOS.
#pragma once

#include <cstdint>

#include "common/types.h"
#include "dosfile/platform/dosops.h"

// One instance for the whole run. recordedError is 0 while no critical
// error has happened since the guard began, otherwise the critical-error
// code plus 1 (modulo 256).
struct CriticalErrorGuard {
    uint8_t recordedError;
    uint16_t savedHandlerOffset;
    uint16_t savedHandlerSegment;
};

// Up to 79 characters and a NUL.
inline constexpr uint16_t kPathBufferSize = 80;
inline constexpr uint16_t kPathBufferMaxLength = kPathBufferSize - 1;

extern CriticalErrorGuard criticalErrorGuard;
extern char PathBuffer[kPathBufferSize];

// Points INT 24h at CriticalErrorHandler for the length of one service.
void BeginErrorGuard();

// Called right after each guarded DOS call with that call's result: a
// critical error recorded since the guard began makes the call count as
// failed with status 19 + the critical-error code. Inline: it follows
// every call of every file.
[[gnu::always_inline]] inline DosResult CheckDosResult(DosResult result) {
    if (criticalErrorGuard.recordedError == 0) return result;
    // The DOS extended error of critical error n is 19 + n.
    return DosResult{true, static_cast<uint16_t>(criticalErrorGuard.recordedError + 18)};
}

// Puts back the vector that BeginErrorGuard found.
void EndErrorGuard();

// CriticalErrorHandler, declared with the DOS operations that reach it
// (unmangled, so that the MS-DOS start-up code can call it by name), is
// defined here: it records the code and answers 0, "ignore the error and
// carry on", so the failure surfaces as a status.

// Copies a string into PathBuffer, stopping at its end, at a NUL or after
// 79 characters, and terminates it. A string that already starts the
// buffer is only terminated: up to its first NUL it reads as the copy.
void ToPathBuffer(const ByteString& text);
