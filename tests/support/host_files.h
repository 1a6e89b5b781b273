// The files a host test works on: a fresh temporary directory of the
// host's own file system, mounted as drive C:, and the means to make files
// there and to read back what the file services did to them. Each
// emulating host implements it once (tests/linux/host_files.cpp,
// tests/windows/host_files.cpp), so that one table of cases
// (tests/host_contract_test.cpp) runs on every host.
//
// Names are relative to the directory, with backslashes between their
// parts, in UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

// A moment of local wall-clock time, as the host's own conversion shows
// an instant in the zone in force.
struct WallClock {
    int year, month, day, hour, minute, second;
    int64_t nanoseconds;
    bool operator==(const WallClock&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const WallClock& when) {
    return out << when.year << "-" << when.month << "-" << when.day << " " << when.hour << ":" << when.minute << ":"
               << when.second << " +" << when.nanoseconds << " ns";
}

class HostDirectory;

class HostFiles {
public:
    // Makes the directory and mounts it as drive C:, the root current. On
    // Linux, local time is then UTC until a test sets another zone; on
    // Windows it is the zone of the process.
    HostFiles();
    ~HostFiles();
    HostFiles(const HostFiles&) = delete;
    HostFiles& operator=(const HostFiles&) = delete;

    // Mounts the directory again, with currentDir (a DOS path below the
    // root, "" for the root) as the current directory.
    bool Mount(const std::string& currentDir = "") const;

    // A file with these contents, read-only or not, whose times all lie in
    // the past (its modification time at OldStamp()).
    void MakeFile(const std::string& name, const std::string& contents = "x", bool readOnly = false) const;
    void MakeDirectory(const std::string& name) const;
    // Removes a file; one that is not there is no error.
    void RemoveFile(const std::string& name) const;

    // The file's modification time: in seconds since 1970, and as local
    // wall-clock time.
    int64_t StampInstant(const std::string& name) const;
    WallClock LocalStamp(const std::string& name) const;

    std::string Contents(const std::string& name) const;
    bool IsReadOnly(const std::string& name) const;

    // All that the host keeps of a file but its modification time and
    // contents (size, attributes or mode, and the other times where the
    // host keeps them), to compare before and after a stamp.
    std::string KeptState(const std::string& name) const;

    // Gives local time the rules of central Europe (+1, and +2 from the
    // last Sunday of March to the last Sunday of October) where the host
    // sets its zone in the process (and mounts the drive again), or tells
    // whether the zone the process runs in has them where it does not.
    // False when local time cannot follow them.
    bool UseCentralEuropeanTime() const;

    // The modification time that MakeFile gives, in seconds since 1970.
    static int64_t OldStamp();

private:
    std::unique_ptr<HostDirectory> directory_;
};
