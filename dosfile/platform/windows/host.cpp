// Windows host: the run's memory, the console, the clock and the process end.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstring>

#include "dosfile/platform/host.h"
#include "dosfile/platform/testing.h"
#include "dosfile/platform/emulated/output.h"
#include "dosfile/platform/windows/drive.h"
#include "dosfile/platform/windows/localclock.h"

namespace {

// Output is gathered and written at each line end; on a console, where a
// colour applies to what is written after it, the text before a colour
// change is written first.
HANDLE standardOutput = INVALID_HANDLE_VALUE;
bool coloursEnabled = false;
bool colourWasSet = false;
WORD originalAttributes = 0;

int32_t allocationsBeforeFailure = -1;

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

using emulated::FlushOutput;

void Emit(const char* bytes, size_t length) { emulated::BufferOutput(bytes, length); }

// NO_COLOR set to anything but the empty string asks for plain text.
bool NoColourRequested() {
    wchar_t value[2];
    return GetEnvironmentVariableW(L"NO_COLOR", value, 2) > 0;
}

// Colours only on a console whose attributes can be read back, so that
// they can be restored at the end; redirected output stays plain text.
void ChooseColours() {
    standardOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    bool console = standardOutput != INVALID_HANDLE_VALUE && standardOutput != nullptr &&
                   GetConsoleMode(standardOutput, &mode) && GetConsoleScreenBufferInfo(standardOutput, &screen);
    coloursEnabled = console && !NoColourRequested();
    if (coloursEnabled) originalAttributes = screen.wAttributes;
}

void RestoreConsoleColours() {
    if (!colourWasSet) return;
    FlushOutput();
    SetConsoleTextAttribute(standardOutput, originalAttributes);
    colourWasSet = false;
}

}  // namespace

void HostStart() {
    ChooseColours();
    MountDriveC(".", "");
}

int HostFinish(int16_t exitStatus) {
    RestoreConsoleColours();
    FlushOutput();
    return exitStatus;
}

void* HostAllocate(uint32_t bytes) {
    if (allocationsBeforeFailure == 0) return nullptr;
    void* block = HeapAlloc(GetProcessHeap(), 0, bytes == 0 ? 1 : bytes);
    if (block != nullptr && allocationsBeforeFailure > 0) --allocationsBeforeFailure;
    return block;
}

void HostRelease(void* block) {
    if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

void HostFatal(const char* message) {
    RestoreConsoleColours();
    FlushOutput();
    char report[128] = "kelvorin: ";
    strncat(report, message, sizeof report - strlen(report) - 3);
    strcat(report, "\r\n");
    WriteAll(GetStdHandle(STD_ERROR_HANDLE), report, strlen(report));
    ExitProcess(1);
}

// The DOS colour numbers are the console's own attribute bits: blue 1,
// green 2, red 4, bright 8, the background in the high four bits.
void ConsoleSetColour(int16_t foreground, int16_t background) {
    if (!coloursEnabled) return;
    FlushOutput();
    WORD attributes = static_cast<WORD>(((background & 15) << 4) | (foreground & 15));
    SetConsoleTextAttribute(standardOutput, attributes);
    colourWasSet = true;
}

void ConsoleWrite(const char* bytes, uint16_t length) { Emit(bytes, length); }

void ConsoleWriteLine(const char* bytes, uint16_t length) {
    Emit(bytes, length);
    Emit("\r\n", 2);
    FlushOutput();
}

namespace {

// Test control: universal times the system clock answers before it is
// read again.
constexpr int kClockAnswerSlots = 4;
uint64_t clockAnswers[kClockAnswerSlots];
int clockAnswersGiven = 0;
int clockAnswersLeft = 0;

FILETIME ReadSystemClock() {
    if (clockAnswersLeft > 0) {
        --clockAnswersLeft;
        uint64_t ticks = clockAnswers[clockAnswersGiven++];
        return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
    }
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return now;
}

// The clock: the date reading takes one instant of the system time and
// the time reading reports that same instant, so midnight between the two
// cannot put the date a day behind the time. The instant becomes local
// time through the conversion the stamps go through, so the current minute
// is the one the stamps count back from, whatever another source of local
// time would say. Where the zone cannot show the instant, the stamps fall
// back to universal time, and so does the clock.
SYSTEMTIME clockReading{};
bool clockReadingHeld = false;

void TakeClockReading() {
    FILETIME now = ReadSystemClock();
    if (!LocalTimeOfFileTime(now, clockReading) && !FileTimeToSystemTime(&now, &clockReading)) clockReading = {};
    clockReadingHeld = true;
}

}  // namespace

ClockDate ClockReadDate() {
    TakeClockReading();
    return ClockDate{static_cast<int16_t>(clockReading.wMonth), static_cast<int16_t>(clockReading.wDay),
                     static_cast<int16_t>(clockReading.wYear)};
}

ClockTime ClockReadTime() {
    if (!clockReadingHeld) TakeClockReading();
    clockReadingHeld = false;
    return ClockTime{static_cast<int16_t>(clockReading.wHour), static_cast<int16_t>(clockReading.wMinute),
                     static_cast<int16_t>(clockReading.wSecond), static_cast<int16_t>(clockReading.wMilliseconds / 10)};
}

void TestAnswerSystemClock(const uint64_t* ticks, int count) {
    if (count < 0) count = 0;
    if (count > kClockAnswerSlots) count = kClockAnswerSlots;
    for (int i = 0; i < count; ++i) clockAnswers[i] = ticks[i];
    clockAnswersGiven = 0;
    clockAnswersLeft = count;
}

void TestFailAllocationsAfter(int32_t successes) { allocationsBeforeFailure = successes; }

void emulated::HostWriteStandardOutput(const char* bytes, size_t length) { WriteAll(standardOutput, bytes, length); }
