// Name ordering: an in-place sort of positions 1 to count of a name list,
// and an in-place reversal. Entries move only by exchanging two positions.
#pragma once

#include <cstdint>

#include "dosfile/platform/nameslots.h"

// Sorts positions 1 to count ascending. Case flag 0 compares the names with
// "a" to "z" upper-cased; any other value compares them as stored.
void SortStrings(NameList& list, const int16_t& count, const int16_t& caseFlag);

// Reverses positions 1 to count.
void ReverseStrings(NameList& list, const int16_t& count);
