// Which find area owns which host search, and the one directory read per
// listing. DOS keeps a search's state in the first bytes of its find area;
// an emulating host keeps its own state (an open directory and a buffer) in
// one of a few slots instead, and stamps the area with the slot's number
// and a generation, so that a find next on an area whose search ended or
// was taken over finds nothing.
//
// A program that counts the entries of a pattern and then reads their names
// searches the same directory twice in a row. The entries the first search
// delivered are kept, and a second search of the same pattern and attribute
// that comes straight after it, with no other operation in between, is
// answered from them: the count and the names always agree, and a
// directory of many other entries is read once, not twice.
#pragma once

#include <cstdint>

#include "dosfile/platform/dosops.h"

namespace emulated {

inline constexpr int kSearchSlots = 4;

// What a find area tells of an entry besides its name and attribute.
struct FoundStamp {
    uint16_t time;
    uint16_t date;
    uint32_t size;
};

// Fills the find area with an entry; without a stamp its time, date and
// size are 0.
void FillFoundEntry(uint8_t* area, const char* name, uint8_t attribute, const FoundStamp* stamp);

// The slot for a new search in an area: the area's earlier search if it had
// one, else a free slot, else the one used longest ago. The host ends the
// search it ran in that slot, if any, before starting the new one.
int ClaimSearchSlot(uint8_t* area);

// The slot of the search under way in an area, or -1 when it holds none.
int SearchSlotOfArea(const uint8_t* area);

// The search in a slot has ended.
void ReleaseSearchSlot(int slot);

// A host's find first starts keeping what the search in a slot delivers,
// given the pattern as the program wrote it and the search attribute.
void StartRecording(int slot, const char* pattern, uint16_t attribute);

// Passes on each result of a host search in a slot (find first or next),
// keeping the entry it found; "no more files" completes the record, any
// other failure drops it.
DosResult NoteSearchResult(int slot, const uint8_t* area, DosResult result);

// At a find first, before the host reads anything: when the search just
// completed had this pattern and attribute and no operation came since,
// claims a slot that answers from its record and gives it; else -1. The
// host ends its own search in that slot, then calls ReplayNextEntry.
int ClaimReplayedSearch(const char* pattern, uint16_t attribute, uint8_t* area);

// Whether the search in a slot is answered from the record.
bool IsReplaying(int slot);

// The next recorded entry into the area, or "no more files" (which ends
// the search in the slot).
DosResult ReplayNextEntry(int slot, uint8_t* area);

// Forgets the record, for when the drive or its current directory changes.
void ForgetRecordedSearch();

// The pattern of the last find first, as the program wrote it ("" before
// any, or when it was longer than a DOS path): what a run searched for.
void NoteSearchPattern(const char* pattern);
const char* LastSearchPattern();

}  // namespace emulated
