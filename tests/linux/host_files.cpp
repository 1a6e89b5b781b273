// The host test's files on Linux: a directory under /tmp, local time from
// TZ, set in the process.

#include "tests/support/host_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "tests/linux/temp_dir.h"
#include "tests/support/testing.h"

// Backs the host tests with real files in a temporary directory that is mounted as the DOS drive
// under test. Names arrive with DOS backslashes, and PathOf turns each into a host path before any
// system call sees it. The constructor sets the zone to UTC and then mounts; the zone belongs to
// the whole process, so the destructor sets UTC again for whatever runs next.
class HostDirectory : public TempDir {
public:
    // The host path of a name, its backslashes made slashes.
    std::string PathOf(std::string name) const {
        std::replace(name.begin(), name.end(), '\\', '/');
        return *this / name;
    }
};

namespace {

constexpr time_t kOldStamp = 946684800;  // 2000-01-01 00:00:00 UTC
// One hour before the modification stamp, so a test can tell the two times apart.
constexpr time_t kOldAccess = kOldStamp - 3600;

void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    // The C library rereads TZ here; localtime_r need not do so by itself.
    tzset();
}

}  // namespace

HostFiles::HostFiles() : directory_(std::make_unique<HostDirectory>()) {
    UseZone("UTC");
    EXPECT_TRUE(Mount());
}

HostFiles::~HostFiles() { UseZone("UTC"); }

bool HostFiles::Mount(const std::string& currentDir) const {
    return TestMountDrive(directory_->path().c_str(), currentDir.c_str());
}

void HostFiles::MakeFile(const std::string& name, const std::string& contents, bool readOnly) const {
    std::string path = directory_->PathOf(name);
    WriteFile(path, contents, readOnly ? 0444 : 0644);
    // Must follow the write, which sets the modification time to the present.
    SetTimes(path, kOldAccess, kOldStamp);
}

void HostFiles::MakeDirectory(const std::string& name) const {
    ASSERT_EQ(mkdir(directory_->PathOf(name).c_str(), 0755), 0) << name;
}

void HostFiles::RemoveFile(const std::string& name) const { unlink(directory_->PathOf(name).c_str()); }

int64_t HostFiles::StampInstant(const std::string& name) const {
    return ModificationTime(directory_->PathOf(name)).tv_sec;
}

WallClock HostFiles::LocalStamp(const std::string& name) const {
    timespec written = ModificationTime(directory_->PathOf(name));
    tm local{};
    EXPECT_NE(localtime_r(&written.tv_sec, &local), nullptr);
    // tm counts years from 1900 and months from 0: 100 and 0 become 2000 and 1. It has no
    // nanoseconds, so those come from the timespec.
    return WallClock{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,  local.tm_hour,
                     local.tm_min,         local.tm_sec,     written.tv_nsec};
}

std::string HostFiles::Contents(const std::string& name) const {
    FILE* file = fopen(directory_->PathOf(name).c_str(), "rb");
    if (file == nullptr) return "<cannot open>";
    char buffer[256];
    // A single read: contents beyond 256 bytes are cut off.
    size_t got = fread(buffer, 1, sizeof buffer, file);
    fclose(file);
    return std::string(buffer, got);
}

bool HostFiles::IsReadOnly(const std::string& name) const {
    // No write bit for anyone: 0444 & 0222 is 0, while 0644 leaves 0200.
    return (StatOf(directory_->PathOf(name)).st_mode & 0222) == 0;
}

// The size, the mode and the access time: Linux keeps the last to the
// nanosecond.
std::string HostFiles::KeptState(const std::string& name) const {
    struct stat status = StatOf(directory_->PathOf(name));
    return "size " + std::to_string(status.st_size) + ", mode " + std::to_string(status.st_mode) + ", accessed " +
           std::to_string(status.st_atim.tv_sec) + "." + std::to_string(status.st_atim.tv_nsec);
}

bool HostFiles::UseCentralEuropeanTime() const {
    // Checked first because an unknown zone name would silently act as UTC.
    if (access("/usr/share/zoneinfo/Europe/Berlin", R_OK) != 0) return false;
    UseZone("Europe/Berlin");
    return Mount();
}

int64_t HostFiles::OldStamp() { return kOldStamp; }
