// The emulated DOS machine: interrupt table, disk transfer address and
// critical errors.

#include "dosfile/platform/emulated/machine.h"

#include <cstring>

#include "dosfile/platform/emulated/dosnames.h"
#include "dosfile/platform/emulated/drive.h"
#include "dosfile/platform/emulated/searchslots.h"

namespace {

uint8_t interruptTable[0x400];
bool tableReady = false;

// An emulating host has no real code segments; a far address in this
// segment names one of the entries below.
constexpr uint16_t kHostCodeSegment = 0xF000;
constexpr uint16_t kSystemCriticalEntry = 0x0000;   // what DOS installs itself
constexpr uint16_t kProgramCriticalEntry = 0x0010;  // reaches CriticalErrorHandler

constexpr uint8_t kAnswerIgnore = 0;
constexpr uint8_t kAnswerFail = 3;

uint8_t* transferAddress = nullptr;
char currentDirectory[64] = "";

void WriteTableWord(uint16_t offset, uint16_t value) {
    interruptTable[offset] = static_cast<uint8_t>(value & 0xFF);
    interruptTable[offset + 1] = static_cast<uint8_t>(value >> 8);
}

uint16_t ReadTableWord(uint16_t offset) {
    return static_cast<uint16_t>(interruptTable[offset] | (interruptTable[offset + 1] << 8));
}

// At start the INT 24h vector names the system's own handler.
void PrepareTable() {
    if (tableReady) return;
    tableReady = true;
    WriteTableWord(kCriticalVectorOffsetWord, kSystemCriticalEntry);
    WriteTableWord(kCriticalVectorSegmentWord, kHostCodeSegment);
}

bool IsTableWord(uint16_t segment, uint16_t offset) { return segment == 0 && offset < sizeof interruptTable - 1; }

// Calls whatever handler the INT 24h vector names and gives its answer. The
// system's own handler would ask the user; with no one to ask it fails the
// call.
uint8_t RaiseCriticalError(uint8_t code) {
    PrepareTable();
    uint16_t offset = ReadTableWord(kCriticalVectorOffsetWord);
    uint16_t segment = ReadTableWord(kCriticalVectorSegmentWord);
    if (segment == kHostCodeSegment && offset == kProgramCriticalEntry) return CriticalErrorHandler(code);
    return kAnswerFail;
}

uint32_t operationsBegun = 0;

}  // namespace

namespace emulated {

// A call that met a critical error fails whatever the handler answered:
// the host cannot finish an operation whose medium failed, and so no handle
// or search ever comes out of such a call.
DosResult CriticalFailure(uint8_t code) {
    uint8_t answer = RaiseCriticalError(code);
    if (answer == kAnswerIgnore) return Failure(static_cast<uint16_t>(19 + code));
    return Failure(kDosFailOnCriticalError);
}

void CountOperation() { ++operationsBegun; }

uint32_t OperationsBegun() { return operationsBegun; }

bool SetCurrentDirectoryOfDrive(const char* path) {
    ForgetRecordedSearch();
    size_t length = strlen(path);
    if (length >= sizeof currentDirectory) return false;
    memcpy(currentDirectory, path, length + 1);
    return true;
}

const char* CurrentDirectoryOfDrive() { return currentDirectory; }

}  // namespace emulated

uint16_t DosPeekWord(uint16_t segment, uint16_t offset) {
    PrepareTable();
    return IsTableWord(segment, offset) ? ReadTableWord(offset) : 0;
}

void DosPokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    PrepareTable();
    if (IsTableWord(segment, offset)) WriteTableWord(offset, value);
}

FarAddress DosCriticalErrorEntry() { return FarAddress{kHostCodeSegment, kProgramCriticalEntry}; }

uint8_t* DosGetTransferAddress() { return transferAddress; }

void DosSetTransferAddress(uint8_t* area) { transferAddress = area; }

// The run asks for its current directory first of all, right after its
// banner: its lines may begin there.
DosResult DosGetCurrentDirectory(uint8_t drive, char* buffer) {
    emulated::CountOperation();
    emulated::StartDirectoryLines();
    if (drive != 0 && drive != emulated::kDriveC + 1) return emulated::Failure(kDosInvalidDrive);
    strcpy(buffer, currentDirectory);
    return emulated::Success(0x0100);
}

uint8_t DosGetCurrentDrive() { return emulated::kDriveC; }
