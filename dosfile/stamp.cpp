// Setting one file's DOS date and time stamp: open for writing, set, close.

#include "dosfile/stamp.h"

#include "dosfile/guard.h"
#include "dosfile/platform/dosops.h"

uint16_t NormaliseStampYear(int16_t year) {
    uint16_t used = static_cast<uint16_t>(year);  // a negative year is 32768 or more here
    if (used < 1980) used = static_cast<uint16_t>(used + 1900);
    if (used < 1980) used = static_cast<uint16_t>(used + 100);
    return used;
}

uint16_t PackDosDate(int16_t month, int16_t day, uint16_t yearUsed) {
    uint16_t yearField = static_cast<uint16_t>(static_cast<uint16_t>(yearUsed - 1980) << 9);
    uint16_t monthField = static_cast<uint16_t>(static_cast<uint16_t>(month) << 5);
    return static_cast<uint16_t>(yearField | monthField | static_cast<uint16_t>(day));
}

uint16_t PackDosTime(int16_t hour, int16_t minute, int16_t second) {
    uint16_t hourField = static_cast<uint16_t>(static_cast<uint16_t>(hour) << 11);
    uint16_t minuteField = static_cast<uint16_t>(static_cast<uint16_t>(minute) << 5);
    uint16_t halfSeconds = static_cast<uint16_t>(static_cast<uint16_t>(second) >> 1);
    return static_cast<uint16_t>(hourField | minuteField | halfSeconds);
}

int16_t SetFileStamp(const ByteString& path, int16_t month, int16_t day, int16_t year, int16_t hour, int16_t minute,
                     int16_t second) {
    BeginErrorGuard();
    ToPathBuffer(path);
    int16_t result = -1;
    DosResult raw = DosOpenFile(PathBuffer, kOpenWriteCompatible);
    DosResult opened = CheckDosResult(raw);
    // A handle that DOS handed out although a critical error was recorded
    // is given back rather than left open for the rest of the run.
    if (opened.failed && !raw.failed) DosCloseFile(raw.value);
    if (!opened.failed) {
        uint16_t handle = opened.value;
        uint16_t date = PackDosDate(month, day, NormaliseStampYear(year));
        uint16_t time = PackDosTime(hour, minute, second);
        DosResult set = CheckDosResult(DosSetFileDateTime(handle, time, date));
        DosResult closed = CheckDosResult(DosCloseFile(handle));  // closed whether or not the set worked
        if (!set.failed && !closed.failed) result = 0;
    }
    EndErrorGuard();
    return result;
}
