// What an emulating host does on its own file system for the DOS
// operations, which emulated/operations.cpp makes of them: the count of
// operations, the replayed search and the report modes' notes are the same
// on every host. C linkage, so that a test program can put a fault in
// front of each.
#pragma once

#include <cstdint>

#include "dosfile/platform/dosops.h"

extern "C" {

// Starts a search of the directory and pattern in the search slot of the
// find area (into slot); gives the failure of a search that cannot start.
DosResult HostStartSearch(const char* pattern, uint16_t attribute, uint8_t* area, int& slot);

// The next entry of the slot's search into the find area, or its end.
DosResult HostContinueSearch(int slot, uint8_t* area);

// Lets go of what the host holds for the slot's search: its entries now
// come from the record of the search before.
void HostCloseSearch(int slot);

DosResult HostOpenFile(const char* path, uint8_t mode);
DosResult HostSetFileDateTime(uint16_t handle, uint16_t time, uint16_t date);
DosResult HostCloseFile(uint16_t handle);

}  // extern "C"
