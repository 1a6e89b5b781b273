// Linux host: the run's memory, the terminal, the clock and the process end.

#include "dosfile/platform/host.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "dosfile/platform/ui/commandline.h"
#include "dosfile/platform/ui/output.h"
#include "dosfile/platform/emulated/drive.h"
#include "dosfile/platform/emulated/hostops.h"
#include "dosfile/platform/ui/progress.h"
#include "dosfile/platform/ui/report.h"

namespace {

bool coloursEnabled = false;
// Read by the signal handler, which resets the terminal only when a colour
// is showing.
volatile sig_atomic_t colourWasSet = 0;
// The sequence of the colour set last, for the progress line to give back.
char colourSequence[16];
size_t colourSequenceLength = 0;

void WriteAll(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere left to report a failing console
        }
        bytes += written;
        length -= static_cast<size_t>(written);
    }
}

using ui::FlushOutput;

void Emit(const char* bytes, size_t length) { ui::BufferOutput(bytes, length); }

void EmitText(const char* text) { Emit(text, strlen(text)); }

// --color=always and --color=never decide alone; by default colours show
// only on a terminal, and not when NO_COLOR asks for plain text or TERM
// says the terminal shows no escape sequences.
bool WantColours(ui::ColourChoice choice) {
    if (choice != ui::ColourChoice::Auto) return choice == ui::ColourChoice::Always;
    const char* noColor = getenv("NO_COLOR");
    if (noColor != nullptr && noColor[0] != '\0') return false;
    const char* terminal = getenv("TERM");
    if (terminal != nullptr && strcmp(terminal, "dumb") == 0) return false;
    return isatty(STDOUT_FILENO) == 1;
}

// DOS numbers its colours blue = 1, green = 2, red = 4; ANSI numbers them
// red = 1, green = 2, blue = 4. Bit 3 of a DOS colour is "bright".
int AnsiColourIndex(int16_t dosColour) {
    static const int kAnsiOfDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kAnsiOfDos[dosColour & 7];
}

void AppendNumber(char*& out, int value) {
    char digits[4];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) *out++ = digits[--n];
}

const char kResetColours[] = "\x1b[0m";
constexpr int16_t kDosWhite = 7;
constexpr int16_t kDosBrightWhite = 15;
constexpr int kAnsiDefaultForeground = 39;
constexpr int kAnsiBold = 1;
constexpr int kAnsiNormalWeight = 22;
const char kLineEnd[] = "\n";

void RestoreTerminalColours() {
    if (colourWasSet == 0) return;
    EmitText(kResetColours);
    FlushOutput();
    colourWasSet = 0;
}

// Set by the signal handler: the first signal that asked an armed run to
// stop, and whether the run is armed (emulated/interrupt.h).
volatile sig_atomic_t interruptSignal = 0;
volatile sig_atomic_t orderlyStop = 0;
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// What the stop writes when it has not ended in time, and the time it
// allows.
const char kLateStopReport[] =
    "kelvorin: interrupted: the stop did not end within 5 seconds; files stamped after the last line may keep "
    "new stamps\n";
constexpr unsigned kStopSeconds = 5;

void RestoreDefaultHandler(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Ends the process by the signal, with nothing but calls that a signal
// handler may make: the terminal gets its own colours back first.
[[noreturn]] void EndBySignal(int signal) {
    if (colourWasSet != 0) {
        ssize_t ignored = write(STDOUT_FILENO, kResetColours, sizeof kResetColours - 1);
        (void)ignored;
    }
    RestoreDefaultHandler(signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

// The first signal of an armed run is only recorded; any other ends the
// run at once.
void OnEndingSignal(int signal) {
    if (orderlyStop != 0 && interruptSignal == 0) {
        interruptSignal = signal;
        alarm(kStopSeconds);
        return;
    }
    EndBySignal(signal);
}

// The stop took too long: its report, and the end by the recorded signal.
void OnLateStop(int) {
    ssize_t ignored = write(STDERR_FILENO, kLateStopReport, sizeof kLateStopReport - 1);
    (void)ignored;
    EndBySignal(interruptSignal != 0 ? interruptSignal : SIGTERM);
}

// Signals that the run's parent left ignored stay ignored. A call that a
// signal meets goes on (SA_RESTART): the pass looks for the request
// between files.
void HandleEndingSignals() {
    for (int signal : kEndingSignals) {
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = OnEndingSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (int other : kEndingSignals) sigaddset(&action.sa_mask, other);
        sigaction(signal, &action, nullptr);
    }
    struct sigaction late {};
    late.sa_handler = OnLateStop;
    sigemptyset(&late.sa_mask);
    sigaction(SIGALRM, &late, nullptr);
}

// The output is a report and the stamps are the job: a reader that has gone
// away makes writes fail (and their text is dropped) instead of ending the
// run. A standard descriptor that was closed is opened on /dev/null, so
// that no file the run opens can take its number and receive the report.
void KeepOutputFromEndingTheRun() {
    signal(SIGPIPE, SIG_IGN);
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) open("/dev/null", O_RDWR);
}

// The instant of the last date reading, which the time reading reports.
timespec clockInstant{};

timespec ReadRealTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

tm LocalTimeOf(time_t instant) {
    tm local{};
    localtime_r(&instant, &local);
    return local;
}

}  // namespace

void HostStart(int argumentCount, char** arguments) {
    KeepOutputFromEndingTheRun();
    ui::CommandLine command = ui::TakeCommandLine(argumentCount, arguments, ui::SlashSwitches::No, kLineEnd);
    tzset();
    coloursEnabled = WantColours(command.colours);
    HandleEndingSignals();
    bool progressMayShow = !command.quiet && isatty(STDERR_FILENO) == 1;
    bool progressOnTerminal = progressMayShow && isatty(STDOUT_FILENO) == 1;
    emulated::PrepareDirectoryRuns(command, emulated::RunSettings{progressMayShow, progressOnTerminal}, kLineEnd);
}

// The status is the worst of the directories' runs, each of which has had
// its report.
int HostFinish(int16_t exitStatus) {
    RestoreTerminalColours();
    FlushOutput();
    return exitStatus;
}

void* HostAllocate(uint32_t bytes) { return malloc(bytes == 0 ? 1 : bytes); }

namespace {

// A worker needs little stack: its calls keep a few names and one zone map.
constexpr size_t kWorkerStack = 256 * 1024;

void* RunThread(void* started) {
    const HostThread* thread = static_cast<const HostThread*>(started);
    thread->body(thread->argument);
    return nullptr;
}

}  // namespace

// A worker starts with the ending signals blocked, so that they reach the
// main thread, which stops the run, and no worker's call is cut short.
bool HostStartThread(void (*body)(void*), void* argument, HostThread& thread) {
    thread.body = body;
    thread.argument = argument;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kWorkerStack);
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int signal : kEndingSignals) sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, &before);
    pthread_t made{};
    int error = pthread_create(&made, &attributes, RunThread, &thread);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attributes);
    if (error != 0) return false;
    thread.handle = static_cast<uintptr_t>(made);
    return true;
}

void HostJoinThread(const HostThread& thread) { pthread_join(static_cast<pthread_t>(thread.handle), nullptr); }

// A futex on the word itself, which the atomic holds as it is.
void HostSleepWhile(std::atomic<uint32_t>& word, uint32_t value) {
    static_assert(sizeof word == sizeof(uint32_t), "an atomic word is the word");
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void HostWakeAll(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

int HostUsableProcessors() {
    cpu_set_t usable;
    CPU_ZERO(&usable);
    if (sched_getaffinity(0, sizeof usable, &usable) == 0) return CPU_COUNT(&usable);
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

void HostRelease(void* block) { free(block); }

void HostArmOrderlyStop(bool armed) { orderlyStop = armed ? 1 : 0; }

bool HostInterruptRequested() { return interruptSignal != 0; }

void HostEndByInterrupt() {
    RestoreTerminalColours();
    FlushOutput();
    EndBySignal(interruptSignal);
}

void HostWarnPieces(const ByteString* pieces, uint16_t count) { ui::WriteProblemReport(pieces, count, kLineEnd); }

// Names on Linux are UTF-8, as the terminal shows them.
const char* ShowPacketName(const char* name, uint16_t& length, char (&shown)[kShownNameCapacity]) {
    length = ui::ShowNameAsText(name, length, shown, ui::NameBytes::Utf8);
    return shown;
}

void HostFatal(const char* message) {
    RestoreTerminalColours();
    FlushOutput();
    ui::WriteFatalReport(message, kLineEnd);
    emulated::EndRunAtOnce();  // on to the next directory, while a run is under way
    _exit(1);
}

// Every piece is drawn on the DOS screen's own background, black, which
// here is the terminal's own background, whatever its theme: no sequence
// sets a background. For the same reason DOS's white and bright white are
// the terminal's own foreground, bright white in bold; every other colour
// is its ANSI colour. Each sequence sets the weight too, so that bold ends
// with the piece it was for.
void ConsoleSetColour(int16_t foreground, int16_t) {
    if (!coloursEnabled) return;
    char sequence[16];
    char* out = sequence;
    *out++ = '\x1b';
    *out++ = '[';
    AppendNumber(out, (foreground & 15) == kDosBrightWhite ? kAnsiBold : kAnsiNormalWeight);
    *out++ = ';';
    if ((foreground & 7) == kDosWhite)
        AppendNumber(out, kAnsiDefaultForeground);
    else
        AppendNumber(out, ((foreground & 8) != 0 ? 90 : 30) + AnsiColourIndex(foreground));
    *out++ = 'm';
    colourSequenceLength = static_cast<size_t>(out - sequence);
    memcpy(colourSequence, sequence, colourSequenceLength);
    Emit(sequence, colourSequenceLength);
    colourWasSet = 1;
}

void ConsoleWrite(const char* bytes, uint16_t length) { Emit(bytes, length); }

void ConsoleWriteLine(const char* bytes, uint16_t length) {
    Emit(bytes, length);
    Emit("\n", 1);
    FlushOutput();
}

// A year beyond what the 16-bit field holds reads as its largest value, so
// that it can never pass for a small one.
ClockDate ClockReadDate() {
    clockInstant = ReadRealTime();
    tm local = LocalTimeOf(clockInstant.tv_sec);
    long year = local.tm_year + 1900L;
    return ClockDate{static_cast<int16_t>(local.tm_mon + 1), static_cast<int16_t>(local.tm_mday),
                     static_cast<int16_t>(year > INT16_MAX ? INT16_MAX : year < INT16_MIN ? INT16_MIN : year)};
}

ClockTime ClockReadTime() {
    tm local = LocalTimeOf(clockInstant.tv_sec);
    return ClockTime{static_cast<int16_t>(local.tm_hour), static_cast<int16_t>(local.tm_min),
                     static_cast<int16_t>(local.tm_sec), static_cast<int16_t>(clockInstant.tv_nsec / 10000000)};
}

void ui::HostWriteStandardOutput(const char* bytes, size_t length) { WriteAll(STDOUT_FILENO, bytes, length); }

void ui::HostWriteStandardError(const char* bytes, size_t length) { WriteAll(STDERR_FILENO, bytes, length); }

void ui::HostExit(int status) { _exit(status); }

uint64_t ui::HostMonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec / 1000000);
}

// The terminal's own colours for the progress line, then the run's again,
// in one write.
void ui::HostWriteProgress(const char* bytes, size_t length) {
    if (colourWasSet == 0) return WriteAll(STDERR_FILENO, bytes, length);
    char text[sizeof kResetColours + ui::kProgressBytes + sizeof colourSequence];
    if (length > ui::kProgressBytes) length = ui::kProgressBytes;
    size_t used = sizeof kResetColours - 1;
    memcpy(text, kResetColours, used);
    memcpy(text + used, bytes, length);
    used += length;
    memcpy(text + used, colourSequence, colourSequenceLength);
    WriteAll(STDERR_FILENO, text, used + colourSequenceLength);
}
