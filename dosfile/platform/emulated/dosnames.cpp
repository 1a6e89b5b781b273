// DOS names, wildcards and paths for emulating hosts.

#include "dosfile/platform/emulated/dosnames.h"

#include <cstring>

#include "dosfile/platform/dosops.h"

namespace {

// The bytes no DOS name may hold, one flag per byte value, so that a name
// is judged by one look-up per byte.
struct ForbiddenBytes {
    bool flags[256];
    constexpr ForbiddenBytes() : flags{} {
        for (int c = 0; c < 0x21; ++c) flags[c] = true;
        for (const char* c = "\"*+,/:;<=>?[\\]|"; *c != '\0'; ++c) flags[static_cast<unsigned char>(*c)] = true;
    }
};
constexpr ForbiddenBytes kForbidden;

bool IsForbiddenNameByte(unsigned char c) { return kForbidden.flags[c]; }

char UpperAsciiLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The lengths of a name's base and extension, and whether it holds only
// bytes a DOS name may hold and at most one dot (the count stops at the
// first that it may not).
struct NameShape {
    size_t base;
    size_t extension;
    bool allowed;
};

NameShape ShapeOf(const char* name, size_t length, bool wildcards) {
    NameShape shape{0, 0, true};
    bool dotSeen = false;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '.') {
            if (dotSeen) return NameShape{shape.base, shape.extension, false};
            dotSeen = true;
            continue;
        }
        bool wildcard = wildcards && (c == '*' || c == '?');
        if (!wildcard && IsForbiddenNameByte(c)) return NameShape{shape.base, shape.extension, false};
        ++(dotSeen ? shape.extension : shape.base);
    }
    return shape;
}

bool OnlySeparatorsFollow(const char* text) {
    for (; *text != '\0'; ++text)
        if (!IsSeparator(*text)) return false;
    return true;
}

// Adds one component: "." stays, ".." goes up (never above the root),
// anything else must be a DOS name.
uint16_t AddComponent(emulated::PathParts& parts, const char* text, size_t length, bool last, bool wildcards) {
    if (length == 1 && text[0] == '.') return 0;
    if (length == 2 && text[0] == '.' && text[1] == '.') {
        if (parts.count == 0) return kDosPathNotFound;
        --parts.count;
        return 0;
    }
    if (!emulated::IsDosName(text, length, last && wildcards)) return last ? kDosFileNotFound : kDosPathNotFound;
    if (parts.count == emulated::kMaxComponents) return kDosPathNotFound;
    memcpy(parts.components[parts.count], text, length);
    parts.components[parts.count][length] = '\0';
    ++parts.count;
    return 0;
}

uint16_t AddComponents(emulated::PathParts& parts, const char* text, bool wildcards) {
    while (*text != '\0') {
        while (IsSeparator(*text)) ++text;
        const char* start = text;
        while (*text != '\0' && !IsSeparator(*text)) ++text;
        size_t length = static_cast<size_t>(text - start);
        if (length == 0) break;
        uint16_t error = AddComponent(parts, start, length, OnlySeparatorsFollow(text), wildcards);
        if (error != 0) return error;
    }
    return 0;
}

}  // namespace

namespace emulated {

bool IsDosName(const char* name, size_t length, bool wildcards) {
    NameShape shape = ShapeOf(name, length, wildcards);
    return shape.allowed && shape.base >= 1 && shape.base <= 8 && shape.extension <= 3;
}

NameFault DosNameFault(const char* name, size_t length) {
    NameShape shape = ShapeOf(name, length, false);
    if (!shape.allowed || shape.base == 0) return NameFault::NotDos;
    return shape.base > 8 || shape.extension > 3 ? NameFault::TooLong : NameFault::None;
}

void ToElevenCharacterForm(const char* name, size_t length, char form[11]) {
    memset(form, ' ', 11);
    size_t i = 0;
    for (int field = 0, start = 0, width = 8; field < 2; ++field, start = 8, width = 3) {
        int used = 0;
        for (; i < length && name[i] != '.'; ++i) {
            if (used == width) continue;
            if (name[i] == '*') {
                while (used < width) form[start + used++] = '?';
                continue;
            }
            form[start + used++] = name[i];
        }
        if (i < length) ++i;  // the dot
    }
}

bool ExtensionMayMatch(const char pattern[11], const char* name, size_t length) {
    const char* extension = pattern + 8;
    size_t used = 3;
    while (used > 0 && extension[used - 1] == ' ') --used;
    if (used == 0) return true;  // names without an extension: left to the full checks
    for (size_t i = 0; i < used; ++i)
        if (extension[i] == '?') return true;
    if (length < used + 1 || name[length - used - 1] != '.') return false;
    for (size_t i = 0; i < used; ++i)
        if (UpperAsciiLetter(name[length - used + i]) != UpperAsciiLetter(extension[i])) return false;
    return true;
}

bool MatchesPattern(const char pattern[11], const char form[11]) {
    for (int i = 0; i < 11; ++i) {
        if (pattern[i] == '?') continue;
        if (UpperAsciiLetter(pattern[i]) != UpperAsciiLetter(form[i])) return false;
    }
    return true;
}

uint16_t SplitDosPath(const char* path, const char* currentDirectory, bool wildcards, PathParts& parts) {
    parts.count = 0;
    if (path[0] != '\0' && path[1] == ':') {
        if (UpperAsciiLetter(path[0]) != 'A' + kDriveC) return kDosPathNotFound;
        path += 2;
    }
    if (!IsSeparator(path[0]) && AddComponents(parts, currentDirectory, false) != 0) return kDosPathNotFound;
    uint16_t error = AddComponents(parts, path, wildcards);
    if (error != 0) return error;
    return parts.count == 0 ? kDosFileNotFound : 0;  // the root itself is no file
}

}  // namespace emulated
