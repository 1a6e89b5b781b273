// Drive C: of the emulating hosts: a host directory mounted as the DOS root.
#pragma once

// Mounts hostRoot (a host path; UTF-8 on Windows) as the root of drive C:
// with currentDir (a DOS path below the root, "" for the root) as its
// current directory. Any search or open handle of an earlier mount is
// dropped. Gives false when hostRoot is no directory that can be opened;
// every path then fails with "path not found".
bool MountDriveC(const char* hostRoot, const char* currentDir);
