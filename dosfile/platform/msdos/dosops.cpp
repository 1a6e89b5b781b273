// MS-DOS host: the DOS operations of the file services as INT 21h calls.
//
// The program is one .COM segment, so every C++ pointer is an offset in the
// segment that DS, ES and SS all hold; a DOS call that takes DS:DX or DS:SI
// gets the pointer's low 16 bits as the offset. The compiler relies on ES
// equalling DS, so the one call that loads ES (2Fh) puts it back at once.

#include "dosfile/platform/dosops.h"

#include <cstdint>

// The INT 24h entry in start.asm, which calls CriticalErrorHandler.
extern "C" char kelvorin_critical_entry[];

namespace {

uint16_t Offset(const void* pointer) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer)); }

uint16_t ProgramSegment() {
    uint16_t segment;
    asm volatile("movw %%ds, %0" : "=r"(segment));
    return segment;
}

// A transfer address outside the program's segment cannot be a pointer
// here; the one last read is kept whole so that it can be put back.
FarAddress foreignTransferAddress{0, 0};
bool transferAddressIsForeign = false;

// Calls whose only result is the carry flag and AX.
DosResult CallWithDx(uint16_t ax, uint16_t cx, uint16_t dx) {
    bool failed;
    uint16_t value;
    asm volatile("int $0x21" : "=@ccc"(failed), "=a"(value) : "a"(ax), "c"(cx), "d"(dx) : "memory");
    return DosResult{failed, value};
}

}  // namespace

uint16_t DosPeekWord(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile(
        "movw %1, %%fs\n\t"
        "movw %%fs:(%2), %0"
        : "=r"(value)
        : "r"(segment), "b"(offset)
        : "memory");
    return value;
}

void DosPokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile(
        "movw %0, %%fs\n\t"
        "movw %2, %%fs:(%1)"
        :
        : "r"(segment), "b"(offset), "r"(value)
        : "memory");
}

FarAddress DosCriticalErrorEntry() { return FarAddress{ProgramSegment(), Offset(kelvorin_critical_entry)}; }

uint8_t* DosGetTransferAddress() {
    uint16_t segment;
    uint16_t offset;
    asm volatile(
        "pushw %%es\n\t"
        "int $0x21\n\t"
        "movw %%es, %0\n\t"
        "popw %%es"
        : "=r"(segment), "=b"(offset)
        : "a"(0x2F00)
        : "memory");
    transferAddressIsForeign = segment != ProgramSegment();
    if (transferAddressIsForeign) foreignTransferAddress = FarAddress{segment, offset};
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(offset));
}

void DosSetTransferAddress(uint8_t* area) {
    uint16_t offset = Offset(area);
    if (transferAddressIsForeign && offset == foreignTransferAddress.offset) {
        asm volatile(
            "pushw %%ds\n\t"
            "movw %1, %%ds\n\t"
            "int $0x21\n\t"
            "popw %%ds"
            :
            : "a"(0x1A00), "r"(foreignTransferAddress.segment), "d"(offset)
            : "memory");
        return;
    }
    asm volatile("int $0x21" : : "a"(0x1A00), "d"(offset) : "memory");
}

DosResult DosFindFirst(const char* pattern, uint16_t attribute) {
    return CallWithDx(0x4E00, attribute, Offset(pattern));
}

DosResult DosFindNext() { return CallWithDx(0x4F00, 0, 0); }

DosResult DosGetCurrentDirectory(uint8_t drive, char* buffer) {
    bool failed;
    uint16_t value;
    asm volatile("int $0x21"
                 : "=@ccc"(failed), "=a"(value)
                 : "a"(0x4700), "d"(static_cast<uint16_t>(drive)), "S"(Offset(buffer))
                 : "memory");
    return DosResult{failed, value};
}

uint8_t DosGetCurrentDrive() {
    uint16_t ax;
    asm volatile("int $0x21" : "=a"(ax) : "a"(0x1900) : "memory");
    return static_cast<uint8_t>(ax);
}

DosResult DosOpenFile(const char* path, uint8_t mode) {
    return CallWithDx(static_cast<uint16_t>(0x3D00 | mode), 0, Offset(path));
}

DosResult DosSetFileDateTime(uint16_t handle, uint16_t time, uint16_t date) {
    bool failed;
    uint16_t value;
    asm volatile("int $0x21"
                 : "=@ccc"(failed), "=a"(value)
                 : "a"(0x5701), "b"(handle), "c"(time), "d"(date)
                 : "memory");
    return DosResult{failed, value};
}

DosResult DosCloseFile(uint16_t handle) {
    bool failed;
    uint16_t value;
    asm volatile("int $0x21" : "=@ccc"(failed), "=a"(value) : "a"(0x3E00), "b"(handle) : "memory");
    return DosResult{failed, value};
}
