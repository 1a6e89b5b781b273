/* The floor: the least a program can do to restamp the packet files of the
 * current directory the way kelvorin does, so that kelvorin's cost can be
 * read as a ratio to it.
 *
 * One pass over the directory, taking the entry type from the directory
 * itself and asking the file system only where the directory cannot tell
 * (DT_UNKNOWN). A name is kept when it is a regular file with a valid 8.3
 * name whose extension is PKT in any case. The names are sorted descending
 * by their upper-cased key. Then, per name, the race-free job: openat2 gives
 * an O_PATH descriptor of the entry itself (no link followed, no mount
 * crossed, nothing outside the directory), fstat on it decides whether the
 * file may be stamped (a regular file whose owner write bit is set),
 * utimensat(AT_EMPTY_PATH) on it sets its mtime and leaves its atime, and
 * close lets it go: four calls, and whatever is renamed into the name
 * meanwhile is never stamped.
 *
 * "floor unsafe" does the per-name job in two calls by name instead (a
 * status call without following links, then utimensat without following
 * links), so an entry swapped in between the two gets stamped: the lower
 * bound of a program that does not hold what it checked, not a floor any
 * safe program can reach.
 *
 * The greatest name gets the current local minute (the time rounded to the
 * nearest second, second 0), each next one a wall-clock minute less;
 * entries that are not stamped still take their minute.
 *
 * Local time is worked out once: when the zone's UTC offset is the same
 * over the whole countdown, every stamp is local seconds minus that offset.
 * Where a daylight-saving change falls inside the countdown, the offset is
 * found once per local day, and only the minutes of the days near the change
 * are converted one by one (with localtime_r, which reads no file). A local
 * time the change repeats takes its earlier instant; one it skips takes the
 * instant of the change.
 *
 * Build: cc -O2 -o floor floor.c
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

enum { kDirBufferSize = 32768, kKeySize = 12 };

struct Packet {
    char key[kKeySize]; /* upper-cased name, NUL-padded: a prefix sorts first */
    char name[13];
};

static char dirBuffer[kDirBufferSize] __attribute__((aligned(8)));

/* The bytes no DOS name may hold, one flag per byte value. */
static unsigned char forbidden[256];

static void FillForbidden(void) {
    for (int c = 0; c < 0x21; ++c) forbidden[c] = 1;
    for (const char* c = "\"*+,/:;<=>?[\\]|"; *c != '\0'; ++c) forbidden[(unsigned char)*c] = 1;
}

static char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 32) : c; }

/* A valid 8.3 name (base 1 to 8 bytes, one dot, no forbidden byte) whose
 * extension is PKT in any case: exactly BASE.PKT. */
static int IsPacketName(const char* name) {
    size_t base = 0;
    while (name[base] != '\0' && name[base] != '.') {
        if (forbidden[(unsigned char)name[base]]) return 0;
        ++base;
    }
    if (base < 1 || base > 8 || name[base] != '.') return 0;
    const char* ext = name + base + 1;
    return UpperAscii(ext[0]) == 'P' && UpperAscii(ext[1]) == 'K' && UpperAscii(ext[2]) == 'T' && ext[3] == '\0';
}

static int IsRegularEntry(int dirFd, const struct dirent64* entry) {
    if (entry->d_type == DT_REG) return 1;
    if (entry->d_type != DT_UNKNOWN) return 0;
    struct stat status;
    return fstatat(dirFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
}

/* The one pass over the directory: the packet files, in an array that
 * grows as needed; NULL when memory runs out. */
static struct Packet* ListPackets(int dirFd, size_t* count) {
    size_t capacity = 1024;
    struct Packet* packets = malloc(capacity * sizeof *packets);
    *count = 0;
    int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || packets == NULL) {
        if (fd >= 0) close(fd);
        return packets;
    }
    for (;;) {
        ssize_t got = getdents64(fd, dirBuffer, sizeof dirBuffer);
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const struct dirent64* entry = (const struct dirent64*)(dirBuffer + at);
            at += entry->d_reclen;
            if (!IsPacketName(entry->d_name) || !IsRegularEntry(dirFd, entry)) continue;
            if (*count == capacity) {
                capacity *= 2;
                struct Packet* grown = realloc(packets, capacity * sizeof *packets);
                if (grown == NULL) {
                    free(packets);
                    close(fd);
                    return NULL;
                }
                packets = grown;
            }
            struct Packet* p = &packets[(*count)++];
            memset(p->key, 0, sizeof p->key);
            size_t i = 0;
            for (; entry->d_name[i] != '\0'; ++i) p->key[i] = UpperAscii(entry->d_name[i]);
            memcpy(p->name, entry->d_name, i + 1);
        }
    }
    close(fd);
    return packets;
}

/* Stamps one file through a descriptor of the entry that was checked. */
static void StampRaceFree(int dirFd, const char* name, const struct timespec times[2]) {
    struct open_how how = {.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC,
                           .resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_BENEATH};
    int fd = (int)syscall(SYS_openat2, dirFd, name, &how, sizeof how);
    if (fd < 0) return;
    struct stat status;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & S_IWUSR) != 0)
        utimensat(fd, "", times, AT_EMPTY_PATH);
    close(fd);
}

/* The unsafe lower bound: checked by name, then stamped by name again. */
static void StampByNameTwice(int dirFd, const char* name, const struct timespec times[2]) {
    struct stat status;
    if (fstatat(dirFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISREG(status.st_mode) || (status.st_mode & S_IWUSR) == 0) return;
    utimensat(dirFd, name, times, AT_SYMLINK_NOFOLLOW);
}

static int CompareDescending(const void* a, const void* b) {
    return memcmp(((const struct Packet*)b)->key, ((const struct Packet*)a)->key, kKeySize);
}

/* Days from 1 January 1970 to a proleptic Gregorian date. */
static int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

static long OffsetAt(int64_t instant) {
    time_t t = (time_t)instant;
    struct tm local;
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}

/* Whether the offset is the same at every probe, 3 hours apart, over the
 * instants from..to. */
static int OffsetIsUniform(int64_t from, int64_t to, long offset) {
    for (int64_t at = from; at <= to; at += 3 * 3600)
        if (OffsetAt(at) != offset) return 0;
    return 1;
}

/* The first instant of the offset that starts between instants a and b. */
static int64_t ChangeBetween(int64_t a, int64_t b) {
    int64_t before = a < b ? a : b, after = a < b ? b : a;
    long offsetBefore = OffsetAt(before);
    while (after - before > 1) {
        int64_t middle = before + (after - before) / 2;
        if (OffsetAt(middle) == offsetBefore)
            before = middle;
        else
            after = middle;
    }
    return after;
}

/* The instant of a local wall-clock time (local seconds counted as if they
 * were UTC) near a change of offset: of the offsets in force a day before
 * and a day after, each one that gives back itself is a candidate and the
 * earlier candidate wins (a repeated hour); a skipped time has no instant
 * of its own and takes the instant of the change. */
static int64_t ExactInstant(int64_t local) {
    long offsets[2] = {OffsetAt(local - 86400), OffsetAt(local + 86400)};
    int found = 0;
    int64_t best = 0;
    for (int i = 0; i < 2; ++i) {
        int64_t candidate = local - offsets[i];
        if (OffsetAt(candidate) != offsets[i]) continue;
        if (!found || candidate < best) best = candidate;
        found = 1;
    }
    return found ? best : ChangeBetween(local - offsets[0], local - offsets[1]);
}

/* Where the countdown crosses a change of offset: one probe per local day
 * (two days' margin before, three after), exact conversion only on the days
 * near the change. */
static int64_t InstantNearChange(int64_t local) {
    static int64_t cachedDay = INT64_MIN;
    static int dayUniform;
    static long dayOffset;
    int64_t day = local / 86400 - (local % 86400 < 0 ? 1 : 0);
    if (day != cachedDay) {
        int64_t start = day * 86400;
        cachedDay = day;
        dayOffset = OffsetAt(start - 2 * 86400);
        dayUniform = OffsetIsUniform(start - 2 * 86400, start + 3 * 86400, dayOffset);
    }
    return dayUniform ? local - dayOffset : ExactInstant(local);
}

int main(int argc, char** argv) {
    int unsafe = argc > 1 && strcmp(argv[1], "unsafe") == 0;
    FillForbidden();
    int dirFd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        perror("floor: .");
        return 1;
    }
    size_t count = 0;
    struct Packet* packets = ListPackets(dirFd, &count);
    if (packets == NULL) {
        fputs("floor: out of memory\n", stderr);
        return 1;
    }
    qsort(packets, count, sizeof *packets, CompareDescending);

    /* The current local minute, from the time rounded to the nearest second. */
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    time_t second = now.tv_sec + (now.tv_nsec >= 500000000L ? 1 : 0);
    struct tm local;
    localtime_r(&second, &local);
    int64_t firstLocal = DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * 86400 +
                         local.tm_hour * 3600 + local.tm_min * 60;
    int64_t lastLocal = firstLocal - 60 * (int64_t)(count - 1);

    /* One offset for the whole countdown when the zone keeps it throughout
     * (probed every 3 hours, with two days' margin either side). */
    long offset = local.tm_gmtoff;
    int uniform = OffsetIsUniform(lastLocal - offset - 2 * 86400, firstLocal - offset + 2 * 86400, offset);

    /* Only the years a DOS stamp holds, 1980 to 2107, are set. */
    const int64_t firstStorable = DaysFromCivil(1980, 1, 1) * 86400;
    const int64_t lastStorable = DaysFromCivil(2108, 1, 1) * 86400 - 1;

    int64_t wall = firstLocal;
    for (size_t i = 0; i < count; ++i, wall -= 60) {
        if (wall < firstStorable || wall > lastStorable) continue;
        struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
        times[1].tv_sec = (time_t)(uniform ? wall - offset : InstantNearChange(wall));
        if (unsafe)
            StampByNameTwice(dirFd, packets[i].name, times);
        else
            StampRaceFree(dirFd, packets[i].name, times);
    }
    free(packets);
    close(dirFd);
    return 0;
}
