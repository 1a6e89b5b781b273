// The MS-DOS operations that the file services call, one function each.
// Every host provides them in its own source file beneath this folder:
// on MS-DOS they are INT 21h calls; elsewhere they behave as DOS would,
// over the host's own file system.
#pragma once

#include <cstdint>

// What a DOS call hands back: the carry flag (set on failure) and the AX
// word (the result on success, the DOS error code on failure).
struct DosResult {
    bool failed;
    uint16_t value;
};

// The fields of a DOS date word and time word (5701h, the find area),
// unpacked: year - 1980 in date bits 15 to 9, month in 8 to 5, day in 4 to
// 0; hour in time bits 15 to 11, minute in 10 to 5, seconds / 2 in 4 to 0.
struct DosDateTime {
    int year, month, day, hour, minute, second;
};

inline DosDateTime UnpackDosWords(uint16_t time, uint16_t date) {
    return DosDateTime{1980 + (date >> 9), (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2};
}

// A real-mode address: segment, then offset.
struct FarAddress {
    uint16_t segment;
    uint16_t offset;
};

// Interrupt-table entry of INT 24h, the critical-error vector, in segment 0.
inline constexpr uint16_t kCriticalVectorOffsetWord = 0x0090;
inline constexpr uint16_t kCriticalVectorSegmentWord = 0x0092;

// The operations have C linkage: they are reached by their plain names
// from assembly and from the programs that link the core (a test program
// puts its fault injection in front of them with the linker's --wrap).
extern "C" {

// Words of low memory, read and written directly (the interrupt table).
uint16_t DosPeekWord(uint16_t segment, uint16_t offset);
void DosPokeWord(uint16_t segment, uint16_t offset, uint16_t value);

// The far address of the interrupt entry through which DOS reaches
// CriticalErrorHandler; the guard writes it into the INT 24h vector.
FarAddress DosCriticalErrorEntry();

// The program's critical-error handler, which the platform calls through
// that entry with the critical-error code; it gives DOS the answer to act
// on. The file services above define it (dosfile/guard.h).
uint8_t CriticalErrorHandler(uint8_t code);

// Layout of the 43-byte find area that find first and find next fill.
inline constexpr uint16_t kFindAreaSize = 43;
inline constexpr uint16_t kFindAttributeOffset = 21;  // one byte
inline constexpr uint16_t kFindTimeOffset = 22;       // the DOS time word
inline constexpr uint16_t kFindDateOffset = 24;       // the DOS date word
inline constexpr uint16_t kFindSizeOffset = 26;       // four bytes
inline constexpr uint16_t kFindNameOffset = 30;       // up to kDosNameCapacity bytes

// A DOS name: a base of up to 8 bytes, a dot, an extension of up to 3 and
// the NUL.
inline constexpr uint16_t kDosNameCapacity = 13;

// DOS attribute bits of a directory entry.
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrVolumeLabel = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;

// DOS error codes that the services and hosts use by name.
inline constexpr uint16_t kDosFileNotFound = 2;
inline constexpr uint16_t kDosPathNotFound = 3;
inline constexpr uint16_t kDosTooManyOpenFiles = 4;
inline constexpr uint16_t kDosAccessDenied = 5;
inline constexpr uint16_t kDosInvalidHandle = 6;
inline constexpr uint16_t kDosInvalidAccessCode = 12;
inline constexpr uint16_t kDosInvalidData = 13;
inline constexpr uint16_t kDosInvalidDrive = 15;
inline constexpr uint16_t kDosNoMoreFiles = 18;
inline constexpr uint16_t kDosFailOnCriticalError = 83;

// Critical-error codes handed to INT 24h.
inline constexpr uint8_t kCriticalWriteProtect = 0x00;
inline constexpr uint8_t kCriticalDriveNotReady = 0x02;
inline constexpr uint8_t kCriticalGeneralFailure = 0x0C;

// 2Fh / 1Ah: the disk transfer address, where find calls write.
uint8_t* DosGetTransferAddress();
void DosSetTransferAddress(uint8_t* area);

// 4Eh / 4Fh: find the first, then the next, entry matching a NUL-terminated
// pattern and search attribute; results go to the disk transfer address.
DosResult DosFindFirst(const char* pattern, uint16_t attribute);
DosResult DosFindNext();

// 47h: the current directory of a drive (0 = current) into a 64-byte
// buffer, without drive letter and leading backslash, NUL-terminated.
DosResult DosGetCurrentDirectory(uint8_t drive, char* buffer);

// 19h: the current drive, 0 for A.
uint8_t DosGetCurrentDrive();

// 3Dh / 5701h / 3Eh: open a file by NUL-terminated path (mode in AL),
// set its date and time words, close it.
inline constexpr uint8_t kOpenWriteCompatible = 0x01;
DosResult DosOpenFile(const char* path, uint8_t mode);
DosResult DosSetFileDateTime(uint16_t handle, uint16_t time, uint16_t date);
DosResult DosCloseFile(uint16_t handle);

}  // extern "C"
