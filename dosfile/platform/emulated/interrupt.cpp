// The orderly stop on an interrupt (see interrupt.h).

#include "dosfile/platform/emulated/interrupt.h"

#include "dosfile/platform/emulated/ahead.h"
#include "dosfile/platform/emulated/hostops.h"
#include "dosfile/platform/host.h"
#include "dosfile/platform/ui/progress.h"
#include "dosfile/platform/ui/report.h"

namespace {

// The main thread's: the files of the pass in hand, while it is armed.
bool armed = false;
int16_t passFiles = 0;

// The workers stop, their stamps beyond the pass go back, one line tells
// what the run did, and the run ends by the interrupt. Should the file
// system no longer answer, the host ends the run a few seconds after the
// interrupt, with a line that says what may be left (HostArmOrderlyStop).
[[noreturn]] void StopTheRun() {
    emulated::UndoBeyondThePass();
    ui::EndProgress();
    char line[ui::kLineCapacity + 1];
    line[ui::FormatInterruptedReport(line, ui::FilesStamped(), passFiles)] = '\0';
    HostWarn(line);
    HostEndByInterrupt();
}

}  // namespace

namespace emulated {

void ArmOrderlyStop(int16_t fileCount) {
    passFiles = fileCount;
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

}  // namespace emulated

void HostNoteProgress(int16_t file, int16_t fileCount) {
    emulated::StopIfInterrupted();
    ui::ShowProgress(file, fileCount);
}
