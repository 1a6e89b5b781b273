// The host test's files on Windows (tests/windows/temp_dir.h): a directory
// of the system's temporary folder, local time from the zone of the
// process.

#include "tests/support/host_files.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/testing.h"
#include "tests/windows/temp_dir.h"

namespace {

std::wstring Wide(const std::string& utf8) {
    std::wstring wide(utf8.size() + 1, L'\0');
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                                     static_cast<int>(wide.size()));
    wide.resize(static_cast<size_t>(length));
    return wide;
}

std::string Utf8(const std::wstring& wide) {
    std::string utf8(wide.size() * 3 + 1, '\0');
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                                     static_cast<int>(utf8.size()), nullptr, nullptr);
    utf8.resize(static_cast<size_t>(length));
    return utf8;
}

uint64_t TicksOf(const FILETIME& time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

class HostDirectory : public TempDir {
public:
    std::wstring PathOf(const std::string& name) const { return *this / Wide(name); }
};

HostFiles::HostFiles() : directory_(std::make_unique<HostDirectory>()) { EXPECT_TRUE(Mount()); }

HostFiles::~HostFiles() = default;

bool HostFiles::Mount(const std::string& currentDir) const {
    return TestMountDrive(Utf8(directory_->path()).c_str(), currentDir.c_str());
}

void HostFiles::MakeFile(const std::string& name, const std::string& contents, bool readOnly) const {
    ::MakeFile(directory_->PathOf(name), readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL, contents);
}

void HostFiles::MakeDirectory(const std::string& name) const { ::MakeDirectory(directory_->PathOf(name)); }

void HostFiles::RemoveFile(const std::string& name) const { DeleteFileW(Literal(directory_->PathOf(name)).c_str()); }

int64_t HostFiles::StampInstant(const std::string& name) const { return WriteInstant(directory_->PathOf(name)); }

WallClock HostFiles::LocalStamp(const std::string& name) const {
    std::wstring path = directory_->PathOf(name);
    SYSTEMTIME local = LocalWriteTime(path);
    int64_t ticksIntoSecond = static_cast<int64_t>(TicksOf(InformationOf(path).ftLastWriteTime) % kTicksPerSecond);
    return WallClock{local.wYear,   local.wMonth,  local.wDay,           local.wHour,
                     local.wMinute, local.wSecond, ticksIntoSecond * 100};
}

std::string HostFiles::Contents(const std::string& name) const { return ContentsOf(directory_->PathOf(name)); }

bool HostFiles::IsReadOnly(const std::string& name) const {
    return (InformationOf(directory_->PathOf(name)).dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// The attributes and the size, and the creation and access times but
// under Wine: Wine reports the inode change time as the creation time,
// and reads the file's first bytes itself when asked for its type, which
// moves the access time, so only Windows keeps these two as they were.
std::string HostFiles::KeptState(const std::string& name) const {
    WIN32_FILE_ATTRIBUTE_DATA information = InformationOf(directory_->PathOf(name));
    std::string state = "attributes " + std::to_string(information.dwFileAttributes) + ", size " +
                        std::to_string(information.nFileSizeHigh) + ":" + std::to_string(information.nFileSizeLow);
    if (RunningUnderWine()) return state;
    return state + ", created " + std::to_string(TicksOf(information.ftCreationTime)) + ", accessed " +
           std::to_string(TicksOf(information.ftLastAccessTime));
}

// The zone cannot be set in the process: tests/windows/run starts the
// tests with TZ=Europe/Berlin, which Wine honours.
bool HostFiles::UseCentralEuropeanTime() const {
    TIME_ZONE_INFORMATION zone{};
    if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return false;
    return zone.Bias == -60 && zone.DaylightBias == -60 && zone.DaylightDate.wMonth == 3 &&
           zone.DaylightDate.wDay == 5 && zone.StandardDate.wMonth == 10 && zone.StandardDate.wDay == 5;
}

int64_t HostFiles::OldStamp() { return InstantOf(kOldStamp); }
