// Windows host: the searches of a directory. Each runs in one of the
// shared search slots, with its find handle and the entry found last kept
// here.

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "dosfile/platform/emulated/dosnames.h"
#include "dosfile/platform/emulated/hostops.h"
#include "dosfile/platform/emulated/machine.h"
#include "dosfile/platform/emulated/searchslots.h"
#include "dosfile/platform/ui/report.h"
#include "dosfile/platform/windows/windowshost.h"

namespace {

using emulated::Success;
using windowshost::HostFailure;
using windowshost::kNameCapacity;
using windowshost::PackHostTime;
using windowshost::StoredNameToDos;

struct Search {
    bool running;  // the slot runs a search with find
    HANDLE find;
    bool pending;  // entry holds a found entry not yet judged
    uint16_t attribute;
    char pattern[11];
    WIN32_FIND_DATAW entry;
};

Search searches[emulated::kSearchSlots];

void CloseSearchHandle(Search& search) {
    if (search.running) FindClose(search.find);
    search.running = false;
    search.pending = false;
}

void EndSearch(int slot) {
    CloseSearchHandle(searches[slot]);
    emulated::ReleaseSearchSlot(slot);
}

// The DOS attribute byte of a host entry: the bits that both know.
uint8_t DosAttributeOf(DWORD attributes) {
    uint8_t attribute = 0;
    if (attributes & FILE_ATTRIBUTE_READONLY) attribute |= kAttrReadOnly;
    if (attributes & FILE_ATTRIBUTE_HIDDEN) attribute |= kAttrHidden;
    if (attributes & FILE_ATTRIBUTE_SYSTEM) attribute |= kAttrSystem;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) attribute |= kAttrDirectory;
    if (attributes & FILE_ATTRIBUTE_ARCHIVE) attribute |= kAttrArchive;
    return attribute;
}

// A search for plain files (attribute 0), the program's own, reads names
// and attributes only: its entries carry no date, time or size, as on the
// Linux host, so that no entry goes through the zone rules for a stamp
// nobody reads. Any other search gets them.
void FillFoundEntry(uint8_t* area, const char* name, uint8_t attribute, const WIN32_FIND_DATAW& entry, bool withStamp) {
    if (!withStamp) return emulated::FillFoundEntry(area, name, attribute, nullptr);
    emulated::FoundStamp stamp{};
    PackHostTime(entry.ftLastWriteTime, stamp.time, stamp.date);
    stamp.size = entry.nFileSizeHigh != 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(entry.nFileSizeLow);
    emulated::FillFoundEntry(area, name, attribute, &stamp);
}

// Judges one directory entry and, when the search takes it, fills the area.
// Reparse points and devices are no DOS entries at all. As in DOS, a
// hidden, system or directory entry is taken only when the search
// attribute asks for each of those bits that it carries; read-only and
// archive entries are ordinary files.
bool TakeEntry(const Search& search, const WIN32_FIND_DATAW& entry, uint8_t* area) {
    char name[kNameCapacity];
    if (!StoredNameToDos(entry.cFileName, wcsnlen(entry.cFileName, MAX_PATH), name)) return false;
    char form[11];
    emulated::ToElevenCharacterForm(name, strlen(name), form);
    if (!emulated::MatchesPattern(search.pattern, form)) return false;

    DWORD attributes = entry.dwFileAttributes;
    if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) return false;
    uint8_t attribute = DosAttributeOf(attributes);
    uint8_t special = attribute & (kAttrHidden | kAttrSystem | kAttrDirectory);
    if ((special & ~search.attribute) != 0) return false;
    FillFoundEntry(area, name, attribute, entry, search.attribute != 0);
    return true;
}

DosResult ContinueSearch(int slot, uint8_t* area) {
    Search& search = searches[slot];
    for (;;) {
        if (!search.pending && !FindNextFileW(search.find, &search.entry)) {
            DWORD error = GetLastError();
            EndSearch(slot);
            return HostFailure(error, kDosNoMoreFiles);
        }
        search.pending = false;
        if (TakeEntry(search, search.entry, area)) return Success(0);
    }
}

// A host search of every entry of the directory that ResolvePath left in
// HostPath(); the directories held on the way are let go.
HANDLE FindEveryEntry(WIN32_FIND_DATAW& entry, DWORD& error) {
    windowshost::AppendToHostPath("*");
    HANDLE find = FindFirstFileExW(windowshost::HostPath(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    error = GetLastError();
    windowshost::ReleaseHeldDirectories();
    return find;
}

// Why a search of the pattern for plain files does not take an entry whose
// name ends in the pattern's extension, by the rules of TakeEntry; None
// when it takes the entry, or when the name matches no further.
ui::Ignored WhyNotTaken(const WIN32_FIND_DATAW& entry, size_t length, const char pattern[11]) {
    char bytes[2 * MAX_PATH + 2];
    int count = windowshost::OemFormOf(entry.cFileName, length, bytes, sizeof bytes);
    if (count <= 0) return ui::Ignored::OutsideCodePage;
    emulated::NameFault fault = bytes[count - 1] == '.' ? emulated::NameFault::NotDos
                                                        : emulated::DosNameFault(bytes, static_cast<size_t>(count));
    if (fault == emulated::NameFault::TooLong) return ui::Ignored::LongName;
    if (fault == emulated::NameFault::NotDos) return ui::Ignored::NotDosName;
    char form[11];
    emulated::ToElevenCharacterForm(bytes, static_cast<size_t>(count), form);
    if (!emulated::MatchesPattern(pattern, form)) return ui::Ignored::None;
    DWORD attributes = entry.dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // The find data holds the reparse point's tag.
        if (entry.dwReserved0 == IO_REPARSE_TAG_SYMLINK) return ui::Ignored::SymbolicLink;
        if (entry.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT) return ui::Ignored::Junction;
        return ui::Ignored::ReparsePoint;
    }
    if (attributes & FILE_ATTRIBUTE_DEVICE) return ui::Ignored::Device;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ui::Ignored::Directory;
    if (attributes & FILE_ATTRIBUTE_HIDDEN) return ui::Ignored::Hidden;
    if (attributes & FILE_ATTRIBUTE_SYSTEM) return ui::Ignored::System;
    return ui::Ignored::None;
}

// A look-alike's name as the report shows it, in UTF-8, and its verdict.
void ReportIfLookAlike(const WIN32_FIND_DATAW& entry, const char pattern[11]) {
    size_t length = wcsnlen(entry.cFileName, MAX_PATH);
    char name[3 * MAX_PATH + 1];
    int bytes = WideCharToMultiByte(CP_UTF8, 0, entry.cFileName, static_cast<int>(length), name,
                                    static_cast<int>(sizeof name), nullptr, nullptr);
    if (bytes <= 0 || !emulated::ExtensionMayMatch(pattern, name, static_cast<size_t>(bytes))) return;
    ui::ReportIgnored(name, static_cast<size_t>(bytes), WhyNotTaken(entry, length, pattern));
}

}  // namespace

void windowshost::EndAllSearches() {
    for (int slot = 0; slot < emulated::kSearchSlots; ++slot) EndSearch(slot);
}

DosResult HostStartSearch(const char* pattern, uint16_t attribute, uint8_t* area, int& slot) {
    char name[kNameCapacity];
    DosResult where = emulated::TellOutcome(windowshost::ResolvePath(pattern, true, name));
    if (where.failed) return where;
    slot = emulated::ClaimSearchSlot(area);
    Search& search = searches[slot];
    CloseSearchHandle(search);
    DWORD error = ERROR_SUCCESS;
    HANDLE find = FindEveryEntry(search.entry, error);
    // An empty directory (a drive's root has no "." or "..") has no entry
    // at all; like one whose entries all fail the match, it ends the search
    // with "no more files".
    if (find == INVALID_HANDLE_VALUE) {
        EndSearch(slot);
        return HostFailure(error, kDosNoMoreFiles);
    }

    search.running = true;
    search.find = find;
    search.pending = true;
    search.attribute = attribute;
    emulated::ToElevenCharacterForm(name, strlen(name), search.pattern);
    return Success(0);
}

DosResult HostContinueSearch(int slot, uint8_t* area) { return ContinueSearch(slot, area); }

void HostCloseSearch(int slot) { CloseSearchHandle(searches[slot]); }

// A search of its own, after the run's searches, so that a plain run pays
// nothing for it.
void HostReportLookAlikes(const char* pattern) {
    char name[kNameCapacity];
    HostOutcome where = windowshost::ResolvePath(pattern, true, name);
    if (emulated::Failed(where)) return;
    char form[11];
    emulated::ToElevenCharacterForm(name, strlen(name), form);
    static WIN32_FIND_DATAW entry;
    DWORD error = ERROR_SUCCESS;
    HANDLE find = FindEveryEntry(entry, error);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        ReportIfLookAlike(entry, form);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}
