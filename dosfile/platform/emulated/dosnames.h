// DOS names, wildcards and paths as an emulating host reads them: only
// names that DOS itself could hold are seen or opened, patterns match by
// DOS's 11-character rule, and a path splits into components beneath the
// root of the drive, never above it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dosfile/platform/dosops.h"

namespace emulated {

inline constexpr uint8_t kDriveC = 2;
inline constexpr size_t kNameCapacity = kDosNameCapacity;
inline constexpr size_t kMaxComponents = 40;

// A name DOS could hold: a base of 1 to 8 bytes, at most one dot, an
// extension of 0 to 3 bytes, no byte below 21h and none of
// " * + , / : ; < = > ? [ \ ] |. With wildcards, "*" and "?" may stand in it.
bool IsDosName(const char* name, size_t length, bool wildcards);

// Why a host name is no DOS name: it is longer than DOS allows (a base
// of more than 8 bytes or an extension of more than 3), or it holds what
// no DOS name may (a forbidden byte, a second dot, an empty base).
enum class NameFault { None, TooLong, NotDos };
NameFault DosNameFault(const char* name, size_t length);

// A name in DOS's 11-character form: base padded to 8, extension to 3, a
// "*" filling the rest of its field with "?".
void ToElevenCharacterForm(const char* name, size_t length, char form[11]);

// A quick first test of a host name against a pattern's 11-character form,
// made before the full checks: when the pattern's extension holds no
// wildcard, only a name that ends in a dot and that extension (in any case)
// can match. False means no match; true leaves the name to the full checks.
bool ExtensionMayMatch(const char pattern[11], const char* name, size_t length);

// A name's 11-character form against a pattern's, without regard to case.
bool MatchesPattern(const char pattern[11], const char form[11]);

// The components of a path from the root of drive C:, each a DOS name.
struct PathParts {
    char components[kMaxComponents][kNameCapacity];
    size_t count;
};

// Splits a NUL-terminated DOS path: an optional "C:", then components
// separated by backslashes or slashes (repeated separators count as one),
// relative to currentDirectory unless it starts with a separator. "." stays,
// ".." goes up but never above the root. Wildcards are allowed in the last
// component only when asked for. Gives 0, or the DOS error: 3 for a bad
// drive or directory part, 2 for a bad last component or no component.
uint16_t SplitDosPath(const char* path, const char* currentDirectory, bool wildcards, PathParts& parts);

}  // namespace emulated
