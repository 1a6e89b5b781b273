// The name sort with its range-stack use made visible, so that a test can
// check how deep the stack of waiting ranges ever grows.
#pragma once

#include <cstdint>

#include "dosfile/platform/nameslots.h"

// Sorts positions 1 to count exactly as SortStrings does and reports in
// deepestStack the largest stack depth reached (0 when count is below 1).
void SortStringsTracked(NameList& list, int16_t count, int16_t caseFlag, int16_t& deepestStack);
