// Windows host: the run's memory, the console, the clock and the process end.

#include <windows.h>

#include <process.h>

#include <atomic>
#include <cstring>

#include "dosfile/platform/host.h"
#include "dosfile/platform/ui/commandline.h"
#include "dosfile/platform/emulated/drive.h"
#include "dosfile/platform/emulated/hostops.h"
#include "dosfile/platform/ui/output.h"
#include "dosfile/platform/ui/progress.h"
#include "dosfile/platform/ui/report.h"
#include "dosfile/platform/windows/windowshost.h"

namespace {

// Output is gathered and written at each line end; on a console, where a
// colour applies to what is written after it, the text before a colour
// change is written first.
HANDLE standardOutput = INVALID_HANDLE_VALUE;
bool coloursEnabled = false;
std::atomic<bool> colourWasSet{false};  // read by the Ctrl+C handler's thread too
WORD originalAttributes = 0;
WORD currentAttributes = 0;

void WriteAll(HANDLE handle, const char* bytes, size_t length) {
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return;
    while (length > 0) {
        DWORD part = length > 0x10000 ? 0x10000 : static_cast<DWORD>(length);
        DWORD written = 0;
        if (!WriteFile(handle, bytes, part, &written, nullptr) || written == 0)
            return;  // nowhere left to report a failing console
        bytes += written;
        length -= written;
    }
}

using ui::FlushOutput;

void Emit(const char* bytes, size_t length) { ui::BufferOutput(bytes, length); }

// NO_COLOR set to anything but the empty string asks for plain text, and
// so does TERM=dumb, as on Linux: a console itself never sets TERM, but a
// shell or an editor that runs the program on one may.
bool NoColourRequested() {
    wchar_t value[5];
    if (GetEnvironmentVariableW(L"NO_COLOR", value, 2) > 0) return true;
    DWORD length = GetEnvironmentVariableW(L"TERM", value, 5);
    return length == 4 && wcscmp(value, L"dumb") == 0;
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

// Colours only on a console whose attributes can be read back, so that
// they can be restored at the end; redirected output stays plain text,
// --color=always or not. --color=always and --color=never decide alone
// over NO_COLOR and TERM.
void ChooseColours(ui::ColourChoice choice) {
    standardOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    bool console = IsConsole(standardOutput) && GetConsoleScreenBufferInfo(standardOutput, &screen);
    bool wanted = choice == ui::ColourChoice::Auto ? !NoColourRequested() : choice == ui::ColourChoice::Always;
    coloursEnabled = console && wanted;
    if (coloursEnabled) originalAttributes = screen.wAttributes;
}

void RestoreConsoleColours() {
    if (!colourWasSet) return;
    FlushOutput();
    SetConsoleTextAttribute(standardOutput, originalAttributes);
    colourWasSet = false;
}

// The C runtime's own reading of the command line, in UTF-16: the narrow
// arguments it gives main hold only what the ANSI code page can spell.
struct RuntimeStartupInfo {
    int newMode;
};
extern "C" int __wgetmainargs(int* count, wchar_t*** arguments, wchar_t*** environment, int expandWildcards,
                              RuntimeStartupInfo* startup);

const char kLineEnd[] = "\r\n";

// The arguments in UTF-8, the form the rest of the program takes host
// paths in; the blocks live for the whole run.
char** ArgumentsInUtf8(int count, wchar_t** wide) {
    char** arguments = static_cast<char**>(HostAllocate(static_cast<uint32_t>(count + 1) * sizeof(char*)));
    if (arguments == nullptr) HostFatal("Out of memory");
    for (int i = 0; i < count; ++i) {
        int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        arguments[i] = bytes > 0 ? static_cast<char*>(HostAllocate(static_cast<uint32_t>(bytes))) : nullptr;
        if (arguments[i] == nullptr) HostFatal("Out of memory");
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arguments[i], bytes, nullptr, nullptr);
    }
    arguments[count] = nullptr;
    return arguments;
}

// Ctrl+C, Ctrl+Break and the console being closed: while the pass may
// stamp (orderlyStop), the first is only recorded, and the pass stops the
// run between files, which ends the process; otherwise, and at a second
// one, the console gets its own colours back and the run ends at once. The
// handler runs on a thread of its own, and waits there for the stop, for
// a few seconds at most: a file system that no longer answers ends the
// run then. A closed console's process ends when the handler returns, and
// at the latest 5 s after the event.
constexpr UINT kInterruptedExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT
constexpr DWORD kStopMilliseconds = 5000;
const char kLateStopReport[] =
    "kelvorin: interrupted: the stop did not end within 5 seconds; files stamped after the last line may keep "
    "new stamps\r\n";
std::atomic<bool> orderlyStop{false};
std::atomic<bool> interruptRequested{false};

[[noreturn]] void EndAtOnce() {
    if (colourWasSet) SetConsoleTextAttribute(standardOutput, originalAttributes);
    ExitProcess(kInterruptedExit);
}

// The late report is written as it stands: the main thread may be anywhere
// in its output.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    bool first = !interruptRequested.exchange(true);
    if (!first || !orderlyStop) EndAtOnce();
    Sleep(kStopMilliseconds);
    WriteAll(GetStdHandle(STD_ERROR_HANDLE), kLateStopReport, sizeof kLateStopReport - 1);
    EndAtOnce();
}

}  // namespace

void HostStart(int argumentCount, char** arguments) {
    standardOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    int wideCount = 0;
    wchar_t** wide = nullptr;
    wchar_t** environment = nullptr;
    RuntimeStartupInfo startup{0};
    if (__wgetmainargs(&wideCount, &wide, &environment, 0, &startup) == 0 && wide != nullptr) {
        argumentCount = wideCount;
        arguments = ArgumentsInUtf8(wideCount, wide);
    }
    ui::CommandLine command = ui::TakeCommandLine(argumentCount, arguments, ui::SlashSwitches::Yes, kLineEnd);
    ChooseColours(command.colours);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    bool progressMayShow = !command.quiet && IsConsole(GetStdHandle(STD_ERROR_HANDLE));
    bool progressOnTerminal = progressMayShow && IsConsole(standardOutput);
    emulated::PrepareDirectoryRuns(command, emulated::RunSettings{progressMayShow, progressOnTerminal}, kLineEnd);
}

// The status is the worst of the directories' runs, each of which has had
// its report.
int HostFinish(int16_t exitStatus) {
    RestoreConsoleColours();
    FlushOutput();
    return exitStatus;
}

void* HostAllocate(uint32_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes == 0 ? 1 : bytes); }

void HostRelease(void* block) {
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

namespace {

// A worker needs little stack: its calls keep a few names.
constexpr unsigned kWorkerStack = 256 * 1024;

unsigned __stdcall RunThread(void* started) {
    const HostThread* thread = static_cast<const HostThread*>(started);
    thread->body(thread->argument);
    return 0;
}

// The sleepers on every word share one lock and one condition: a waker
// takes the lock after its change, so a sleeper that looked before the
// change is asleep by then and wakes.
SRWLOCK sleepLock = SRWLOCK_INIT;
CONDITION_VARIABLE sleepers = CONDITION_VARIABLE_INIT;

}  // namespace

// _beginthreadex, not CreateThread, so that the C runtime knows the thread.
bool HostStartThread(void (*body)(void*), void* argument, HostThread& thread) {
    thread.body = body;
    thread.argument = argument;
    uintptr_t made = _beginthreadex(nullptr, kWorkerStack, RunThread, &thread, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (made == 0) return false;
    thread.handle = made;
    return true;
}

void HostJoinThread(const HostThread& thread) {
    HANDLE handle = reinterpret_cast<HANDLE>(thread.handle);
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
}

void HostSleepWhile(std::atomic<uint32_t>& word, uint32_t value) {
    AcquireSRWLockExclusive(&sleepLock);
    while (word.load() == value) SleepConditionVariableSRW(&sleepers, &sleepLock, INFINITE, 0);
    ReleaseSRWLockExclusive(&sleepLock);
}

void HostWakeAll(std::atomic<uint32_t>&) {
    AcquireSRWLockExclusive(&sleepLock);
    ReleaseSRWLockExclusive(&sleepLock);
    WakeAllConditionVariable(&sleepers);
}

int HostUsableProcessors() {
    DWORD_PTR mine = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &mine, &system) || mine == 0) return 1;
    int count = 0;
    for (; mine != 0; mine &= mine - 1) ++count;
    return count;
}

void HostWarnPieces(const ByteString* pieces, uint16_t count) { ui::WriteProblemReport(pieces, count, kLineEnd); }

void HostArmOrderlyStop(bool armed) { orderlyStop = armed; }

bool HostInterruptRequested() { return interruptRequested; }

void HostEndByInterrupt() {
    RestoreConsoleColours();
    FlushOutput();
    ExitProcess(kInterruptedExit);
}

// Names on Windows are the OEM bytes that the console shows as characters.
const char* ShowPacketName(const char* name, uint16_t& length, char (&shown)[kShownNameCapacity]) {
    length = ui::ShowNameAsText(name, length, shown, ui::NameBytes::Oem);
    return shown;
}

void HostFatal(const char* message) {
    RestoreConsoleColours();
    FlushOutput();
    ui::WriteFatalReport(message, kLineEnd);
    emulated::EndRunAtOnce();  // on to the next directory, while a run is under way
    ExitProcess(1);
}

// The DOS colour numbers are the console's own attribute bits: blue 1,
// green 2, red 4, bright 8. Every piece is drawn on the DOS screen's own
// background, black, which here is the console's own background: only the
// foreground bits change. DOS's white and bright white are the console's
// own foreground, bright white in its bright form, so that the text reads
// on a light console as on a dark one.
void ConsoleSetColour(int16_t foreground, int16_t) {
    if (!coloursEnabled) return;
    FlushOutput();
    constexpr WORD kForegroundBits = 0x0F, kBright = 0x08, kDosWhite = 7;
    WORD shown = static_cast<WORD>(foreground & kForegroundBits);
    if ((shown & ~kBright) == kDosWhite)
        shown = static_cast<WORD>((originalAttributes & kForegroundBits) | (shown & kBright));
    WORD attributes = static_cast<WORD>((originalAttributes & ~kForegroundBits) | shown);
    SetConsoleTextAttribute(standardOutput, attributes);
    currentAttributes = attributes;
    colourWasSet = true;
}

void ConsoleWrite(const char* bytes, uint16_t length) { Emit(bytes, length); }

void ConsoleWriteLine(const char* bytes, uint16_t length) {
    Emit(bytes, length);
    Emit("\r\n", 2);
    FlushOutput();
}

namespace {

// The last date reading, in local time, which the time reading reports.
// The system time becomes local time through the conversion the stamps go
// through, so the current minute is the one the stamps count back from,
// whatever another source of local time would say. Where the zone cannot
// show the instant, the stamps fall back to universal time, and so does
// the clock.
SYSTEMTIME clockReading{};

}  // namespace

ClockDate ClockReadDate() {
    FILETIME now{};
    HostReadSystemClock(&now);
    if (!windowshost::LocalTimeOfFileTime(now, clockReading) && !FileTimeToSystemTime(&now, &clockReading))
        clockReading = {};
    return ClockDate{static_cast<int16_t>(clockReading.wMonth), static_cast<int16_t>(clockReading.wDay),
                     static_cast<int16_t>(clockReading.wYear)};
}

ClockTime ClockReadTime() {
    return ClockTime{static_cast<int16_t>(clockReading.wHour), static_cast<int16_t>(clockReading.wMinute),
                     static_cast<int16_t>(clockReading.wSecond), static_cast<int16_t>(clockReading.wMilliseconds / 10)};
}

void ui::HostWriteStandardOutput(const char* bytes, size_t length) { WriteAll(standardOutput, bytes, length); }

void ui::HostWriteStandardError(const char* bytes, size_t length) {
    WriteAll(GetStdHandle(STD_ERROR_HANDLE), bytes, length);
}

void ui::HostExit(int status) { ExitProcess(static_cast<UINT>(status)); }

uint64_t ui::HostMonotonicMilliseconds() {
    LARGE_INTEGER counter{}, frequency{};
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    uint64_t ticks = static_cast<uint64_t>(counter.QuadPart), perSecond = static_cast<uint64_t>(frequency.QuadPart);
    return ticks / perSecond * 1000 + ticks % perSecond * 1000 / perSecond;
}

// The console's own colours for the progress line, then the run's again.
void ui::HostWriteProgress(const char* bytes, size_t length) {
    HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    if (colourWasSet) SetConsoleTextAttribute(standardError, originalAttributes);
    WriteAll(standardError, bytes, length);
    if (colourWasSet) SetConsoleTextAttribute(standardError, currentAttributes);
}
