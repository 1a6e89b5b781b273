// Directory listing: the current directory, and the two passes over the
// entries that match a pattern, one to count them and one to read names.

#include "dosfile/listing.h"

#include <cstring>

#include "dosfile/guard.h"
#include "dosfile/platform/dosops.h"

namespace {

// Each listing service has its own find area and search state, set afresh
// at every call.
uint8_t countFindArea[kFindAreaSize];
uint8_t readFindArea[kFindAreaSize];

bool countExactMatch;
uint16_t matchCounter;
bool readExactMatch;
NameList readDestination;
int16_t nextSlotPosition;

constexpr uint16_t kDirectoryTextCapacity = 64;
constexpr uint16_t kDriveTextLength = 3;  // "C:\"

// What GetCurrentDir gives when DOS cannot report the directory: the
// current directory named relatively, so that patterns and paths built
// from it still name the directory the run is in.
const char kCurrentDirectoryFallback[] = ".";

// The search attribute handed to DOS, and whether entries must match its
// low byte exactly: a negative attribute asks for exact matches and is
// used by its absolute value (its 16-bit two's-complement negation).
uint16_t SearchAttribute(int16_t attribute, bool& exactMatch) {
    exactMatch = attribute < 0;
    uint16_t bits = static_cast<uint16_t>(attribute);
    return exactMatch ? static_cast<uint16_t>(0u - bits) : bits;
}

bool EntryIsTaken(const uint8_t* findArea, bool exactMatch, uint16_t searchAttribute) {
    if (!exactMatch) return true;
    return (findArea[kFindAttributeOffset] & 0x1F) == (searchAttribute & 0xFF);
}

// Puts the found name into the next slot of the destination straight from
// the find area: the name runs to its NUL or 12 bytes, and only the bytes
// after it, there, become the slot's blanks. DOS keeps its search's state
// in the area's first bytes and only writes the name.
void WriteNameSlot(uint8_t* findArea) {
    char* name = reinterpret_cast<char*>(findArea + kFindNameOffset);
    const char* end = static_cast<const char*>(std::memchr(name, '\0', kNameSlotSize));
    const uint16_t length = end == nullptr ? kNameSlotSize : static_cast<uint16_t>(end - name);
    std::memset(name + length, ' ', kNameSlotSize - length);
    PutNameSlot(readDestination, nextSlotPosition, name);
}

// What a listing pass does with each entry it takes.
enum class ListingPass { Count, Read };

// Counts the entry, or writes it into the next slot. Gives false when the
// read has no slot left: the buffer was sized by an earlier count, and
// entries that appeared since then end the read.
bool TakeEntry(ListingPass pass, uint8_t* findArea, int16_t& slotsLeft) {
    if (pass == ListingPass::Count) {
        // The counter stops at its top rather than wrapping, so a huge
        // directory can never pass for a small one.
        if (matchCounter != 0xFFFF) ++matchCounter;
        return true;
    }
    if (slotsLeft <= 0) return false;
    WriteNameSlot(findArea);
    ++nextSlotPosition;
    --slotsLeft;
    return true;
}

// The search both listing services make, in the service's own find area,
// with the caller's transfer address put back on every path. Gives the
// status; 18, no more files, is the normal end of every search and gives 0.
DosStatus SearchEntries(ListingPass pass, const ByteString& pattern, int16_t attribute, uint8_t* findArea,
                        bool& exactMatch, int16_t slotsLeft) {
    uint8_t* callersArea = DosGetTransferAddress();
    DosSetTransferAddress(findArea);
    uint16_t code = kDosFileNotFound;  // an empty pattern never reaches DOS
    if (pattern.length > 0) {
        ToPathBuffer(pattern);
        uint16_t searchAttribute = SearchAttribute(attribute, exactMatch);
        DosResult found = CheckDosResult(DosFindFirst(PathBuffer, searchAttribute));
        while (!found.failed) {
            if (EntryIsTaken(findArea, exactMatch, searchAttribute) && !TakeEntry(pass, findArea, slotsLeft)) {
                found = DosResult{true, 0};
                break;
            }
            found = CheckDosResult(DosFindNext());
        }
        code = found.value;
    }
    DosSetTransferAddress(callersArea);
    return code == kDosNoMoreFiles ? 0 : static_cast<DosStatus>(code);
}

}  // namespace

ByteString GetCurrentDir() {
    BeginErrorGuard();
    ByteString result{kCurrentDirectoryFallback, 1};
    DosResult got = CheckDosResult(DosGetCurrentDirectory(0, PathBuffer));
    if (!got.failed) {
        uint16_t length = 0;
        while (length < kDirectoryTextCapacity - 1 && PathBuffer[length] != '\0') ++length;
        // Make room for the drive in front, moving from the last byte back.
        for (int16_t i = kDirectoryTextCapacity - 2; i >= 0; --i) PathBuffer[i + kDriveTextLength] = PathBuffer[i];
        PathBuffer[0] = static_cast<char>('A' + DosGetCurrentDrive());
        PathBuffer[1] = ':';
        PathBuffer[2] = '\\';
        result = ByteString{PathBuffer, static_cast<uint16_t>(length + kDriveTextLength)};
    }
    EndErrorGuard();
    return result;
}

void CountFiles(const ByteString& pattern, int16_t attribute, int16_t& count, DosStatus& status) {
    BeginErrorGuard();
    matchCounter = 0;
    status = SearchEntries(ListingPass::Count, pattern, attribute, countFindArea, countExactMatch, 0);
    count = status == 0 ? static_cast<int16_t>(matchCounter) : 0;
    EndErrorGuard();
}

void ReadFileNames(const ByteString& pattern, int16_t attribute, const NameList& destination, int16_t capacity,
                   DosStatus& status) {
    BeginErrorGuard();
    readDestination = destination;
    nextSlotPosition = 1;
    status = SearchEntries(ListingPass::Read, pattern, attribute, readFindArea, readExactMatch, capacity);
    EndErrorGuard();
}
