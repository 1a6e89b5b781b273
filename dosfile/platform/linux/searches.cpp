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
#include "dosfile/platform/ui/report.h"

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

// Opens the directory of a NUL-terminated DOS pattern for reading and
// gives the pattern's last component in DOS's 11-character form.
DosResult OpenPatternDirectory(const char* pattern, int& fd, char form[11]) {
    linuxhost::ResolvedPath resolved{};
    DosResult where = emulated::TellOutcome(linuxhost::ResolvePath(pattern, true, resolved));
    if (where.failed) return where;
    fd = openat(resolved.directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int openError = errno;
    linuxhost::ReleaseDirectory(resolved.directoryFd);
    if (fd < 0) return HostFailure(openError, kDosPathNotFound);
    emulated::ToElevenCharacterForm(resolved.name, strlen(resolved.name), form);
    return Success(0);
}

// Why a search of the pattern for plain files does not take an entry whose
// name ends in the pattern's extension, by the rules of TakeEntry; None
// when it takes the entry, or when the name matches no further.
ui::Ignored WhyNotTaken(int directoryFd, const dirent64& entry, size_t length, const char pattern[11]) {
    emulated::NameFault fault = emulated::DosNameFault(entry.d_name, length);
    if (fault == emulated::NameFault::TooLong) return ui::Ignored::LongName;
    if (fault == emulated::NameFault::NotDos) return ui::Ignored::NotDosName;
    char form[11];
    emulated::ToElevenCharacterForm(entry.d_name, length, form);
    if (!emulated::MatchesPattern(pattern, form)) return ui::Ignored::None;
    unsigned char type = entry.d_type;
    if (type == DT_UNKNOWN) {
        struct stat status {};
        if (fstatat(directoryFd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return ui::Ignored::None;
        type = static_cast<unsigned char>(IFTODT(status.st_mode));
    }
    switch (type) {
    case DT_REG:
        return ui::Ignored::None;
    case DT_DIR:
        return ui::Ignored::Directory;
    case DT_LNK:
        return ui::Ignored::SymbolicLink;
    case DT_FIFO:
        return ui::Ignored::Fifo;
    case DT_SOCK:
        return ui::Ignored::Socket;
    default:
        return ui::Ignored::Device;
    }
}

}  // namespace

void linuxhost::EndAllSearches() {
    for (int slot = 0; slot < emulated::kSearchSlots; ++slot) EndSearch(slot);
}

DosResult HostStartSearch(const char* pattern, uint16_t attribute, uint8_t* area, int& slot) {
    int fd = -1;
    char form[11];
    DosResult opened = OpenPatternDirectory(pattern, fd, form);
    if (opened.failed) return opened;

    slot = emulated::ClaimSearchSlot(area);
    Search& search = searches[slot];
    CloseSearchDirectory(search);
    search.running = true;
    search.fd = fd;
    search.attribute = attribute;
    memcpy(search.pattern, form, sizeof form);
    search.position = 0;
    search.filled = 0;
    return Success(0);
}

DosResult HostContinueSearch(int slot, uint8_t* area) { return ContinueSearch(slot, area); }

void HostCloseSearch(int slot) { CloseSearchDirectory(searches[slot]); }

// A read of its own, after the run's searches, so that a plain run pays
// nothing for it.
void HostReportLookAlikes(const char* pattern) {
    int fd = -1;
    char form[11];
    if (OpenPatternDirectory(pattern, fd, form).failed) return;
    alignas(8) static char buffer[kDirectoryBufferSize];
    for (ssize_t got; (got = getdents64(fd, buffer, sizeof buffer)) > 0;) {
        for (ssize_t position = 0; position < got;) {
            const dirent64& entry = *reinterpret_cast<const dirent64*>(buffer + position);
            position += entry.d_reclen;
            size_t length = strlen(entry.d_name);
            if (emulated::ExtensionMayMatch(form, entry.d_name, length))
                ui::ReportIgnored(entry.d_name, length, WhyNotTaken(fd, entry, length, form));
        }
    }
    close(fd);
}
