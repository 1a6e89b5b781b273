// The command line, kelvorin [OPTION]... [DIRECTORY]... A host that reads it
// does so once, in its start-up, before anything is read from the directory
// or the clock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dosfile/platform/ui/report.h"

namespace ui {

enum class CommandAction {
    Run,         // a run, in `mode`, in each of `directories` (or the current one)
    Help,        // the usage on standard output, exit status 0
    Version,     // the version on standard output, exit status 0
    UsageError,  // `problem` and a hint on standard error, exit status 2
};

// Room for a message that quotes a whole host path.
inline constexpr size_t kProblemCapacity = 4352;

// The most threads -j (--jobs, /J:) may ask for.
inline constexpr int kMostJobs = 64;

// --color=WHEN: colours on a terminal unless NO_COLOR or TERM=dumb asks for
// plain text (Auto), always, or never.
enum class ColourChoice : uint8_t { Auto, Always, Never };

struct CommandLine {
    CommandAction action;
    ReportMode mode;
    bool quiet;             // -q: no banner; in a plain run nothing on standard output
    int jobs;               // -j N: N threads stamp the files, 1 the main thread alone; 0 for the run's own choice
    ColourChoice colours;
    const char* directory;     // the first DIRECTORY; nullptr for the current directory
    int directoryCount;        // the DIRECTORY operands, 0 for none
    const char** directories;  // each of them in the order given, where the parse was given room
    char problem[kProblemCapacity];
};

// Whether the command line takes the switches of Windows users besides the
// options: "/?" and "/H" (the usage), "/N", "/V", "/Q" and "/J:N", in either
// case.
// There every other argument that starts with "/" is refused too.
enum class SlashSwitches { No, Yes };

// The options, read by getopt_long, may stand anywhere until "--", which
// makes every later argument an operand; short options combine ("-nv"),
// and a long option may be given by a prefix that no other option shares
// ("--dry"). The first of --help, --version and a refused option decides.
// The arguments are not reordered. arguments[0] is the program's own name
// and is not read. With directoryRoom (room for count entries) every
// operand is kept there, in order, and directories points to it.
CommandLine ParseCommandLine(int count, const char* const* arguments, SlashSwitches slashSwitches,
                             const char** directoryRoom = nullptr);

// Writes what a command line that is no run asks for (usage, version or
// the usage error) and gives the exit status: 0, or 2 for a usage error.
// Lines end in lineEnd.
int AnswerCommandLine(const CommandLine& command, SlashSwitches slashSwitches, const char* lineEnd);

// The command line at start-up: one that asks for no run is answered, and
// the process ends there (HostExit), before anything is read; otherwise
// the run's command line, with every operand in directories.
CommandLine TakeCommandLine(int count, const char* const* arguments, SlashSwitches slashSwitches, const char* lineEnd);

// Writes "kelvorin: cannot work in 'DIRECTORY': REASON" and the hint to
// standard error and gives the exit status 2.
int RefuseDirectory(const char* directory, const char* reason, const char* lineEnd);

// Writes "kelvorin: cannot read the directory DIRECTORY: REASON" to
// standard error and gives the exit status 1: a directory that is there but
// cannot be read is no usage error, but a run that cannot be made.
int RefuseUnreadableDirectory(const char* directory, const char* reason, const char* lineEnd);

// The texts, lines separated by '\n'.
const char* UsageText(SlashSwitches slashSwitches);
const char* VersionText();

}  // namespace ui
