// Test controls of the emulating hosts' platform layer. They live only in
// the test programs (tests/support/seams.cpp): the shipped program has
// neither these functions nor any check of them.
#pragma once

#include <cstdint>

// Mounts a host directory as the root of drive C: and makes currentDir
// (a DOS path below the root, without drive and leading backslash, "" for
// the root) the current directory. Gives false when the mount fails.
bool TestMountDrive(const char* hostRoot, const char* currentDir);

// After `skip` more guarded DOS operations (find first/next, get current
// directory, open, set date and time, close), the next `count` operations
// raise a critical error with `code`. A count of 0 turns injection off.
void TestInjectCriticalError(uint8_t code, int16_t skip, int16_t count);

// After `successes` more successful allocations, every HostAllocate fails;
// a negative value lets every allocation succeed again.
void TestFailAllocationsAfter(int32_t successes);

// The last NUL-terminated path or pattern handed to an emulated DOS
// operation (find first, open), as the file services built it.
const char* TestLastDosPath();

// Linux host: makes files open and take their times by the calls of kernels
// without openat2, without STATX_MNT_ID in statx and without AT_EMPTY_PATH
// in utimensat (before Linux 5.6), or again by the current ones.
void TestUseOlderKernelCalls(bool older);

// Linux host: with the older calls, opens only: files take their times by
// utimensat with AT_EMPTY_PATH, so that an open's own fallbacks are seen
// to decide what is stamped where /proc is not there to stamp through.
void TestUseOlderOpensOnly(bool older);

// Linux host: name_to_handle_at fails with EOPNOTSUPP, as on a file system
// that gives no file handles.
void TestRefuseFileHandles(bool refuse);

// Linux host: with the older calls, statx still tells the mount, as from
// Linux 5.8.
void TestTellMountsByStatx(bool tell);

// Linux host: after `skip` more time changes (utimensat), the next one
// fails with errno `error`; an error of 0 turns this off.
void TestFailTimeChange(int error, int skip);

// Linux host: fstatfs reports the file system type `type` for everything
// but procfs (0: the real type), and the extended attribute
// system.ntfs_attrib_be is answered with the read-only attribute (answer
// 0) or fails with errno `answer`. TestAttributeQuestions gives how many
// times it was asked since.
void TestSeeFileSystemAs(long type, int answer);
int TestAttributeQuestions();

// Linux host: the real-time clock reads `seconds` from 1970 (0: the real
// clock), and the file system keeps no modification time past `latest`,
// clamping later ones to it and reporting success (0: no such limit).
void TestFixClock(int64_t seconds);
void TestClampTimesPast(int64_t latest);

// Linux host: every change of the times of the file called name (as its
// descriptor names it, on whichever thread) fails with errno `error`; an
// error of 0 turns this off.
void TestFailTimeChangeOf(const char* name, int error);

// Linux host: while on, every time change reports success and changes
// nothing, as a file system that drops it would.
void TestDropTimeChanges(bool drop);

// Linux host: every change of the times of the file called name (as its
// descriptor names it, on whichever thread) reports success and changes
// nothing; "" turns this off.
void TestDropTimeChangeOf(const char* name);

// Linux host: the processors this process may run on are `count` (0: the
// real ones).
void TestSeeProcessors(int count);

// Linux host: after `skip` more thread starts (pthread_create), the next
// `count` fail with EAGAIN, as when no more threads can be had.
void TestFailThreadStarts(int skip, int count);

// Linux host: from now on, the file at path holds "STARTED TRIED", the
// threads started and the starts tried, after each start, for a test to
// read once the run's child process has ended.
void TestCountThreadsInto(const char* path);
