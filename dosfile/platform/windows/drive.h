// The Windows host's drive C: — a host directory mounted as the DOS root.
#pragma once

// Mounts hostRoot (a host path in UTF-8) as the root of drive C: with
// currentDir (a DOS path below the root, "" for the root) as its current
// directory. Any search or open handle of an earlier mount is dropped.
// Gives false when hostRoot is no directory that can be opened; every path
// then fails with "path not found".
bool MountDriveC(const char* hostRoot, const char* currentDir);
