// Windows host: host errors as DOS errors. Failures of the medium itself
// (write-protected disk, drive not ready, read fault) go through INT 24h
// like a DOS device failure; everything else maps to the DOS error code of
// the same meaning.

#include "dosfile/platform/emulated/machine.h"
#include "dosfile/platform/windows/windowshost.h"

namespace {

constexpr uint16_t kDosInsufficientMemory = 8;
constexpr uint16_t kDosSharingViolation = 32;
constexpr uint16_t kDosLockViolation = 33;

}  // namespace

namespace windowshost {

using emulated::CriticalFailure;
using emulated::Failure;

DosResult HostFailure(DWORD error, uint16_t notFound) {
    // Windows numbers the device failures as DOS does: the extended errors
    // 19 to 31 are the critical errors 0 to 12.
    if (error >= ERROR_WRITE_PROTECT && error <= ERROR_GEN_FAILURE)
        return CriticalFailure(static_cast<uint8_t>(error - ERROR_WRITE_PROTECT));
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return Failure(notFound);
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return Failure(kDosPathNotFound);
    case ERROR_NO_MORE_FILES:
        return Failure(kDosNoMoreFiles);
    case ERROR_TOO_MANY_OPEN_FILES:
        return Failure(kDosTooManyOpenFiles);
    case ERROR_ACCESS_DENIED:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_DELETE_PENDING:
        return Failure(kDosAccessDenied);
    case ERROR_SHARING_VIOLATION:
        return Failure(kDosSharingViolation);
    case ERROR_LOCK_VIOLATION:
        return Failure(kDosLockViolation);
    case ERROR_INVALID_HANDLE:
        return Failure(kDosInvalidHandle);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return Failure(kDosInsufficientMemory);
    case ERROR_INVALID_DRIVE:
        return Failure(kDosInvalidDrive);
    case ERROR_DEV_NOT_EXIST:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_UNRECOGNIZED_MEDIA:
    case ERROR_NOT_CONNECTED:
        return CriticalFailure(kCriticalDriveNotReady);
    default:
        return CriticalFailure(kCriticalGeneralFailure);
    }
}

HostOutcome ErrorOutcome(DWORD error, uint16_t notFound, ui::Refusal why) {
    return HostOutcome{DosResult{true, 0}, static_cast<uint32_t>(error), notFound,
                       error == ERROR_TOO_MANY_OPEN_FILES, why};
}

}  // namespace windowshost

DosResult HostErrorAsDos(uint32_t hostError, uint16_t notFound) {
    return windowshost::HostFailure(static_cast<DWORD>(hostError), notFound);
}
