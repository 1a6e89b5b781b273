// The test programs' controls over the platform layer. The linker's --wrap
// (see tests/CMakeLists.txt) sends every call of a guarded DOS operation (for
// the open, set and close: the handles' own, beneath the report modes)
// and of HostAllocate to the __wrap_ function here first, which either fails it
// on purpose or hands it on to the real one, __real_. The shipped program is
// linked without them.

#include "tests/support/testing.h"

#include <cstddef>

#include "dosfile/platform/dosops.h"
#include "dosfile/platform/emulated/drive.h"
#include "dosfile/platform/emulated/handles.h"
#include "dosfile/platform/emulated/machine.h"
#include "dosfile/platform/host.h"

extern "C" {
DosResult __real_DosFindFirst(const char* pattern, uint16_t attribute);
DosResult __real_DosFindNext();
DosResult __real_DosGetCurrentDirectory(uint8_t drive, char* buffer);
DosResult __real_EmulatedOpenFile(const char* path, uint8_t mode);
DosResult __real_EmulatedSetFileDateTime(uint16_t handle, uint16_t time, uint16_t date);
DosResult __real_EmulatedCloseFile(uint16_t handle);
void* __real_HostAllocate(uint32_t bytes);
}

namespace {

uint8_t injectedCode = 0;
int16_t injectedSkip = 0;
int16_t injectedCount = 0;

int32_t allocationsBeforeFailure = -1;

// The path or pattern last handed to find first or to the open.
char lastPath[80];

void KeepLastPath(const char* path) {
    size_t i = 0;
    for (; i + 1 < sizeof lastPath && path[i] != '\0'; ++i) lastPath[i] = path[i];
    lastPath[i] = '\0';
}

// True when this guarded operation is to meet a critical error.
bool TakeInjectedCriticalError(uint8_t& code) {
    if (injectedCount <= 0) return false;
    if (injectedSkip > 0) {
        --injectedSkip;
        return false;
    }
    --injectedCount;
    code = injectedCode;
    return true;
}

}  // namespace

bool TestMountDrive(const char* hostRoot, const char* currentDir) { return MountDriveC(hostRoot, currentDir); }

void TestInjectCriticalError(uint8_t code, int16_t skip, int16_t count) {
    injectedCode = code;
    injectedSkip = skip;
    injectedCount = count;
}

void TestFailAllocationsAfter(int32_t successes) { allocationsBeforeFailure = successes; }

const char* TestLastDosPath() { return lastPath; }

namespace {

// Fails the operation with the injected critical error, or makes it.
template <typename Operation>
DosResult Injecting(Operation operation) {
    uint8_t critical = 0;
    if (TakeInjectedCriticalError(critical)) return emulated::CriticalFailure(critical);
    return operation();
}

}  // namespace

extern "C" {

DosResult __wrap_DosFindFirst(const char* pattern, uint16_t attribute) {
    KeepLastPath(pattern);
    return Injecting([=] { return __real_DosFindFirst(pattern, attribute); });
}

DosResult __wrap_DosFindNext() {
    return Injecting([] { return __real_DosFindNext(); });
}

DosResult __wrap_DosGetCurrentDirectory(uint8_t drive, char* buffer) {
    return Injecting([=] { return __real_DosGetCurrentDirectory(drive, buffer); });
}

DosResult __wrap_EmulatedOpenFile(const char* path, uint8_t mode) {
    KeepLastPath(path);
    return Injecting([=] { return __real_EmulatedOpenFile(path, mode); });
}

DosResult __wrap_EmulatedSetFileDateTime(uint16_t handle, uint16_t time, uint16_t date) {
    return Injecting([=] { return __real_EmulatedSetFileDateTime(handle, time, date); });
}

// A close that meets a critical error still gives the handle back, as DOS
// does when told to ignore the error: the injected error comes after it.
DosResult __wrap_EmulatedCloseFile(uint16_t handle) {
    uint8_t critical = 0;
    if (!TakeInjectedCriticalError(critical)) return __real_EmulatedCloseFile(handle);
    __real_EmulatedCloseFile(handle);
    return emulated::CriticalFailure(critical);
}

void* __wrap_HostAllocate(uint32_t bytes) {
    if (allocationsBeforeFailure == 0) return nullptr;
    void* block = __real_HostAllocate(bytes);
    if (block != nullptr && allocationsBeforeFailure > 0) --allocationsBeforeFailure;
    return block;
}

}  // extern "C"
