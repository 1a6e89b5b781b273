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

// The largest piece that one segment reaches, 64 KiB less a paragraph.
constexpr uint16_t kPieceParagraphs = 0x0FFF;

// Blanks over the block's paragraphs, a string store of four bytes at a
// time into each piece of at most kPieceParagraphs; ES is put back at once.
void FillWithBlanks(uint16_t segment, uint16_t paragraphs) {
    while (paragraphs > 0) {
        const uint16_t piece = paragraphs < kPieceParagraphs ? paragraphs : kPieceParagraphs;
        uint32_t words = static_cast<uint32_t>(piece) * (kParagraphSize / 4);
        uint32_t at = 0;
        asm volatile(
            "pushw %%es\n\t"
            "movw %[segment], %%es\n\t"
            "rep stosl %%eax, %%es:(%%di)\n\t"
            "popw %%es"
            : "+c"(words), "+D"(at)
            : [segment] "rm"(segment), "a"(0x20202020u)
            : "memory");
        segment = static_cast<uint16_t>(segment + piece);
        paragraphs = static_cast<uint16_t>(paragraphs - piece);
    }
}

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
    FillWithBlanks(list.segment, paragraphs);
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
