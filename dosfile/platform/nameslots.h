// The name list: one 12-byte NameSlot per packet file, reached by its
// position from 1. The entry at a position is its slot without the
// trailing blanks. The listing writes the slots, the sort and the reversal
// exchange them, and the stamping pass reads them; nothing else is kept
// per name.
//
// Each host keeps the slots where its memory is: the Linux and Windows
// hosts in one flat array of their own memory, MS-DOS in a block it gets
// from DOS beyond the program's 64 KiB segment. The host's NameList and
// the operations over it are inline, in the host's hostslots.h, which the
// build finds through the host's folder on the include path, so that the
// compiler can build them into the sort: a call per comparison would cost
// the Linux and Windows sort a tenth or more of its time.
#pragma once

#include <cstdint>

#include "common/types.h"

// The host's handle of the slots: a pointer, or a DOS segment.
struct NameList;

// Sentinel for a free-space figure that the host cannot give.
inline constexpr uint32_t kFreeSpaceUnknown = 0xFFFFFFFF;

// Makes the list of count slots, each one all blanks (an empty name).
// Gives false when the memory cannot be had; bytesFree then holds how
// many bytes the host could have given, or kFreeSpaceUnknown.
bool CreateNameList(NameList& list, uint16_t count, uint32_t& bytesFree);

// Gives the list's memory back; the list holds no slots afterwards.
void ReleaseNameList(NameList& list);

// The 12 bytes of the slot at position: a pointer into the list where the
// host can address it directly, otherwise a copy made in scratch. The
// bytes stay valid until the list or scratch changes.
inline const char* NameSlotAt(const NameList& list, int32_t position, char (&scratch)[kNameSlotSize]);

// Writes the 12 bytes of slot into the list at position.
inline void PutNameSlot(const NameList& list, int32_t position, const char* slot);

// Exchanges the slots at the two positions.
inline void ExchangeNameSlots(const NameList& list, int32_t first, int32_t second);

#include "hostslots.h"
