// The DOS machine that hosts without DOS emulate beneath the file services:
// the interrupt table with its INT 24h vector, the disk transfer address,
// the current drive and directory, and critical errors raised through the
// vector. The Linux and Windows hosts share it.
#pragma once

#include <cstdint>

#include "dosfile/platform/dosops.h"

namespace emulated {

inline DosResult Failure(uint16_t code) { return DosResult{true, code}; }
inline DosResult Success(uint16_t value) { return DosResult{false, value}; }

// Raises INT 24h with a critical-error code through whatever handler the
// vector names, and gives the failed result of the call that met it.
DosResult CriticalFailure(uint8_t code);

// Called first by every guarded operation (find first and next, get current
// directory, open, set date and time, close), so that a search can tell
// whether anything came between it and the one before.
void CountOperation();

// How many guarded operations have begun so far.
uint32_t OperationsBegun();

// The current directory of drive C:, a DOS path below the root without
// drive and leading backslash ("" at the root). Setting it gives false for
// a path longer than DOS reports (63 characters).
bool SetCurrentDirectoryOfDrive(const char* path);
const char* CurrentDirectoryOfDrive();

}  // namespace emulated
