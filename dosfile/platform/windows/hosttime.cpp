// Windows host: host time as local time and DOS words. Instants are seconds
// since 1 January 1970 UTC; a FILETIME counts 100 ns ticks since 1 January
// 1601 UTC.

#include <windows.h>

#include "dosfile/platform/emulated/doswords.h"
#include "dosfile/platform/emulated/localtime.h"
#include "dosfile/platform/windows/windowshost.h"

namespace {

constexpr int64_t kFileTimeEpochSeconds = 11644473600;
constexpr int64_t kTicksPerSecond = 10000000;

DosDateTime FieldsOf(const SYSTEMTIME& time) {
    return DosDateTime{time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
}

// The local time zone's rules for one year (daylight saving dates and
// offsets as that year had them), a few years kept: a run needs one or two.
struct ZoneRules {
    bool valid;
    uint16_t year;
    TIME_ZONE_INFORMATION rules;
};
constexpr int kZoneRuleSlots = 4;
ZoneRules zoneRules[kZoneRuleSlots];
int nextZoneRuleSlot = 0;

const TIME_ZONE_INFORMATION& ZoneRulesOfYear(uint16_t year) {
    for (const ZoneRules& kept : zoneRules)
        if (kept.valid && kept.year == year) return kept.rules;
    ZoneRules& slot = zoneRules[nextZoneRuleSlot];
    nextZoneRuleSlot = (nextZoneRuleSlot + 1) % kZoneRuleSlots;
    slot.valid = true;
    slot.year = year;
    if (!GetTimeZoneInformationForYear(year, nullptr, &slot.rules)) GetTimeZoneInformation(&slot.rules);
    return slot.rules;
}

bool LocalTimeOfInstant(int64_t instant, SYSTEMTIME& local) {
    return windowshost::LocalTimeOfFileTime(windowshost::FileTimeOfInstant(instant), local);
}

}  // namespace

// By the rules of the universal time's own year.
bool windowshost::LocalTimeOfFileTime(const FILETIME& universal, SYSTEMTIME& local) {
    SYSTEMTIME utc{};
    if (!FileTimeToSystemTime(&universal, &utc)) return false;
    if (!SystemTimeToTzSpecificLocalTime(&ZoneRulesOfYear(utc.wYear), &utc, &local)) return false;
    // Across New Year the local year's rules are the ones that apply.
    if (local.wYear != utc.wYear && !SystemTimeToTzSpecificLocalTime(&ZoneRulesOfYear(local.wYear), &utc, &local))
        return false;
    return true;
}

// The precise clock where the system has it (Windows 8 and later), else the
// clock of the timer tick: the precise one is looked up at run time, as an
// import of it would keep the program from starting on Windows 7.
void HostReadSystemClock(FILETIME* now) {
    using PreciseClock = VOID(WINAPI*)(LPFILETIME);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC precise = kernel != nullptr ? GetProcAddress(kernel, "GetSystemTimePreciseAsFileTime") : nullptr;
    if (precise == nullptr) {
        GetSystemTimeAsFileTime(now);
        return;
    }
    // Through a pointer to a function without parameters, which any function
    // pointer may be cast to and from without a warning.
    reinterpret_cast<PreciseClock>(reinterpret_cast<void (*)()>(precise))(now);
}

int64_t emulated::HostUtcOffsetAt(int64_t instant) {
    SYSTEMTIME local{};
    if (!LocalTimeOfInstant(instant, local)) return 0;
    return emulated::WallClockSeconds(FieldsOf(local)) - instant;
}

namespace windowshost {

int64_t InstantOfFileTime(const FILETIME& time) {
    uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<int64_t>(ticks / kTicksPerSecond) - kFileTimeEpochSeconds;
}

FILETIME FileTimeOfInstant(int64_t instant) {
    uint64_t ticks = static_cast<uint64_t>(instant + kFileTimeEpochSeconds) * kTicksPerSecond;
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// A time the local clock cannot show, or one outside the DOS years, packs
// as the earliest DOS stamp.
void PackHostTime(const FILETIME& written, uint16_t& time, uint16_t& date) {
    SYSTEMTIME local{};
    DosDateTime when{};
    if (LocalTimeOfInstant(windowshost::InstantOfFileTime(written), local)) when = FieldsOf(local);
    emulated::PackDosWords(when, time, date);
}

}  // namespace windowshost
