// The name list of MS-DOS: one block of conventional memory from DOS
// (INT 21h 48h), sized by the count. The start-up code has given back what
// the program's own block does not use (4Ah), so the block comes out of
// all the memory DOS has free: one 64 KiB segment would hold the slots of
// at most 5,461 packet files, fewer than the count goes to.

#include "dosfile/platform/nameslots.h"

#include <cstdint>

namespace {

constexpr uint16_t kDosInsufficientMemory = 8;
constexpr uint32_t kParagraphSize = 16;

}  // namespace

bool CreateNameList(NameList& list, uint16_t count, uint32_t& bytesFree) {
    const uint32_t bytes = static_cast<uint32_t>(count) * kNameSlotSize;
    uint16_t paragraphs = static_cast<uint16_t>((bytes + kParagraphSize - 1) / kParagraphSize);
    if (paragraphs == 0) paragraphs = 1;
    // On failure AX holds the error and BX the largest block DOS has, in
    // paragraphs.
    bool failed;
    uint16_t ax = 0x4800;
    uint16_t bx = paragraphs;
    asm volatile("int $0x21" : "=@ccc"(failed), "+a"(ax), "+b"(bx) : : "memory");
    if (failed) {
        bytesFree = ax == kDosInsufficientMemory ? bx * kParagraphSize : kFreeSpaceUnknown;
        return false;
    }
    list.segment = ax;
    char blanks[kNameSlotSize];
    for (char& blank : blanks) blank = ' ';
    for (int32_t position = 1; position <= count; ++position) PutNameSlot(list, position, blanks);
    return true;
}

// INT 21h 49h frees the block whose segment ES holds; the compiler relies
// on ES equalling DS, so ES is put back at once.
void ReleaseNameList(NameList& list) {
    if (list.segment == 0) return;
    uint16_t ax = 0x4900;
    asm volatile(
        "pushw %%es\n\t"
        "movw %[segment], %%es\n\t"
        "int $0x21\n\t"
        "popw %%es"
        : "+a"(ax)
        : [segment] "rm"(list.segment)
        : "memory", "cc");
    list.segment = 0;
}
