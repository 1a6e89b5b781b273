// How a line of the report shows a packet name on MS-DOS: as the OEM bytes
// it is, which the console shows as characters. Included by
// dosfile/platform/ui/report.h, which declares the operation.
#pragma once

#include <cstdint>

#include "dosfile/platform/dosops.h"

inline constexpr uint16_t kShownNameCapacity = kDosNameCapacity - 1;

inline const char* ShowPacketName(const char* name, uint16_t&, char (&)[kShownNameCapacity]) { return name; }
