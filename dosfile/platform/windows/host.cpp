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
// they can be restored at the end; redirected output stays plain text.
void ChooseColours() {
    standardOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    bool console = IsConsole(standardOutput) && GetConsoleScreenBufferInfo(standardOutput, &screen);
    coloursEnabled = console && !NoColourRequested();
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

// Ctrl+C and Ctrl+Break end the run through the system's own handler, but
// first the console gets its own colours back. The handler runs on a
// thread of its own, so it only sets the attributes, which the console
// serialises.
BOOL WINAPI RestoreColoursOnBreak(DWORD event) {
    if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && colourWasSet)
        SetConsoleTextAttribute(standardOutput, originalAttributes);
    return FALSE;  // the next handler, in the end the system's, ends the process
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
    ChooseColours();
    if (coloursEnabled) SetConsoleCtrlHandler(RestoreColoursOnBreak, TRUE);
    bool progressMayShow = !command.quiet && IsConsole(GetStdHandle(STD_ERROR_HANDLE));
    ui::StartProgress(progressMayShow, progressMayShow && IsConsole(standardOutput));
    emulated::MountRunDirectory(command, kLineEnd);
}

int HostFinish(int16_t exitStatus) {
    emulated::EndRunReport();
    RestoreConsoleColours();
    FlushOutput();
    return ui::ExitStatusOfRun(exitStatus);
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

void HostWarn(const char* message) { ui::WriteProblemReport(message, kLineEnd); }

// Names on Windows are the OEM bytes that the console shows as characters.
const char* ShowPacketName(const char* name, uint16_t& length, char (&shown)[kShownNameCapacity]) {
    length = ui::ShowNameAsText(name, length, shown, ui::NameBytes::Oem);
    return shown;
}

void HostFatal(const char* message) {
    RestoreConsoleColours();
    FlushOutput();
    ui::WriteFatalReport(message, kLineEnd);
    ExitProcess(1);
}

// The DOS colour numbers are the console's own attribute bits: blue 1,
// green 2, red 4, bright 8, the background in the high four bits.
void ConsoleSetColour(int16_t foreground, int16_t background) {
    if (!coloursEnabled) return;
    FlushOutput();
    WORD attributes = static_cast<WORD>(((background & 15) << 4) | (foreground & 15));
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
