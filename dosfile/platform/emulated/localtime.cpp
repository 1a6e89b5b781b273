// Local wall-clock time to instants.
//
// The zone is known only through the host's offset at an instant, so for
// each local day of stamps the offsets are mapped once over every instant
// that can show a time of that day, a wide offset either side of it: the
// map is a short list of stretches of one offset each, with the exact
// instant where each stretch begins. A wall-clock time then has one
// candidate instant per stretch, and the candidates that fall inside their
// own stretch are the instants that show it. One check of the offset at
// the chosen instant confirms each answer; should it ever disagree, the
// instant is searched for directly.

#include "dosfile/platform/emulated/localtime.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// No zone's offset from UTC comes near 26 hours: TZ rules allow at most
// 24:59:59 either way, and leap-second zones add some seconds.
constexpr int64_t kWidestOffset = 26 * 3600;

// Offsets are probed this far apart; a change between two probes is then
// found to the second. A change and its return within one step, to the
// same offset, would go unseen here, and is caught by the confirming check.
constexpr int64_t kProbeStep = 15 * 60;

constexpr int kMaxStretches = 24;

struct ZoneMap {
    bool known;
    bool complete;  // false when the stretches did not fit the map
    int64_t localDay;
    int count;
    int64_t start[kMaxStretches];  // first instant of each stretch, ascending
    int64_t offset[kMaxStretches];
    int64_t end;  // the instant after the last stretch
};
ZoneMap zoneMap = {};

int64_t FloorDivide(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

int64_t WallClockAt(int64_t instant) { return instant + emulated::HostUtcOffsetAt(instant); }

// The first instant after `before` whose offset is not offsetBefore, given
// that the offset at `after` is another.
int64_t FirstInstantOfChange(int64_t before, int64_t after, int64_t offsetBefore) {
    while (after - before > 1) {
        int64_t middle = before + (after - before) / 2;
        if (emulated::HostUtcOffsetAt(middle) == offsetBefore)
            before = middle;
        else
            after = middle;
    }
    return after;
}

bool AddStretch(int64_t start, int64_t offset) {
    if (zoneMap.count == kMaxStretches) return false;
    zoneMap.start[zoneMap.count] = start;
    zoneMap.offset[zoneMap.count] = offset;
    ++zoneMap.count;
    return true;
}

// Maps the offsets over the instants that can show a time of the local day.
void MapDay(int64_t localDay) {
    int64_t first = localDay * kSecondsPerDay - kWidestOffset;
    int64_t last = (localDay + 1) * kSecondsPerDay + kWidestOffset;
    zoneMap.known = true;
    zoneMap.complete = true;
    zoneMap.localDay = localDay;
    zoneMap.count = 0;
    zoneMap.end = last + 1;
    int64_t current = emulated::HostUtcOffsetAt(first);
    AddStretch(first, current);
    for (int64_t probe = first; probe < last;) {
        int64_t next = probe + kProbeStep < last ? probe + kProbeStep : last;
        // Several changes may lie between two probes: each is found in turn.
        while (emulated::HostUtcOffsetAt(next) != current) {
            int64_t change = FirstInstantOfChange(probe, next, current);
            current = emulated::HostUtcOffsetAt(change);
            if (!AddStretch(change, current)) {
                zoneMap.complete = false;
                return;
            }
            probe = change;
        }
        probe = next;
    }
}

int64_t StretchEnd(int k) { return k + 1 < zoneMap.count ? zoneMap.start[k + 1] : zoneMap.end; }

// From the map: the earliest instant that shows the wall-clock time, or
// the instant of the change that skips it. Gives false when the map cannot
// tell.
bool InstantFromMap(int64_t wallClock, int64_t& instant) {
    if (!zoneMap.complete) return false;
    bool found = false;
    for (int k = 0; k < zoneMap.count; ++k) {
        int64_t candidate = wallClock - zoneMap.offset[k];
        if (candidate < zoneMap.start[k] || candidate >= StretchEnd(k)) continue;
        if (!found || candidate < instant) instant = candidate;
        found = true;
    }
    if (found) return true;
    // Skipped: the clock jumps from before the time to after it at a change.
    for (int k = 1; k < zoneMap.count; ++k) {
        int64_t change = zoneMap.start[k];
        if (change + zoneMap.offset[k - 1] <= wallClock && wallClock < change + zoneMap.offset[k]) {
            instant = change;
            return true;
        }
    }
    return false;
}

// The instant asked for: it shows the wall-clock time, or the clock passes
// from before the time to after it there.
bool IsAnswer(int64_t wallClock, int64_t instant) {
    int64_t shown = WallClockAt(instant);
    return shown == wallClock || (shown > wallClock && WallClockAt(instant - 1) < wallClock);
}

// Without the map: an instant at which the clock first reaches the time,
// between one that shows an earlier time and one that shows a later one.
int64_t SearchInstant(int64_t wallClock) {
    int64_t before = wallClock - kWidestOffset - 1, after = wallClock + kWidestOffset;
    while (after - before > 1) {
        int64_t middle = before + (after - before) / 2;
        if (WallClockAt(middle) < wallClock)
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
    if (!zoneMap.known || zoneMap.localDay != localDay) MapDay(localDay);
    int64_t instant = 0;
    if (InstantFromMap(wallClock, instant) && IsAnswer(wallClock, instant)) return instant;
    return SearchInstant(wallClock);
}

void ForgetLocalZone() { zoneMap.known = false; }

}  // namespace emulated
