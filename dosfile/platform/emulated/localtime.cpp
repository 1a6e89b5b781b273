// Local wall-clock time to instants.

#include "dosfile/platform/emulated/localtime.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kProbeStep = 3 * 3600;

// The zone's offset for one local day, found once per day: when the offset
// is the same at every probe from two days before to three days after,
// every local time of the day has exactly one instant, local minus that
// offset. A run of minutes on one day thus costs one set of zone lookups,
// not one per file.
struct DayOffset {
    bool known;
    int64_t localDay;
    bool uniform;
    int64_t offset;
};
DayOffset dayOffset = {false, 0, false, 0};

int64_t FloorDivide(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

void ProbeDay(int64_t localDay) {
    int64_t dayStart = localDay * kSecondsPerDay;
    int64_t first = emulated::HostUtcOffsetAt(dayStart - 2 * kSecondsPerDay);
    bool uniform = true;
    for (int64_t at = dayStart - 2 * kSecondsPerDay; at <= dayStart + 3 * kSecondsPerDay; at += kProbeStep)
        if (emulated::HostUtcOffsetAt(at) != first) uniform = false;
    dayOffset = DayOffset{true, localDay, uniform, first};
}

// The first instant of a new offset that starts between two instants.
int64_t InstantOfChangeBetween(int64_t a, int64_t b) {
    int64_t before = a < b ? a : b, after = a < b ? b : a;
    int64_t offsetBefore = emulated::HostUtcOffsetAt(before);
    while (after - before > 1) {
        int64_t middle = before + (after - before) / 2;
        if (emulated::HostUtcOffsetAt(middle) == offsetBefore)
            before = middle;
        else
            after = middle;
    }
    return after;
}

}  // namespace

namespace emulated {

int64_t LocalToInstant(int64_t wallClock) {
    int64_t localDay = FloorDivide(wallClock, kSecondsPerDay);
    if (!dayOffset.known || dayOffset.localDay != localDay) ProbeDay(localDay);
    if (dayOffset.uniform) return wallClock - dayOffset.offset;

    // Near a change: the offsets a day before and a day after are the
    // candidates, valid where the instant they give has that offset.
    int64_t offsets[2] = {HostUtcOffsetAt(wallClock - kSecondsPerDay), HostUtcOffsetAt(wallClock + kSecondsPerDay)};
    bool found = false;
    int64_t best = 0;
    for (int64_t offset : offsets) {
        int64_t candidate = wallClock - offset;
        if (HostUtcOffsetAt(candidate) != offset) continue;
        if (!found || candidate < best) best = candidate;
        found = true;
    }
    if (found) return best;
    return InstantOfChangeBetween(wallClock - offsets[0], wallClock - offsets[1]);
}

void ForgetLocalZone() { dayOffset.known = false; }

}  // namespace emulated
