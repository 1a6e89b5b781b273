// Linux host: the searches of a directory. Each runs in one of the shared
// search slots, with its open directory and the entries read from it kept
// here.

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dosfile/platform/emulated/dosnames.h"
#include "dosfile/platform/emulated/hostops.h"
#include "dosfile/platform/emulated/machine.h"
#include "dosfile/platform/emulated/searchslots.h"
#include "dosfile/platform/linux/linuxhost.h"

namespace {

using emulated::Failure;
using emulated::Success;
using linuxhost::HostFailure;
using linuxhost::PackHostTime;

constexpr size_t kDirectoryBufferSize = 32768;

struct Search {
    bool running;  // the slot runs a search in fd
    int fd;
    uint16_t attribute;
    char pattern[11];
    size_t position;
    size_t filled;
    alignas(8) char buffer[kDirectoryBufferSize];
};

Search searches[emulated::kSearchSlots];

void CloseSearchDirectory(Search& search) {
    if (search.running) close(search.fd);
    search.running = false;
}

void EndSearch(int slot) {
    CloseSearchDirectory(searches[slot]);
    emulated::ReleaseSearchSlot(slot);
}

enum class EntryKind { Skip, File, Directory };

EntryKind KindFromMode(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::File;
    if (S_ISDIR(mode)) return EntryKind::Directory;
    return EntryKind::Skip;  // links, FIFOs, sockets, devices: no DOS file
}

void FillFoundEntry(uint8_t* area, const char* name, uint8_t attribute, const struct stat* status) {
    if (status == nullptr) return emulated::FillFoundEntry(area, name, attribute, nullptr);
    emulated::FoundStamp stamp{};
    PackHostTime(status->st_mtime, stamp.time, stamp.date);
    stamp.size = status->st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(status->st_size);
    emulated::FillFoundEntry(area, name, attribute, &stamp);
}

// Judges one directory entry and, when the search takes it, fills the area.
// The entry's type comes from the directory itself; its status is read only
// where the directory cannot tell the type, or where the search asks for
// more than plain files and so compares attributes. A search for plain
// files (attribute 0) takes every ordinary file, read-only or not, and
// reports the archive bit alone for it.
bool TakeEntry(Search& search, const dirent64& entry, uint8_t* area) {
    size_t length = strlen(entry.d_name);
    if (!emulated::ExtensionMayMatch(search.pattern, entry.d_name, length)) return false;
    if (!emulated::IsDosName(entry.d_name, length, false)) return false;
    char form[11];
    emulated::ToElevenCharacterForm(entry.d_name, length, form);
    if (!emulated::MatchesPattern(search.pattern, form)) return false;

    EntryKind kind = entry.d_type == DT_REG   ? EntryKind::File
                     : entry.d_type == DT_DIR ? EntryKind::Directory
                                              : EntryKind::Skip;
    bool needStatus = entry.d_type == DT_UNKNOWN || (search.attribute != 0 && kind != EntryKind::Skip);
    struct stat status {};
    if (needStatus) {
        if (fstatat(search.fd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
        kind = KindFromMode(status.st_mode);
    }
    if (kind == EntryKind::Skip) return false;
    if (kind == EntryKind::Directory && (search.attribute & kAttrDirectory) == 0) return false;

    uint8_t attribute = kind == EntryKind::Directory ? kAttrDirectory : kAttrArchive;
    if (needStatus && (status.st_mode & S_IWUSR) == 0) attribute |= kAttrReadOnly;
    FillFoundEntry(area, entry.d_name, attribute, needStatus ? &status : nullptr);
    return true;
}

DosResult ContinueSearch(int slot, uint8_t* area) {
    Search& search = searches[slot];
    for (;;) {
        if (search.position >= search.filled) {
            ssize_t got = getdents64(search.fd, search.buffer, sizeof search.buffer);
            if (got < 0) {
                int error = errno;
                EndSearch(slot);
                return HostFailure(error, kDosNoMoreFiles);
            }
            if (got == 0) {
                EndSearch(slot);
                return Failure(kDosNoMoreFiles);
            }
            search.filled = static_cast<size_t>(got);
            search.position = 0;
        }
        const dirent64& entry = *reinterpret_cast<const dirent64*>(search.buffer + search.position);
        search.position += entry.d_reclen;
        if (TakeEntry(search, entry, area)) return Success(0);
    }
}

}  // namespace

void linuxhost::EndAllSearches() {
    for (int slot = 0; slot < emulated::kSearchSlots; ++slot) EndSearch(slot);
}

DosResult HostStartSearch(const char* pattern, uint16_t attribute, uint8_t* area, int& slot) {
    linuxhost::ResolvedPath resolved{};
    DosResult where = linuxhost::ResolvePath(pattern, true, resolved);
    if (where.failed) return where;
    int fd = openat(resolved.directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int openError = errno;
    linuxhost::ReleaseDirectory(resolved.directoryFd);
    if (fd < 0) return HostFailure(openError, kDosPathNotFound);

    slot = emulated::ClaimSearchSlot(area);
    Search& search = searches[slot];
    CloseSearchDirectory(search);
    search.running = true;
    search.fd = fd;
    search.attribute = attribute;
    emulated::ToElevenCharacterForm(resolved.name, strlen(resolved.name), search.pattern);
    search.position = 0;
    search.filled = 0;
    return Success(0);
}

DosResult HostContinueSearch(int slot, uint8_t* area) { return ContinueSearch(slot, area); }

void HostCloseSearch(int slot) { CloseSearchDirectory(searches[slot]); }
