// Linux host: host errors as DOS errors. Failures of the medium itself
// (read-only file system, I/O error, missing medium) go through INT 24h
// like a DOS device failure; everything else maps to the DOS error code of
// the same meaning.

#include <cerrno>

#include "dosfile/platform/emulated/machine.h"
#include "dosfile/platform/linux/linuxhost.h"

namespace linuxhost {

using emulated::CriticalFailure;
using emulated::Failure;

DosResult HostFailure(int error, uint16_t notFound) {
    switch (error) {
    case ENOENT:
        return Failure(notFound);
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
        return Failure(kDosPathNotFound);
    case EMFILE:
    case ENFILE:
        return Failure(kDosTooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EXDEV:  // a mount on the name: another file system's file
        return Failure(kDosAccessDenied);
    case EROFS:
        return CriticalFailure(kCriticalWriteProtect);
    case ENOMEDIUM:
    case ENODEV:
    case ENXIO:
        return CriticalFailure(kCriticalDriveNotReady);
    default:
        return CriticalFailure(kCriticalGeneralFailure);
    }
}

HostOutcome ErrorOutcome(int error, uint16_t notFound, ui::Refusal why) {
    return HostOutcome{DosResult{true, 0}, static_cast<uint32_t>(error), notFound, error == EMFILE || error == ENFILE,
                       why};
}

}  // namespace linuxhost

DosResult HostErrorAsDos(uint32_t hostError, uint16_t notFound) {
    return linuxhost::HostFailure(static_cast<int>(hostError), notFound);
}
