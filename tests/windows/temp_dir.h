// Test helpers of the Windows host: a fresh temporary directory and the
// files in it, reached through \\?\ paths.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/testing.h"

inline constexpr int64_t kFileTimeEpochSeconds = 11644473600;
inline constexpr int64_t kTicksPerSecond = 10000000;

inline int64_t InstantOf(const FILETIME& time) {
    uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<int64_t>(ticks / kTicksPerSecond) - kFileTimeEpochSeconds;
}

inline const FILETIME kOldStamp = [] {
    SYSTEMTIME fields{2001, 2, 0, 3, 4, 5, 6, 0};
    FILETIME time{};
    SystemTimeToFileTime(&fields, &time);
    return time;
}();

// Host paths in the \\?\ form, so that names such as CON or "A." reach the
// file of that name.
inline std::wstring Literal(const std::wstring& path) { return L"\\\\?\\" + path; }

inline void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW entry{};
    HANDLE find = FindFirstFileW(Literal(path + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring child = path + L"\\" + name;
            SetFileAttributesW(Literal(child).c_str(), FILE_ATTRIBUTE_NORMAL);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileW(Literal(child).c_str());
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryW(Literal(path).c_str());
}

// A fresh directory of the system's temporary folder, removed with all it
// holds at the end.
class TempDir {
public:
    TempDir() {
        wchar_t base[MAX_PATH + 1];
        DWORD length = GetTempPathW(MAX_PATH + 1, base);
        if (length == 0) ADD_FAILURE() << "no temporary folder";
        static unsigned made = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = std::wstring(base, length) + L"kelvorin-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(made++);
            if (CreateDirectoryW(path_.c_str(), nullptr)) return;
        }
        ADD_FAILURE() << "cannot create a test directory";
    }
    // The mounted drive holds its root open, so it is unmounted first.
    ~TempDir() {
        TestMountDrive("", "");
        RemoveTree(path_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::wstring& path() const { return path_; }
    std::string narrow() const { return std::string(path_.begin(), path_.end()); }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

// A file with the given contents, attributes and an old stamp (all three
// times).
inline void MakeFile(const std::wstring& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL,
                     const std::string& contents = "x") {
    HANDLE file =
        CreateFileW(Literal(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot create the fixture " << path << ": error " << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr));
    ASSERT_TRUE(SetFileTime(file, &kOldStamp, &kOldStamp, &kOldStamp));
    CloseHandle(file);
    if (attributes != FILE_ATTRIBUTE_NORMAL) {
        ASSERT_TRUE(SetFileAttributesW(Literal(path).c_str(), attributes));
    }
}

inline void MakeDirectory(const std::wstring& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    ASSERT_TRUE(CreateDirectoryW(Literal(path).c_str(), nullptr));
    if (attributes != FILE_ATTRIBUTE_NORMAL) {
        ASSERT_TRUE(SetFileAttributesW(Literal(path).c_str(), attributes));
    }
}

inline WIN32_FILE_ATTRIBUTE_DATA InformationOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA information{};
    EXPECT_TRUE(GetFileAttributesExW(Literal(path).c_str(), GetFileExInfoStandard, &information));
    return information;
}

inline int64_t WriteInstant(const std::wstring& path) { return InstantOf(InformationOf(path).ftLastWriteTime); }

inline std::string ContentsOf(const std::wstring& path) {
    HANDLE file = CreateFileW(Literal(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<cannot open>";
    char buffer[256];
    DWORD got = 0;
    ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    return std::string(buffer, got);
}

// The local wall-clock time of a file's last write, as the system's own
// conversion reads it.
inline SYSTEMTIME LocalWriteTime(const std::wstring& path) {
    FILETIME written = InformationOf(path).ftLastWriteTime;
    SYSTEMTIME utc{}, local{};
    EXPECT_TRUE(FileTimeToSystemTime(&written, &utc));
    EXPECT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
    return local;
}
