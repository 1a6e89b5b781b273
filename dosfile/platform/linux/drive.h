// The Linux host's drive C: — a host directory mounted as the DOS root.
#pragma once

// Mounts hostRoot as the root of drive C: with currentDir (a DOS path below
// the root, "" for the root) as its current directory. Any search or open
// handle of an earlier mount is dropped. Gives false when hostRoot cannot
// be opened; every path then fails with "path not found".
bool MountDriveC(const char* hostRoot, const char* currentDir);
