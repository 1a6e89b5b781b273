// The file services called as a test calls them: from std::string, and
// with the names a listing gives read back as a set.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dosfile/listing.h"

inline ByteString Text(const std::string& s) { return ByteString{s.data(), static_cast<uint16_t>(s.size())}; }

// Counts, then reads into a buffer sized by the count, as the driver does;
// gives the names, their padding taken off.
inline std::set<std::string> Names(const std::string& pattern, int16_t attribute, DosStatus* countStatus = nullptr) {
    int16_t count = -99;
    DosStatus status = -99;
    CountFiles(Text(pattern), attribute, count, status);
    if (countStatus != nullptr) *countStatus = status;
    std::set<std::string> names;
    if (count <= 0) return names;
    std::vector<char> buffer(static_cast<size_t>(count) * kNameSlotSize, '#');
    ReadFileNames(Text(pattern), attribute, NameList{buffer.data()}, count, status);
    EXPECT_EQ(status, 0) << pattern;
    for (int16_t i = 0; i < count; ++i) {
        std::string slot(buffer.data() + i * kNameSlotSize, kNameSlotSize);
        names.insert(slot.erase(slot.find_last_not_of(' ') + 1));
    }
    return names;
}
