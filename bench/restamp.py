#!/usr/bin/env python3
"""Restamps the packet files of the current directory the way kelvorin does,
written as a plain script would write it: the yardstick kelvorin must beat.

Keeps, in one os.scandir pass, the regular files (type from the directory
entry) with a valid 8.3 name whose extension is PKT in any case, sorts them
descending by their ASCII upper-cased name, and gives the greatest the
current local minute (time rounded to the nearest second, second 0), each
next one a wall-clock minute less. Per name, one lstat decides whether it
may be stamped (regular file, owner write bit set) and one os.utime without
following links sets its mtime; entries that are not stamped still take
their minute. os.utime cannot leave the atime out, so it writes back the
atime that the lstat read. Local minutes become instants by one offset when
the zone keeps it over the whole countdown, else by one offset per local
day, converting minute by minute only near a change: a repeated local time
takes its earlier instant, a skipped one the instant of the change.
"""
import functools
import os
import re
import stat
import time

# BASE.PKT: a base of 1 to 8 bytes free of dots and of the bytes DOS forbids.
# Bytes patterns upper-case only ASCII letters, as the sort key does.
PACKET_NAME = re.compile(rb'[^\x00-\x20."*+,/:;<=>?\[\\\]|]{1,8}\.pkt', re.IGNORECASE)
DAY = 86400


def days_from_civil(year, month, day):
    """Days from 1 January 1970 to a proleptic Gregorian date."""
    year -= month <= 2
    era = year // 400
    yoe = year - era * 400
    doy = (153 * (month + (-3 if month > 2 else 9)) + 2) // 5 + day - 1
    return era * 146097 + yoe * 365 + yoe // 4 - yoe // 100 + doy - 719468


# The years a DOS stamp holds, 1980 to 2107, in local seconds.
FIRST_STORABLE = days_from_civil(1980, 1, 1) * DAY
LAST_STORABLE = days_from_civil(2108, 1, 1) * DAY - 1


def offset_at(instant):
    return time.localtime(instant).tm_gmtoff


def uniform_offset(first, last, offset):
    """Whether the offset holds at every probe, 3 hours apart, first..last."""
    return all(offset_at(at) == offset for at in range(first, last + 1, 3 * 3600))


def change_between(a, b):
    """The first instant of the offset that starts between instants a and b."""
    before, after = min(a, b), max(a, b)
    offset_before = offset_at(before)
    while after - before > 1:
        middle = (before + after) // 2
        if offset_at(middle) == offset_before:
            before = middle
        else:
            after = middle
    return after


def exact_instant(local):
    """The instant of a local time near a change of offset: the earlier
    instant of a repeated hour; a skipped time takes the instant of the change."""
    offsets = (offset_at(local - DAY), offset_at(local + DAY))
    candidates = [local - o for o in offsets if offset_at(local - o) == o]
    return min(candidates) if candidates else change_between(local - offsets[0], local - offsets[1])


@functools.lru_cache(maxsize=None)
def day_offset(day):
    """The offset of a local day where it holds from two days before to three
    after, else None."""
    offset = offset_at((day - 2) * DAY)
    return offset if uniform_offset((day - 2) * DAY, (day + 3) * DAY, offset) else None


def instant_near_change(local):
    offset = day_offset(local // DAY)
    return exact_instant(local) if offset is None else local - offset


def main():
    names = [e.name for e in os.scandir(b'.')
             if PACKET_NAME.fullmatch(e.name) and e.is_file(follow_symlinks=False)]
    if not names:
        return
    names.sort(key=bytes.upper, reverse=True)

    now = time.time_ns()
    second = now // 1_000_000_000 + (1 if now % 1_000_000_000 >= 500_000_000 else 0)
    tm = time.localtime(second)
    first = days_from_civil(tm.tm_year, tm.tm_mon, tm.tm_mday) * DAY + tm.tm_hour * 3600 + tm.tm_min * 60
    last = first - 60 * (len(names) - 1)
    offset = tm.tm_gmtoff
    uniform = uniform_offset(last - offset - 2 * DAY, first - offset + 2 * DAY, offset)

    wall = first
    for name in names:
        if FIRST_STORABLE <= wall <= LAST_STORABLE:
            try:
                st = os.stat(name, follow_symlinks=False)
                if stat.S_ISREG(st.st_mode) and st.st_mode & stat.S_IWUSR:
                    when = wall - offset if uniform else instant_near_change(wall)
                    os.utime(name, ns=(st.st_atime_ns, when * 1_000_000_000), follow_symlinks=False)
            except OSError:
                pass
        wall -= 60


if __name__ == '__main__':
    main()
