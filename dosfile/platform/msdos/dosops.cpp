// MS-DOS host: the DOS operations of the file services as INT 21h calls.
// The open, the set and the close tell the report what they did, as the
// emulating hosts' do, so that a file not stamped is told here too, and a
// dry or verbose run lists each file from the same checks as a plain run.
//
// The program is one .COM segment, so every C++ pointer is an offset in the
// segment that DS, ES and SS all hold; a DOS call that takes DS:DX or DS:SI
// gets the pointer's low 16 bits as the offset. The compiler relies on ES
// equalling DS, so the one call that loads ES (2Fh) puts it back at once.

#include "dosfile/platform/dosops.h"

#include <cstdint>

#include "dosfile/platform/msdos/msdoshost.h"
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

[[gnu::always_inline]] inline DosResult AsTheGuardSeesIt(DosResult result) {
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

namespace {

// The pattern of the run's last search, for the look-alikes of a dry or
// verbose run.
constexpr uint16_t kPatternCapacity = 80;
char lastSearchPattern[kPatternCapacity];

}  // namespace

DosResult DosFindFirst(const char* pattern, uint16_t attribute) {
    uint16_t length = 0;
    for (; pattern[length] != '\0' && length + 1 < kPatternCapacity; ++length)
        lastSearchPattern[length] = pattern[length];
    lastSearchPattern[length] = '\0';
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

namespace {

// The access bits of an open's mode (0 reads, 1 writes, 2 does both).
constexpr uint8_t kOpenAccessBits = 0x07;

// 4300h: whether the file at the path carries the read-only attribute, for
// an open that DOS denied: such a file keeps its stamp by design.
bool HasReadOnlyAttribute(const char* path) {
    bool failed;
    uint16_t ax;
    uint16_t attributes;
    asm volatile("int $0x21" : "=@ccc"(failed), "=a"(ax), "=c"(attributes) : "a"(0x4300), "d"(Offset(path)) : "memory");
    return !failed && kelvorin_critical_seen == 0 && (attributes & kAttrReadOnly) != 0;
}

// A dry run opens nothing for writing: each file is opened for reading,
// and a file with the read-only attribute is refused as the open for
// writing would have refused it. The handle of that open goes back at once.
DosResult OpenForDryRun(const char* path, uint8_t mode) {
    DosResult result = CallWithDx(static_cast<uint16_t>(0x3D00 | (mode & ~kOpenAccessBits)), 0, Offset(path));
    if (result.failed || kelvorin_critical_seen != 0 || !HasReadOnlyAttribute(path)) return result;
    asm volatile("int $0x21" : : "a"(0x3E00), "b"(result.value) : "memory", "cc");
    ui::NoteRefusal(ui::Refusal::ReadOnly);
    return DosResult{true, kDosAccessDenied};
}

}  // namespace

DosResult DosOpenFile(const char* path, uint8_t mode) {
    ExpectNoCriticalError();
    if (ui::StampsAreOnlyRecorded()) {
        DosResult result = OpenForDryRun(path, mode);
        ui::NoteOpen(path, AsTheGuardSeesIt(result));
        return result;
    }
    DosResult result = CallWithDx(static_cast<uint16_t>(0x3D00 | mode), 0, Offset(path));
    DosResult seen = AsTheGuardSeesIt(result);
    if (seen.failed && seen.value == kDosAccessDenied && HasReadOnlyAttribute(path))
        ui::NoteRefusal(ui::Refusal::ReadOnly);
    ui::NoteOpen(path, seen);
    return result;
}

namespace {

// A DOS may answer the set with success and keep no time (DOSBox 0.74
// does). So a stamp is read back on its handle, before the close (5700h,
// no search), until one is found kept, and again after one found lost: on
// a DOS that keeps them, the run's first alone. A stamp read back that is
// not the one set, or whose read-back fails, is a file not stamped.
bool stampsAreKept = false;

DosResult ReadBackStamp(uint16_t handle, uint16_t time, uint16_t date) {
    bool failed;
    uint16_t value;
    uint16_t keptTime;
    uint16_t keptDate;
    asm volatile("int $0x21"
                 : "=@ccc"(failed), "=a"(value), "=c"(keptTime), "=d"(keptDate)
                 : "a"(0x5700), "b"(handle)
                 : "memory");
    if (failed || kelvorin_critical_seen != 0) return DosResult{true, value};
    stampsAreKept = keptTime == time && keptDate == date;
    if (stampsAreKept) return DosResult{false, value};
    ui::NoteRefusal(ui::Refusal::TimeNotKept);
    return DosResult{true, kDosAccessDenied};
}

}  // namespace

// A dry run records the stamp instead of setting it.
DosResult DosSetFileDateTime(uint16_t handle, uint16_t time, uint16_t date) {
    bool failed = false;
    uint16_t value = 0;
    ExpectNoCriticalError();
    if (ui::StampsAreOnlyRecorded()) {
        ui::NoteStamp(handle, time, date, DosResult{false, 0});
        return DosResult{false, 0};
    }
    asm volatile("int $0x21"
                 : "=@ccc"(failed), "=a"(value)
                 : "a"(0x5701), "b"(handle), "c"(time), "d"(date)
                 : "memory");
    DosResult result{failed, value};
    if (!failed && !stampsAreKept) result = ReadBackStamp(handle, time, date);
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

namespace {

// The look-alikes' search takes every entry of the pattern, hidden and
// system files and directories too; plain files among them are the
// packet files.
constexpr uint16_t kLookAlikeAttributes = kAttrHidden | kAttrSystem | kAttrDirectory;

ui::Ignored WhyNoPacketFile(uint8_t attribute) {
    if ((attribute & kAttrDirectory) != 0) return ui::Ignored::Directory;
    if ((attribute & kAttrHidden) != 0) return ui::Ignored::Hidden;
    if ((attribute & kAttrSystem) != 0) return ui::Ignored::System;
    return ui::Ignored::None;
}

}  // namespace

// A search of its own, in a find area of its own, under the program's
// critical-error handler: a failing disk ends the list without a prompt.
void msdoshost::ReportLookAlikes() {
    if (lastSearchPattern[0] == '\0') return;
    const uint16_t savedOffset = DosPeekWord(0, kCriticalVectorOffsetWord);
    const uint16_t savedSegment = DosPeekWord(0, kCriticalVectorSegmentWord);
    const FarAddress entry = DosCriticalErrorEntry();
    DosPokeWord(0, kCriticalVectorOffsetWord, entry.offset);
    DosPokeWord(0, kCriticalVectorSegmentWord, entry.segment);
    uint8_t* const savedArea = DosGetTransferAddress();
    uint8_t area[kFindAreaSize];
    DosSetTransferAddress(area);
    ExpectNoCriticalError();
    DosResult found = CallWithDx(0x4E00, kLookAlikeAttributes, Offset(lastSearchPattern));
    while (!found.failed && kelvorin_critical_seen == 0) {
        const char* name = reinterpret_cast<const char*>(area + kFindNameOffset);
        uint16_t length = 0;
        while (length + 1 < kDosNameCapacity && name[length] != '\0') ++length;
        ui::ReportIgnored(name, length, WhyNoPacketFile(area[kFindAttributeOffset]));
        found = CallWithDx(0x4F00, 0, 0);
    }
    DosSetTransferAddress(savedArea);
    DosPokeWord(0, kCriticalVectorOffsetWord, savedOffset);
    DosPokeWord(0, kCriticalVectorSegmentWord, savedSegment);
}
