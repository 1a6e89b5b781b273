// The DOS open, set-date-and-time and close of the emulating hosts: the host
// does the work, and the report modes note what it did, so that a dry run
// and a verbose run list each file from the same checks as a plain run.

#include "dosfile/platform/dosops.h"
#include "dosfile/platform/emulated/hostfiles.h"
#include "dosfile/platform/emulated/machine.h"
#include "dosfile/platform/emulated/report.h"

DosResult DosOpenFile(const char* path, uint8_t mode) {
    emulated::CountOperation();
    DosResult result = HostOpenFile(path, mode);
    emulated::NoteOpen(path, result);
    return result;
}

DosResult DosSetFileDateTime(uint16_t handle, uint16_t time, uint16_t date) {
    emulated::CountOperation();
    DosResult result = HostSetFileDateTime(handle, time, date);
    emulated::NoteStamp(handle, time, date, result);
    return result;
}

DosResult DosCloseFile(uint16_t handle) {
    emulated::CountOperation();
    emulated::NoteClose(handle);
    return HostCloseFile(handle);
}
