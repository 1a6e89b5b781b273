// Directory listing: the current directory, and counting and reading the
// names of the entries that match a pattern and a search attribute.
#pragma once

#include <cstdint>

#include "common/types.h"
#include "dosfile/platform/nameslots.h"

// The current drive and directory, "C:\" at a root. The text lives in
// PathBuffer until the next service call, so the caller copies it at once.
ByteString GetCurrentDir();

// Counts the entries matching pattern and attribute. With any nonzero
// status the count is 0. A negative attribute takes only the entries whose
// attribute bits 0 to 4 equal the low byte of its absolute value.
void CountFiles(const ByteString& pattern, int16_t attribute, int16_t& count, DosStatus& status);

// Writes the matching names into the slots of destination from position 1
// on, in the order DOS returns them, stopping after capacity slots.
void ReadFileNames(const ByteString& pattern, int16_t attribute, const NameList& destination, int16_t capacity,
                   DosStatus& status);
