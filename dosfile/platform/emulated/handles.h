// The DOS file handles that the emulating hosts give out, and what DOS does
// with them: the open, the set date and time and the close, over each
// host's own part (emulated/hostops.h). As many handles are open at once as
// DOS's own table holds, numbered from 5 on, since handles 0 to 4 belong to
// the standard devices; each host keeps what it holds for an open file
// under the handle's slot number.
#pragma once

#include <cstdint>

#include "dosfile/platform/dosops.h"
#include "dosfile/platform/emulated/hostops.h"

namespace emulated {

inline constexpr int kHandleSlots = 16;

// The host slots: the handles' own, then one for each file that a worker
// may hold ahead of the pass (emulated/ahead.h).
inline constexpr int kAheadSlots = 256;
inline constexpr int kHostSlots = kHandleSlots + kAheadSlots;

// What an open does with the entry it reached, once the host knows the
// entry's kind: DOS opens nothing but regular files, and nothing read-only
// for writing, not even for a privileged user. A refusal fails with "access
// denied", its reason given for the report. access is the open's access
// code (0 reading, 1 writing, 2 both).
HostOutcome AdmitEntry(bool regularFile, bool readOnly, uint8_t access);

// A stamp is read back after it is set when a file system could have let
// it go unnoticed: the first of each run, every one past the last second
// that a signed 32-bit count holds (2038-01-19 03:14:07 UTC), where many
// file systems clamp, every one after a stamp that did not take, and every
// one in a verbose run. The rest cost no call of their own.
bool StampIsReadBack(int64_t instant, bool firstOfRun, bool afterOneLost);

// Lets go of every open handle, and of the files treated ahead, for a new
// mount.
void CloseAllFiles();

// The DOS words of the local time that the last stamp set (or, in a dry
// run, recorded) shows: the time asked for, but in an hour that daylight
// saving skips, the time of the instant the stamp took instead.
void WordsOfLastStamp(uint16_t& time, uint16_t& date);

}  // namespace emulated

// The open, the set and the close themselves, beneath the report modes'
// notes (emulated/operations.cpp). C linkage, so that a test program can
// put a fault in front of each.
extern "C" {

// An open in mode (the access code in its low three bits) of a
// NUL-terminated DOS path: the handle, or the DOS error.
DosResult EmulatedOpenFile(const char* path, uint8_t mode);

// Gives an open handle's file the stamp of a DOS time and date word, taken
// as local time; a dry run checks the handle and the words and then only
// records the stamp.
DosResult EmulatedSetFileDateTime(uint16_t handle, uint16_t time, uint16_t date);

DosResult EmulatedCloseFile(uint16_t handle);

}  // extern "C"
