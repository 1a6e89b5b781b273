// Local wall-clock time to instants, for hosts that stamp files with real
// instants. Each such host gives the zone's offset; the rules for choosing
// an instant are the same everywhere.
#pragma once

#include <cstdint>

namespace emulated {

// The local zone's offset from UTC in seconds at an instant (seconds from
// 1 January 1970 UTC). Every emulating host defines it.
int64_t HostUtcOffsetAt(int64_t instant);

// The instant of a local wall-clock reading (seconds from 1 January 1970,
// counted as if the local time were UTC), chosen so that stamps counted
// back minute by minute never run forward in absolute time: a local time
// that a daylight-saving change repeats takes the earlier of its two
// instants; one that the change skips has no instant of its own and takes
// the instant of the change itself, which lies between the instants of the
// local minutes around the gap.
int64_t LocalToInstant(int64_t wallClock);

// Forgets what was learnt of the zone, for when it may have changed.
void ForgetLocalZone();

}  // namespace emulated
