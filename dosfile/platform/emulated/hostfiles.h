// The open, set-date-and-time and close of an emulating host's own file
// system. The DOS calls of the same names (emulated/fileops.cpp) run them
// and add the report modes' notes around them; C linkage, so that a test
// program can put a fault in front of each.
#pragma once

#include <cstdint>

#include "dosfile/platform/dosops.h"

extern "C" {

DosResult HostOpenFile(const char* path, uint8_t mode);
DosResult HostSetFileDateTime(uint16_t handle, uint16_t time, uint16_t date);
DosResult HostCloseFile(uint16_t handle);

}  // extern "C"
