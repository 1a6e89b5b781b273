// Linux host: the open files. Each DOS handle holds an O_PATH descriptor of
// the very entry its open checked: the checks, the time change and the
// close all go through it, so whatever is renamed into the name meanwhile
// is never stamped, and no link and no mount on the name is crossed. Such a
// descriptor opens no device, never blocks on a FIFO and leaves the access
// time alone; the close lets it go with the next batch.

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "dosfile/platform/emulated/handles.h"
#include "dosfile/platform/emulated/hostops.h"
#include "dosfile/platform/emulated/machine.h"
#include "dosfile/platform/linux/linuxhost.h"
#include "dosfile/platform/ui/report.h"

namespace {

using emulated::Outcome;
using emulated::Success;
using linuxhost::ErrorOutcome;
using linuxhost::ReleaseDirectory;
using linuxhost::ResolvedPath;
using linuxhost::ResolvePath;

// What each handle slot holds: the descriptor, and of the status its open
// read, the times (the access time is given again with each new
// modification time), the owner (which tells why a time change was
// refused) and the number of names.
struct OpenFile {
    int fd;
    timespec accessed;
    timespec modified;
    uid_t owner;
    nlink_t links;
};
OpenFile openFiles[emulated::kHostSlots];

// The descriptors of closed handles are let go together: each unbroken run
// of descriptor numbers among them (a run of opens and closes gives them
// one after another) goes with one close_range, which thus closes exactly
// them; a descriptor on its own, or any on a kernel without close_range, is
// closed by itself. A closed handle thus costs no call of its own, and no
// more than a batch of descriptors ever waits; under a low descriptor
// limit the batch is smaller (SizeForTheDescriptorLimit).
constexpr int kClosingBatch = 64;
int closing[kClosingBatch];
int closingCount = 0;
int closingBatch = kClosingBatch;

void CloseRun(int low, int high) {
    if (low == high || close_range(static_cast<unsigned>(low), static_cast<unsigned>(high), 0) != 0)
        for (int fd = low; fd <= high; ++fd) close(fd);
}

void CloseWaitingDescriptors() {
    for (int i = 1; i < closingCount; ++i)  // in order, so that runs lie side by side
        for (int j = i; j > 0 && closing[j - 1] > closing[j]; --j) {
            int held = closing[j];
            closing[j] = closing[j - 1];
            closing[j - 1] = held;
        }
    for (int start = 0, end = 0; start < closingCount; start = end) {
        end = start + 1;
        while (end < closingCount && closing[end] == closing[end - 1] + 1) ++end;
        CloseRun(closing[start], closing[end - 1]);
    }
    closingCount = 0;
}

// Kernels before 5.6 have no openat2, and before 5.8 utimensat refuses
// AT_EMPTY_PATH; each lack is asked of the kernel at a mount, by calls
// that touch no file, and learnt again at a first use that meets it, and
// the calls of older kernels keep the same promise. Workers read what the
// pass settled before them.
std::atomic<bool> noOpenat2{false};
std::atomic<bool> noEmptyPathTimes{false};

// Whether the run's directory lies on a file system mounted read-only,
// read once at the mount, for a dry run to tell.
bool readOnlyMount = false;

// Each call given a descriptor that is none: a kernel without the call (or
// without the flag) says so before it looks at the descriptor.
void AskTheKernelForItsCalls() {
#ifdef SYS_openat2
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    if (syscall(SYS_openat2, -1, "", &how, sizeof how) < 0 && errno == ENOSYS) noOpenat2 = true;
#else
    noOpenat2 = true;
#endif
    const timespec times[2] = {{0, 0}, {0, 0}};
    if (utimensat(-1, "", times, AT_EMPTY_PATH) < 0 && errno == EINVAL) noEmptyPathTimes = true;
}

// What older kernels read of /proc: this process's fd and fdinfo folders,
// opened once after a mount and held only when fstatfs says they are
// procfs. Anything else mounted there (a tmpfs with entries made to order)
// is never read: -1 then, as when /proc is missing. The pass's thread
// writes them; workers only read them, once HostPrepareWorkers has looked.
bool procLookedAt = false;
int procFdFolder = -1;
int procInfoFolder = -1;

bool RanOutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// The folder at the path, held when it is procfs; -1 otherwise, with errno
// the open's error or 0 for a folder that is something else.
int OpenProcFolder(const char* path) {
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct statfs fileSystem {};
    if (fstatfs(fd, &fileSystem) == 0 && fileSystem.f_type == PROC_SUPER_MAGIC) return fd;
    close(fd);
    errno = 0;
    return -1;
}

void ForgetProc();

// Gives false, with errno EMFILE, when the descriptors ran out before /proc
// could be looked at: it is looked at again at the next need.
bool LookAtProc() {
    if (procLookedAt) return true;
    procFdFolder = OpenProcFolder("/proc/self/fd");
    int fdError = errno;
    procInfoFolder = OpenProcFolder("/proc/self/fdinfo");
    if ((procFdFolder < 0 && RanOutOfDescriptors(fdError)) || (procInfoFolder < 0 && RanOutOfDescriptors(errno))) {
        ForgetProc();
        errno = EMFILE;
        return false;
    }
    procLookedAt = true;
    return true;
}

void ForgetProc() {
    if (procFdFolder >= 0) close(procFdFolder);
    if (procInfoFolder >= 0) close(procInfoFolder);
    procFdFolder = procInfoFolder = -1;
    procLookedAt = false;
}

// The mount a descriptor lies on, as its entry in /proc tells it (the one
// report kernels before 2.6.39 have); -1 when it cannot be had, with
// errno EMFILE when the descriptors ran out.
long long MountIdFromProc(int fd) {
    char name[16];
    snprintf(name, sizeof name, "%d", fd);
    int info = openat(procInfoFolder, name, O_RDONLY | O_CLOEXEC);
    if (info < 0) {
        if (!RanOutOfDescriptors(errno)) errno = 0;
        return -1;
    }
    char text[512];
    ssize_t got = read(info, text, sizeof text - 1);
    close(info);
    if (got <= 0) return -1;
    text[got] = '\0';
    const char* field = strstr(text, "mnt_id:");
    return field == nullptr ? -1 : strtoll(field + 7, nullptr, 10);
}

// The mount a descriptor lies on, as statx tells it (from Linux 5.8). An
// emulator may pass the kernel's mask on and leave the field 0 (qemu-user
// 7.2 does): 0 tells nothing.
bool MountIdFromStatx(int fd, uint64_t& mount) {
    struct statx status {};
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &status) != 0 ||
        (status.stx_mask & STATX_MNT_ID) == 0 || status.stx_mnt_id == 0)
        return false;
    mount = status.stx_mnt_id;
    return true;
}

// The mount a descriptor lies on, as name_to_handle_at tells it (from
// Linux 2.6.39, on a file system that gives file handles): 0, or the
// call's error.
int MountIdFromHandle(int fd, uint64_t& mount) {
    alignas(file_handle) unsigned char room[sizeof(file_handle) + MAX_HANDLE_SZ] = {};
    file_handle* handle = reinterpret_cast<file_handle*>(room);
    handle->handle_bytes = MAX_HANDLE_SZ;
    int id = 0;
    if (name_to_handle_at(fd, "", handle, &id, AT_EMPTY_PATH) != 0) return errno;
    mount = static_cast<uint32_t>(id);
    return 0;
}

// Whether the entry a descriptor holds lies on the directory's own mount,
// for kernels without openat2 (and emulators such as qemu-user): device and
// inode alone cannot tell a bind mount of a file of the same file system
// onto the name. File handles come first, which every such kernel has; a
// file system without them beneath one with them is another mount. Where
// no call can tell, the entry is refused for a reason of its own.
enum class Mount : uint8_t { Same, Other, Unknown, OutOfDescriptors };

Mount MountOfEntry(int fd, int directoryFd) {
    uint64_t entry = 0, directory = 0;
    if (MountIdFromHandle(directoryFd, directory) == 0) {
        int error = MountIdFromHandle(fd, entry);
        if (error == 0) return entry == directory ? Mount::Same : Mount::Other;
        if (error == EOPNOTSUPP) return Mount::Other;
    }
    if (MountIdFromStatx(fd, entry) && MountIdFromStatx(directoryFd, directory))
        return entry == directory ? Mount::Same : Mount::Other;
    if (procInfoFolder < 0) return Mount::Unknown;
    errno = 0;
    long long entryMount = MountIdFromProc(fd);
    long long directoryMount = entryMount < 0 ? -1 : MountIdFromProc(directoryFd);
    if (entryMount >= 0 && directoryMount >= 0) return entryMount == directoryMount ? Mount::Same : Mount::Other;
    return RanOutOfDescriptors(errno) ? Mount::OutOfDescriptors : Mount::Unknown;
}

// The DOS read-only attribute where the mode does not show it. ntfs-3g
// shows a file that carries it with its write bits and lets it be opened
// for writing; it tells the attribute as the extended attribute
// system.ntfs_attrib_be (four bytes, big-endian, read-only in bit 0). The
// kernel's own drivers need no question: vfat and ntfs3 clear the write
// bits of such a file. Every FUSE file system reports the same type, so
// every FUSE mount is asked, through the descriptor's link in /proc, until
// the first file answers that there is no such attribute: ext4 and the
// like pay no call at all, bindfs one.
constexpr uint32_t kFileAttributeReadOnly = 0x1;
enum class AttributeQuestion : uint8_t { NotYetKnown, Ask, DoNotAsk };
AttributeQuestion askAtRoot = AttributeQuestion::NotYetKnown;
std::atomic<bool> attributeUnsupported{false};

bool IsFuseDirectory(int directoryFd) {
    struct statfs fileSystem {};
    return fstatfs(directoryFd, &fileSystem) == 0 && fileSystem.f_type == FUSE_SUPER_MAGIC;
}

bool AsksForAttributes(int directoryFd) {
    if (attributeUnsupported) return false;
    if (directoryFd != linuxhost::RootDirectory()) return IsFuseDirectory(directoryFd);
    if (askAtRoot == AttributeQuestion::NotYetKnown)
        askAtRoot = IsFuseDirectory(directoryFd) ? AttributeQuestion::Ask : AttributeQuestion::DoNotAsk;
    return askAtRoot == AttributeQuestion::Ask;
}

// Yes, no, or, on a FUSE mount without a procfs on /proc, unknown: then the
// file is not stamped, since it may carry the attribute. Descriptors that
// ran out before /proc could be looked at leave the open to be tried again.
enum class Attribute : uint8_t { No, Yes, Unknown, OutOfDescriptors };

Attribute HasDosReadOnlyAttribute(int fd, int directoryFd) {
    if (!AsksForAttributes(directoryFd)) return Attribute::No;
    if (!LookAtProc()) return Attribute::OutOfDescriptors;
    if (procFdFolder < 0) return Attribute::Unknown;
    char path[40];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    uint8_t bytes[4] = {};
    ssize_t got = getxattr(path, "system.ntfs_attrib_be", bytes, sizeof bytes);
    if (got < 0 && (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP)) attributeUnsupported = true;
    if (got != sizeof bytes) return Attribute::No;
    uint32_t attributes = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    return (attributes & kFileAttributeReadOnly) != 0 ? Attribute::Yes : Attribute::No;
}

// Opens the entry called name in a directory as an O_PATH descriptor, not
// following a link (a link is opened as itself) and never crossing into
// another mount: a mount on the name fails with EXDEV, and a mount that
// cannot be told with EACCES and the reason in why. Gives -1 with errno.
int OpenEntry(int directoryFd, const char* name, ui::Refusal& why) {
    if (!noOpenat2) {
#ifdef SYS_openat2
        open_how how{};
        how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_BENEATH;
        long fd = syscall(SYS_openat2, directoryFd, name, &how, sizeof how);
        if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
#endif
        noOpenat2 = true;
    }
    int fd = openat(directoryFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    // Descriptors that ran out are no mount on the name: the open can be
    // tried again once some are free.
    Mount mount = LookAtProc() ? MountOfEntry(fd, directoryFd) : Mount::OutOfDescriptors;
    if (mount == Mount::Same) return fd;
    close(fd);
    errno = mount == Mount::OutOfDescriptors ? EMFILE : mount == Mount::Other ? EXDEV : EACCES;
    if (mount == Mount::Unknown) why = ui::Refusal::NoTrustedProc;
    return -1;
}

// The reasons a time change is refused that its DOS error (access denied,
// or a critical error of the medium) does not tell apart. EPERM is both
// "not the owner" and, for the owner or a privileged user, a file marked
// immutable or append-only.
ui::Refusal WhyTheTimeWasRefused(int error, uid_t owner) {
    switch (error) {
    case EPERM: {
        uid_t user = geteuid();
        return user == owner || user == 0 ? ui::Refusal::Immutable : ui::Refusal::NotTheOwner;
    }
    case EROFS:
        return ui::Refusal::ReadOnlyFileSystem;
    case EIO:
        return ui::Refusal::InputOutputError;
    default:
        return ui::Refusal::None;
    }
}

// What a dry run can tell of a time change without making one: a
// read-only mount, an immutable or append-only file (as statx tells it, or
// the file's flags through /proc, read without opening for writing), and a
// kernel whose time change needs the /proc that is not there. Gives the
// reason, None for none.
ui::Refusal RefusalTheRunWouldMeet(int fd, uid_t owner) {
    if (readOnlyMount) return ui::Refusal::ReadOnlyFileSystem;
    constexpr uint64_t kUnchangeable = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    struct statx status {};
    bool known = statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, 0, &status) == 0 &&
                 (status.stx_attributes_mask & kUnchangeable) == kUnchangeable;
    bool unchangeable = known && (status.stx_attributes & kUnchangeable) != 0;
    if (!known && LookAtProc() && procFdFolder >= 0) {
        char name[16];
        snprintf(name, sizeof name, "%d", fd);
        int file = openat(procFdFolder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        int flags = 0;
        unchangeable =
            file >= 0 && ioctl(file, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
        if (file >= 0) close(file);
    }
    if (unchangeable) return WhyTheTimeWasRefused(EPERM, owner);
    if (noEmptyPathTimes && LookAtProc() && procFdFolder < 0) return ui::Refusal::NoTrustedProc;
    return ui::Refusal::None;
}

// Sets the times of the file a descriptor holds; the older form goes
// through the descriptor's own link in /proc, which leads to that file. On
// failure, errno and the reason that it does not tell (a /proc that cannot
// be trusted).
int SetTimesOf(int fd, const timespec times[2], ui::Refusal& why) {
    if (!noEmptyPathTimes) {
        if (utimensat(fd, "", times, AT_EMPTY_PATH) == 0) return 0;
        if (errno != EINVAL) return -1;
    }
    if (!LookAtProc()) return -1;
    if (procFdFolder < 0) {
        why = ui::Refusal::NoTrustedProc;
        errno = EACCES;
        return -1;
    }
    char name[16];
    snprintf(name, sizeof name, "%d", fd);
    int result = utimensat(procFdFolder, name, times, 0);
    if (result == 0) noEmptyPathTimes = true;
    return result;
}

}  // namespace

void linuxhost::LetAllFilesGo() {
    emulated::CloseAllFiles();
    CloseWaitingDescriptors();
    ForgetProc();
    askAtRoot = AttributeQuestion::NotYetKnown;
    attributeUnsupported = false;
    noOpenat2 = false;
    noEmptyPathTimes = false;
    readOnlyMount = false;
}

void linuxhost::LearnAboutTheMount() {
    AskTheKernelForItsCalls();
    struct statvfs fileSystem {};
    readOnlyMount = fstatvfs(RootDirectory(), &fileSystem) == 0 && (fileSystem.f_flag & ST_RDONLY) != 0;
}

DosResult HostFindPath(const char* path) {
    ResolvedPath resolved{};
    DosResult where = emulated::TellOutcome(ResolvePath(path, false, resolved));
    if (!where.failed) ReleaseDirectory(resolved.directoryFd);
    return where;
}

HostOutcome HostOpenEntry(const char* path, uint8_t access, int slot) {
    ResolvedPath resolved{};
    HostOutcome where = ResolvePath(path, false, resolved);
    if (emulated::Failed(where)) return where;
    ui::Refusal why = ui::Refusal::None;
    int fd = OpenEntry(resolved.directoryFd, resolved.name, why);
    int openError = errno;
    if (fd < 0) {
        ReleaseDirectory(resolved.directoryFd);
        return ErrorOutcome(openError, kDosFileNotFound, why);
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        int error = errno;
        ReleaseDirectory(resolved.directoryFd);
        close(fd);
        return ErrorOutcome(error, kDosFileNotFound);
    }
    bool regularFile = S_ISREG(status.st_mode);
    Attribute attribute = regularFile && (status.st_mode & S_IWUSR) != 0
                              ? HasDosReadOnlyAttribute(fd, resolved.directoryFd)
                              : Attribute::No;
    ReleaseDirectory(resolved.directoryFd);
    if (attribute == Attribute::OutOfDescriptors) {
        close(fd);
        return ErrorOutcome(EMFILE, kDosFileNotFound);
    }
    bool readOnly = (status.st_mode & S_IWUSR) == 0 || attribute == Attribute::Yes;
    HostOutcome admitted = emulated::AdmitEntry(regularFile, readOnly, access);
    // A file that may carry the attribute is not stamped; in a dry run, a
    // file is kept for what its time change would meet.
    if (!admitted.result.failed && attribute == Attribute::Unknown)
        why = ui::Refusal::NoTrustedProc;
    else if (!admitted.result.failed && regularFile && ui::StampsAreOnlyRecorded())
        why = RefusalTheRunWouldMeet(fd, status.st_uid);
    if (admitted.result.failed || why != ui::Refusal::None) {
        close(fd);
        return admitted.result.failed ? admitted : ErrorOutcome(EACCES, kDosFileNotFound, why);
    }
    openFiles[slot] = OpenFile{fd, status.st_atim, status.st_mtim, status.st_uid, status.st_nlink};
    return Outcome(Success(0));
}

HostOutcome HostSetModificationTime(int slot, int64_t instant) {
    const OpenFile& file = openFiles[slot];
    timespec times[2] = {file.accessed, {static_cast<time_t>(instant), 0}};
    ui::Refusal why = ui::Refusal::None;
    if (SetTimesOf(file.fd, times, why) == 0) return Outcome(Success(0));
    int error = errno;
    return ErrorOutcome(error, kDosFileNotFound, why != ui::Refusal::None ? why : WhyTheTimeWasRefused(error, file.owner));
}

HostOutcome HostReadModificationTime(int slot, int64_t& instant) {
    struct stat status {};
    if (fstat(openFiles[slot].fd, &status) != 0) return ErrorOutcome(errno, kDosFileNotFound);
    instant = status.st_mtim.tv_sec;
    return Outcome(Success(0));
}

HostOutcome HostRestoreTimes(int slot) {
    const OpenFile& file = openFiles[slot];
    timespec times[2] = {file.accessed, file.modified};
    ui::Refusal why = ui::Refusal::None;
    if (SetTimesOf(file.fd, times, why) == 0) return Outcome(Success(0));
    return ErrorOutcome(errno, kDosFileNotFound, why);
}

bool HostFileHasOtherNames(int slot) { return openFiles[slot].links > 1; }

// The kernel grows a process's descriptor table as more are open at once,
// and once several threads share it each growth waits for every processor
// to pass a quiescent point, which on a virtual machine takes milliseconds.
// The table is grown here, before the first thread starts, to what the
// workers and the closing batch can hold (a descriptor made at the top and
// closed again), or to the process's limit.
void GrowDescriptorTable() {
    constexpr rlim_t kDescriptorsAtOnce = 512;
    rlimit limit{};
    rlim_t room = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < kDescriptorsAtOnce ? limit.rlim_cur
                                                                                                : kDescriptorsAtOnce;
    if (room < 1) return;
    int top = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, static_cast<int>(room - 1));
    if (top >= 0) close(top);
}

// The descriptors a run holds besides its files ahead and its closing
// batch, at most: the pass's own file, the directory an open resolves
// through, a /proc entry that an older kernel's open reads, and the
// descriptors that a worker's open holds for a moment beyond its file.
constexpr int kDescriptorsInPassing = 4;
int32_t filesHeldAhead = emulated::kAheadSlots;

// The descriptors open now, below the limit: only under a low limit, where
// the count is short, is it taken.
int DescriptorsOpen(rlim_t below) {
    int open = 0;
    for (int fd = 0; static_cast<rlim_t>(fd) < below; ++fd)
        if (fcntl(fd, F_GETFD) >= 0) ++open;
    return open;
}

// What the descriptor limit leaves for the files ahead and the closing
// batch, in the proportion of the usual limit, so that neither runs out:
// a worker that meets a full table stops the workers, and a batch that
// cannot wait costs a close of its own per file.
void SizeForTheDescriptorLimit() {
    constexpr rlim_t kEnough = emulated::kAheadSlots + kClosingBatch + 64;
    rlimit limit{};
    closingBatch = kClosingBatch;
    filesHeldAhead = emulated::kAheadSlots;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= kEnough) return;
    int spare = static_cast<int>(limit.rlim_cur) - DescriptorsOpen(limit.rlim_cur) - kDescriptorsInPassing;
    if (spare < 2) spare = 2;
    closingBatch = spare / 5 < 1 ? 1 : spare / 5;
    filesHeldAhead = spare - closingBatch;
}

// Workers read what the kernel lacks and whether the root is asked for the
// DOS attribute, settled now; /proc, where either or a dry run's questions
// need it, is looked at now, so that no worker writes what others read.
bool HostPrepareWorkers() {
    GrowDescriptorTable();
    AskTheKernelForItsCalls();
    int root = linuxhost::RootDirectory();
    if (askAtRoot == AttributeQuestion::NotYetKnown)
        askAtRoot = IsFuseDirectory(root) ? AttributeQuestion::Ask : AttributeQuestion::DoNotAsk;
    bool needsProc =
        noOpenat2 || noEmptyPathTimes || askAtRoot == AttributeQuestion::Ask || ui::StampsAreOnlyRecorded();
    if (needsProc && !LookAtProc()) return false;
    SizeForTheDescriptorLimit();
    return true;
}

int32_t HostFilesHeldAhead() { return filesHeldAhead; }

// FUSE, and the network file systems: each request waits on a server.
// The types are 32-bit words, which a 32-bit target's f_type holds signed.
bool HostRequestsWait() {
    static const uint32_t kWaitingTypes[] = {FUSE_SUPER_MAGIC,     NFS_SUPER_MAGIC,       SMB_SUPER_MAGIC,
                                             0xFE534D42 /* SMB2 */, 0xFF534D42 /* CIFS */, V9FS_MAGIC,
                                             CEPH_SUPER_MAGIC,     CODA_SUPER_MAGIC,      AFS_SUPER_MAGIC};
    struct statfs fileSystem {};
    if (fstatfs(linuxhost::RootDirectory(), &fileSystem) != 0) return false;
    for (uint32_t type : kWaitingTypes)
        if (static_cast<uint32_t>(fileSystem.f_type) == type) return true;
    return false;
}

bool HostLetReleasedFilesGo() {
    if (closingCount == 0) return false;
    CloseWaitingDescriptors();
    return true;
}

// The descriptor waits for the next batch of closes.
void HostReleaseFile(int slot) {
    closing[closingCount++] = openFiles[slot].fd;
    if (closingCount >= closingBatch) CloseWaitingDescriptors();
}
