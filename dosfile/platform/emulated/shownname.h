// How a line of the report shows a packet name on Linux and Windows: as
// text, whatever its bytes. Each byte of a control character (C0, DEL and,
// on Linux, C1: U+0080 to U+009F) and, on Linux, each byte of a sequence
// that is no UTF-8 is written as \xHH, and a backslash is doubled; every
// other character as it is. Included by dosfile/platform/ui/report.h,
// which declares the operation; each host defines it.
#pragma once

#include <cstdint>

#include "dosfile/platform/dosops.h"

// Four bytes for each byte of the name at most.
inline constexpr uint16_t kShownNameCapacity = 4 * (kDosNameCapacity - 1);

const char* ShowPacketName(const char* name, uint16_t& length, char (&shown)[kShownNameCapacity]);
