// Test helpers: a fresh temporary directory and the files in it.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

// Gives a test a scratch directory that is removed when the object goes out of scope, plus
// functions to make files there and set or read their times. Copying is deleted because two owners
// would both remove the tree. SetTimes and StatOf act on a symbolic link itself, so both mean the
// same file.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/kelvorin-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) ADD_FAILURE() << "mkdtemp failed";
        // An empty path_ marks a failed mkdtemp and makes the destructor return early.
        path_ = made == nullptr ? "" : made;
    }
    ~TempDir() {
        if (path_.empty()) return;
        // Make everything removable again, then remove the tree.
        nftw(
            path_.c_str(),
            [](const char* p, const struct stat* s, int type, FTW*) {
                if (type == FTW_D || type == FTW_DP) chmod(p, 0700);
                (void)s;
                return 0;
            },
            16, FTW_PHYS);
        // FTW_DEPTH visits contents before their directory, since remove fails on a directory that
        // still has entries.
        nftw(
            path_.c_str(), [](const char* p, const struct stat*, int, FTW*) { return remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& contents = "", mode_t mode = 0644) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
    close(fd);
    // chmod comes last so that the umask cannot alter the mode and a read-only file can still be
    // filled first.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Sets access and modification time, whole seconds.
inline void SetTimes(const std::string& path, time_t access, time_t modification) {
    timespec times[2] = {{access, 0}, {modification, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Returns a value, so it uses EXPECT_EQ; ASSERT_EQ needs a void function. A failed lstat leaves
// the status zeroed.
inline struct stat StatOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status;
}

inline timespec ModificationTime(const std::string& path) { return StatOf(path).st_mtim; }

// Seconds since 1970 of a UTC date and time.
inline time_t UtcInstant(int year, int month, int day, int hour, int minute, int second = 0) {
    struct tm when {};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    // timegm reads the fields as UTC whatever zone is set.
    return timegm(&when);
}
