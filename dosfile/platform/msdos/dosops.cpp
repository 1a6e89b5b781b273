// MS-DOS host: the DOS operations of the file services as INT 21h calls.
// The open, the set and the close tell the report what they did, as the
// emulating hosts' do, so that a file not stamped is told here too.
//
// The program is one .COM segment, so every C++ pointer is an offset in the
// segment that DS, ES and SS all hold; a DOS call that takes DS:DX or DS:SI
// gets the pointer's low 16 bits as the offset. The compiler relies on ES
// equalling DS, so the one call that loads ES (2Fh) puts it back at once.

#include "dosfile/platform/dosops.h"

#include <cstdint>

#include "dosfile/platform/ui/report.h"

// The INT 24h entry in start.asm, which calls CriticalErrorHandler, and
// what it leaves of the last critical error: that one came, and its code.
extern "C" char kelvorin_critical_entry[];
extern "C" uint8_t kelvorin_critical_seen;
extern "C" uint8_t kelvorin_critical_code;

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

// The handler tells DOS to carry on after a critical error, so the call
// that met it may report success; the file services' guard fails it with
// status 19 + the code, and the report of the open, the set and the close
// sees it so too. Each call still hands back what DOS said: a handle that
// DOS gave although a critical error came is the guard's to close.
void ExpectNoCriticalError() { kelvorin_critical_seen = 0; }

DosResult AsTheGuardSeesIt(DosResult result) {
    if (kelvorin_critical_seen == 0) return result;
    return DosResult{true, static_cast<uint16_t>(19 + kelvorin_critical_code)};
}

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

// 4300h: whether the file at the path carries the read-only attribute, for
// an open that DOS denied: such a file keeps its stamp by design.
bool HasReadOnlyAttribute(const char* path) {
    bool failed;
    uint16_t ax;
    uint16_t attributes;
    asm volatile("int $0x21" : "=@ccc"(failed), "=a"(ax), "=c"(attributes) : "a"(0x4300), "d"(Offset(path)) : "memory");
    return !failed && kelvorin_critical_seen == 0 && (attributes & kAttrReadOnly) != 0;
}

DosResult DosOpenFile(const char* path, uint8_t mode) {
    ExpectNoCriticalError();
    DosResult result = CallWithDx(static_cast<uint16_t>(0x3D00 | mode), 0, Offset(path));
    DosResult seen = AsTheGuardSeesIt(result);
    if (seen.failed && seen.value == kDosAccessDenied && HasReadOnlyAttribute(path))
        ui::NoteRefusal(ui::Refusal::ReadOnly);
    ui::NoteOpen(path, seen);
    return result;
}

DosResult DosSetFileDateTime(uint16_t handle, uint16_t time, uint16_t date) {
    bool failed;
    uint16_t value;
    ExpectNoCriticalError();
    asm volatile("int $0x21"
                 : "=@ccc"(failed), "=a"(value)
                 : "a"(0x5701), "b"(handle), "c"(time), "d"(date)
                 : "memory");
    DosResult result{failed, value};
    ui::NoteStamp(handle, time, date, AsTheGuardSeesIt(result));
    return result;
}

DosResult DosCloseFile(uint16_t handle) {
    bool failed;
    uint16_t value;
    ExpectNoCriticalError();
    asm volatile("int $0x21" : "=@ccc"(failed), "=a"(value) : "a"(0x3E00), "b"(handle) : "memory");
    DosResult result{failed, value};
    ui::NoteClose(handle, AsTheGuardSeesIt(result));
    return result;
}
