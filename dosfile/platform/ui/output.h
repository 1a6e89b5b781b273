// Standard output gathered and written a line at a time, for hosts whose
// console is a file descriptor or handle: a line leaves in one write however
// many pieces and colour changes make it up, with the progress line (see
// ui/progress.h) out of its way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/types.h"

namespace ui {

void BufferOutput(const char* bytes, size_t length);
void FlushOutput();

// Each such host writes bytes to its standard output, all of them unless
// the output fails.
void HostWriteStandardOutput(const char* bytes, size_t length);

// And to its standard error, unbuffered.
void HostWriteStandardError(const char* bytes, size_t length);

// And ends the process at once with the exit status.
[[noreturn]] void HostExit(int status);

// The report of a problem, "kelvorin: MESSAGE" and the line end, to
// standard error in one write; a message longer than a host path and some
// words is cut short.
void WriteProblemReport(const ByteString* pieces, size_t count, const char* lineEnd);

// The report of a fatal error, after the progress line is gone for good.
void WriteFatalReport(const char* message, const char* lineEnd);

// A packet name's bytes as text (see emulated/shownname.h), into shown
// (room for four bytes for each of the name's); gives their count. Names
// in UTF-8 show C1 controls and bytes that are no UTF-8 escaped too; names
// in an OEM code page show their bytes from 80h up as they are.
enum class NameBytes : uint8_t { Utf8, Oem };
uint16_t ShowNameAsText(const char* name, uint16_t length, char* shown, NameBytes bytes);

}  // namespace ui
