// The name list of MS-DOS: a block of memory that the program gets from
// DOS (see nameslots.cpp), beyond its own segment. Included by
// dosfile/platform/nameslots.h, which declares the operations.
//
// Slot p lies at byte 12 * (p - 1) of the block, which may pass 64 KiB.
// It is reached as segment "first paragraph + (12 * (p - 1) >> 4)" and
// offset "(12 * (p - 1)) & 15": so no access runs past the 64 KiB limit of
// the segment it uses, which a real processor faults on even in real mode.
// The compiler cannot address another segment, so the slots are moved
// through FS and GS in inline assembly, four bytes at a time (each slot
// starts at an offset of 0, 4, 8 or 12).
#pragma once

#include <cstdint>

#include "common/types.h"

struct NameList {
    uint16_t segment;  // the block's first paragraph
};

// Where a slot lies: the segment and the offset in it, below 16.
struct FarSlot {
    uint16_t segment;
    uint32_t offset;  // 32 bits wide: it is used as an address register
};

[[gnu::always_inline]] inline FarSlot FarSlotAt(const NameList& list, int32_t position) {
    const uint32_t byte = static_cast<uint32_t>(position - 1) * kNameSlotSize;
    return FarSlot{static_cast<uint16_t>(list.segment + (byte >> 4)), byte & 15};
}

inline const char* NameSlotAt(const NameList& list, int32_t position, char (&scratch)[kNameSlotSize]) {
    const FarSlot from = FarSlotAt(list, position);
    asm volatile(
        "movw %[segment], %%fs\n\t"
        "movl %%fs:0(%[from]), %%eax\n\t"
        "movl %%eax, 0(%[to])\n\t"
        "movl %%fs:4(%[from]), %%eax\n\t"
        "movl %%eax, 4(%[to])\n\t"
        "movl %%fs:8(%[from]), %%eax\n\t"
        "movl %%eax, 8(%[to])"
        :
        : [segment] "rm"(from.segment), [from] "r"(from.offset), [to] "r"(scratch)
        : "eax", "memory");
    return scratch;
}

// Only a read, and kept in order with the writes by being volatile: no
// memory clobber, so the sort's own values stay in registers around it.
[[gnu::always_inline]] inline NameSlotWords NameSlotWordsAt(const NameList& list, int32_t position) {
    const FarSlot from = FarSlotAt(list, position);
    NameSlotWords words;
    asm volatile(
        "movw %[segment], %%fs\n\t"
        "movl %%fs:0(%[from]), %[first]\n\t"
        "movl %%fs:4(%[from]), %[second]\n\t"
        "movl %%fs:8(%[from]), %[third]"
        : [first] "=&r"(words.word[0]), [second] "=&r"(words.word[1]), [third] "=r"(words.word[2])
        : [segment] "rm"(from.segment), [from] "r"(from.offset));
    return words;
}

inline void PutNameSlot(const NameList& list, int32_t position, const char* slot) {
    const FarSlot to = FarSlotAt(list, position);
    asm volatile(
        "movw %[segment], %%fs\n\t"
        "movl 0(%[from]), %%eax\n\t"
        "movl %%eax, %%fs:0(%[to])\n\t"
        "movl 4(%[from]), %%eax\n\t"
        "movl %%eax, %%fs:4(%[to])\n\t"
        "movl 8(%[from]), %%eax\n\t"
        "movl %%eax, %%fs:8(%[to])"
        :
        : [segment] "rm"(to.segment), [from] "r"(slot), [to] "r"(to.offset)
        : "eax", "memory");
}

// The first slot through FS, the second through GS.
[[gnu::always_inline]] inline void ExchangeNameSlots(const NameList& list, int32_t first, int32_t second) {
    const FarSlot a = FarSlotAt(list, first);
    const FarSlot b = FarSlotAt(list, second);
    asm volatile(
        "movw %[aSegment], %%fs\n\t"
        "movw %[bSegment], %%gs\n\t"
        "movl %%fs:0(%[a]), %%eax\n\t"
        "movl %%gs:0(%[b]), %%edx\n\t"
        "movl %%edx, %%fs:0(%[a])\n\t"
        "movl %%eax, %%gs:0(%[b])\n\t"
        "movl %%fs:4(%[a]), %%eax\n\t"
        "movl %%gs:4(%[b]), %%edx\n\t"
        "movl %%edx, %%fs:4(%[a])\n\t"
        "movl %%eax, %%gs:4(%[b])\n\t"
        "movl %%fs:8(%[a]), %%eax\n\t"
        "movl %%gs:8(%[b]), %%edx\n\t"
        "movl %%edx, %%fs:8(%[a])\n\t"
        "movl %%eax, %%gs:8(%[b])"
        :
        : [aSegment] "rm"(a.segment), [bSegment] "rm"(b.segment), [a] "r"(a.offset), [b] "r"(b.offset)
        : "eax", "edx", "memory");
}
