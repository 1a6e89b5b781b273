// The orderly stop on an interrupt (see interrupt.h).

#include "dosfile/platform/emulated/interrupt.h"

#include "dosfile/platform/emulated/ahead.h"
#include "dosfile/platform/emulated/hostops.h"
#include "dosfile/platform/host.h"
#include "dosfile/platform/ui/progress.h"
#include "dosfile/platform/ui/report.h"

namespace {

// The main thread's: the files of the pass in hand, while it is armed, and
// the files stamped by the passes of directories before it.
bool armed = false;
int16_t passFiles = 0;
uint16_t stampedBefore = 0;

// Appends text or a number to a line of `capacity` bytes, keeping it
// NUL-terminated.
void Append(char* line, uint16_t capacity, uint16_t& length, const char* text) {
    while (*text != '\0' && length + 1 < capacity) line[length++] = *text++;
    line[length] = '\0';
}

void AppendNumber(char* line, uint16_t capacity, uint16_t& length, uint32_t value) {
    char digits[11];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    char text[11];
    for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
    text[count] = '\0';
    Append(line, capacity, length, text);
}

// The workers stop, their stamps beyond the pass go back, one line tells
// what the run did, and the run ends by the interrupt. Should the file
// system no longer answer, the host ends the run a few seconds after the
// interrupt, with a line that says what may be left (HostArmOrderlyStop).
[[noreturn]] void StopTheRun() {
    emulated::UndoBeyondThePass();
    ui::EndProgress();
    char line[64];
    uint16_t length = 0;
    Append(line, sizeof line, length, "interrupted: ");
    AppendNumber(line, sizeof line, length, static_cast<uint16_t>(emulated::FilesStamped() - stampedBefore));
    Append(line, sizeof line, length, " of ");
    AppendNumber(line, sizeof line, length, static_cast<uint16_t>(passFiles));
    Append(line, sizeof line, length, passFiles == 1 ? " packet file stamped" : " packet files stamped");
    HostWarn(line);
    HostEndByInterrupt();
}

}  // namespace

namespace emulated {

void ArmOrderlyStop(int16_t fileCount) {
    passFiles = fileCount;
    stampedBefore = emulated::FilesStamped();
    armed = !ui::StampsAreOnlyRecorded();
    if (armed) HostArmOrderlyStop(true);
}

void StopIfInterrupted() {
    if (armed && HostInterruptRequested()) StopTheRun();
}

void DisarmOrderlyStop() {
    if (!armed) return;
    HostArmOrderlyStop(false);
    StopIfInterrupted();
    armed = false;
}

bool RunWasInterrupted() { return HostInterruptRequested(); }

void TellStampNotTakenBack(const char* name) {
    // The name as every line that names a packet file shows it, as text.
    char shown[kShownNameCapacity];
    uint16_t shownLength = 0;
    while (name[shownLength] != '\0') ++shownLength;
    const char* text = ShowPacketName(name, shownLength, shown);
    char line[kShownNameCapacity + 96];  // room for the longest shown name and the words
    uint16_t length = 0;
    while (length < shownLength && length < kShownNameCapacity) {
        line[length] = text[length];
        ++length;
    }
    line[length] = '\0';
    Append(line, sizeof line, length, ": stamped ahead of the report, and its old stamp could not be put back");
    HostWarn(line);
}

}  // namespace emulated

void HostNoteProgress(int16_t file, int16_t fileCount) {
    emulated::StopIfInterrupted();
    ui::ShowProgress(file, fileCount);
}
