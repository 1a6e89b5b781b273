// Linux host: host time as local time and DOS words.

#include <ctime>

#include "dosfile/platform/emulated/doswords.h"
#include "dosfile/platform/emulated/localtime.h"
#include "dosfile/platform/linux/linuxhost.h"

// The wall clock that localtime_r shows at the instant, less the instant.
// This is tm_gmtoff except in zones that count leap seconds ("right/"
// zones), whose clocks also run behind by the leap seconds so far. A leap
// second itself (second 60) counts as a second showing of second 59, so
// that second 0 of the next minute belongs to the instant after it alone.
int64_t emulated::HostUtcOffsetAt(int64_t instant) {
    time_t at = static_cast<time_t>(instant);
    tm local{};
    if (localtime_r(&at, &local) == nullptr) return 0;
    DosDateTime shown{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                      local.tm_hour,        local.tm_min,     local.tm_sec > 59 ? 59 : local.tm_sec};
    return emulated::WallClockSeconds(shown) - instant;
}

namespace linuxhost {

void PackHostTime(time_t instant, uint16_t& time, uint16_t& date) {
    tm local{};
    localtime_r(&instant, &local);
    emulated::PackDosWords(
        DosDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec},
        time, date);
}

}  // namespace linuxhost
