// Which find area owns which host search, and the record of the search
// completed last.

#include "dosfile/platform/emulated/searchslots.h"

#include <cstring>

#include "dosfile/platform/emulated/machine.h"

namespace {

// Ties a search to the address of its find area and to a generation number stamped into that area,
// so that an area whose slot has since been claimed again is refused. While a host search runs,
// NoteSearchResult copies its entries into the one shared record, which counts as complete once
// the search reports no more files. An identical find first right after that claims a slot through
// ClaimReplayedSearch, and ReplayNextEntry then feeds it from the record. Replaying slots read the
// record in place, so it must not be overwritten while one is active.
struct SlotOwner {
    bool active;
    const uint8_t* area;
    uint32_t generation;
    uint64_t lastUse;
    bool replaying;  // answered from the record, not by the host
    uint32_t replayPosition;
};

SlotOwner owners[emulated::kSearchSlots];
uint32_t nextGeneration = 1;
uint64_t useClock = 0;

// Looking for the same area first keeps one area from owning two slots. With all slots busy the
// smallest lastUse loses its slot: uses of 7, 4, 9 and 5 give slot 1.
int ChooseSlot(const uint8_t* area) {
    for (int slot = 0; slot < emulated::kSearchSlots; ++slot)
        if (owners[slot].active && owners[slot].area == area) return slot;
    for (int slot = 0; slot < emulated::kSearchSlots; ++slot)
        if (!owners[slot].active) return slot;
    int oldest = 0;
    for (int slot = 1; slot < emulated::kSearchSlots; ++slot)
        if (owners[slot].lastUse < owners[oldest].lastUse) oldest = slot;
    return oldest;
}

// What a find area holds of an entry: attribute, time, date, size, name.
constexpr uint16_t kEntryBytes = kFindAreaSize - kFindAttributeOffset;

// Room for the most entries a count can report and one more; a search that
// delivers more is not kept, and the next one reads the directory again.
constexpr uint32_t kRecordCapacity = 32768;

enum class RecordState { Empty, Recording, Complete };

struct Record {
    RecordState state;
    int slot;  // the search being recorded: its slot and generation
    uint32_t generation;
    uint16_t attribute;
    char pattern[80];
    char currentDirectory[64];
    uint32_t count;
    uint32_t completedAt;  // operations begun when the search ended
};

Record record = {RecordState::Empty, -1, 0, 0, "", "", 0, 0};
uint8_t recordedEntries[kRecordCapacity][kEntryBytes];

bool AnySlotReplaying() {
    for (const SlotOwner& owner : owners)
        if (owner.active && owner.replaying) return true;
    return false;
}

// On false the destination is left untouched, so the caller must deal with its old contents.
bool CopyText(char* to, size_t capacity, const char* from) {
    size_t length = strlen(from);
    if (length >= capacity) return false;
    memcpy(to, from, length + 1);
    return true;
}

// With two searches interleaved, the later one takes over the record, and results of the earlier
// one fail this test and are not mixed in.
bool IsBeingRecorded(int slot) {
    return record.state == RecordState::Recording && record.slot == slot &&
           owners[slot].generation == record.generation;
}

}  // namespace

namespace emulated {

void FillFoundEntry(uint8_t* area, const char* name, uint8_t attribute, const FoundStamp* stamp) {
    // Clearing starts at the attribute, because the bytes before it hold the slot stamp that the
    // next find needs.
    memset(area + kFindAttributeOffset, 0, kFindAreaSize - kFindAttributeOffset);
    area[kFindAttributeOffset] = attribute;
    if (stamp != nullptr) {
        memcpy(area + kFindTimeOffset, &stamp->time, 2);
        memcpy(area + kFindDateOffset, &stamp->date, 2);
        memcpy(area + kFindSizeOffset, &stamp->size, 4);
    }
    strcpy(reinterpret_cast<char*>(area + kFindNameOffset), name);
}

}  // namespace emulated

namespace emulated {

int ClaimSearchSlot(uint8_t* area) {
    int slot = ChooseSlot(area);
    owners[slot] = SlotOwner{true, area, nextGeneration++, ++useClock, false, 0};
    // Stored one higher, so slot 2 is written as 3 and a zero first byte means no search.
    area[0] = static_cast<uint8_t>(slot + 1);
    memcpy(area + 1, &owners[slot].generation, sizeof owners[slot].generation);
    return slot;
}

int SearchSlotOfArea(const uint8_t* area) {
    if (area == nullptr || area[0] < 1 || area[0] > kSearchSlots) return -1;
    int slot = area[0] - 1;
    uint32_t generation = 0;
    memcpy(&generation, area + 1, sizeof generation);
    SlotOwner& owner = owners[slot];
    // The address test refuses a copy of an area, and the generation test an area whose slot was
    // claimed anew.
    if (!owner.active || owner.area != area || owner.generation != generation) return -1;
    owner.lastUse = ++useClock;
    return slot;
}

void ReleaseSearchSlot(int slot) {
    owners[slot].active = false;
    owners[slot].replaying = false;
}

void StartRecording(int slot, const char* pattern, uint16_t attribute) {
    if (AnySlotReplaying()) return;  // the record is still being read
    record = Record{RecordState::Recording, slot, owners[slot].generation, attribute, {}, {}, 0, 0};
    if (!CopyText(record.pattern, sizeof record.pattern, pattern) ||
        !CopyText(record.currentDirectory, sizeof record.currentDirectory, CurrentDirectoryOfDrive()))
        record.state = RecordState::Empty;
}

DosResult NoteSearchResult(int slot, const uint8_t* area, DosResult result) {
    if (!IsBeingRecorded(slot)) return result;
    if (!result.failed) {
        // Entry 32769 drops the record, but the search itself goes on and its result is still
        // passed back.
        if (record.count == kRecordCapacity) {
            record.state = RecordState::Empty;
        } else {
            memcpy(recordedEntries[record.count], area + kFindAttributeOffset, kEntryBytes);
            ++record.count;
        }
    } else if (result.value == kDosNoMoreFiles) {
        record.state = RecordState::Complete;
        record.completedAt = OperationsBegun();
    } else {
        record.state = RecordState::Empty;
    }
    return result;
}

// If the recorded search ended during operation 12, only a find first that is operation 13 can
// replay it. Patterns are compared exactly, so a difference in letter case means a fresh search.
int ClaimReplayedSearch(const char* pattern, uint16_t attribute, uint8_t* area) {
    // The find first that asks has itself begun an operation.
    if (record.state != RecordState::Complete || OperationsBegun() != record.completedAt + 1) return -1;
    if (attribute != record.attribute || strcmp(pattern, record.pattern) != 0 ||
        strcmp(CurrentDirectoryOfDrive(), record.currentDirectory) != 0)
        return -1;
    int slot = ClaimSearchSlot(area);
    owners[slot].replaying = true;
    return slot;
}

bool IsReplaying(int slot) { return owners[slot].active && owners[slot].replaying; }

DosResult ReplayNextEntry(int slot, uint8_t* area) {
    SlotOwner& owner = owners[slot];
    if (owner.replayPosition >= record.count) {
        ReleaseSearchSlot(slot);
        record.completedAt = OperationsBegun();  // a search straight after this one may replay too
        return Failure(kDosNoMoreFiles);
    }
    memcpy(area + kFindAttributeOffset, recordedEntries[owner.replayPosition], kEntryBytes);
    ++owner.replayPosition;
    return Success(0);
}

// The count and entries stay in place, so a replay already under way still runs to its end.
void ForgetRecordedSearch() { record.state = RecordState::Empty; }

namespace {

char searchPattern[80];

}  // namespace

// Kept apart from the record, whose pattern does not change when a search is replayed or goes
// unrecorded.
void NoteSearchPattern(const char* pattern) {
    if (!CopyText(searchPattern, sizeof searchPattern, pattern)) searchPattern[0] = '\0';
}

const char* LastSearchPattern() { return searchPattern; }

}  // namespace emulated
