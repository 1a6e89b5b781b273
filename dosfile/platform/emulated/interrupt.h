// An interrupt of the run (SIGINT, SIGTERM and SIGHUP on Linux; Ctrl+C,
// Ctrl+Break and the console being closed on Windows). The host's handler
// only records the request while the stamping pass may stamp; the pass
// looks for it between files. Then the workers stop and what they did
// beyond the pass is undone, so that the lines written are exactly the
// files that hold new stamps, one line tells how far the run came, and the
// run ends by the interrupt. Outside the pass, and in a dry run, which
// changes nothing, the handler ends the run at once; so does a second
// interrupt while the run stops.
#pragma once

#include <cstdint>

namespace emulated {

// The pass starts, with its files, and may stamp: an interrupt waits for
// the next check. A dry run's pass changes nothing and is not armed.
void ArmOrderlyStop(int16_t fileCount);

// Between two files of the pass, and after it: an interrupt that came
// stops the run here (it does not return then).
void StopIfInterrupted();

// The run's report has ended (emulated::EndRunReport): an interrupt that
// came since the pass began stops the run now, and later ones end it at
// once.
void DisarmOrderlyStop();

// Whether the run was interrupted: a loop over several runs starts no
// further one.
bool RunWasInterrupted();

// The files stamped so far (emulated/operations.cpp).
uint16_t FilesStamped();

// "kelvorin: NAME: stamped ahead of the report, and its old stamp could
// not be put back" to standard error: a file that a worker stamped beyond
// the pass keeps a stamp that no line reports.
void TellStampNotTakenBack(const char* name);

}  // namespace emulated
