// The command line: its options, the usage, the version and the usage
// errors.

#include "dosfile/platform/ui/commandline.h"

#include <cstring>
#include <getopt.h>

#include "dosfile/platform/host.h"
#include "dosfile/platform/ui/output.h"

#ifndef KELVORIN_VERSION
#error "the build gives the project's version as KELVORIN_VERSION"
#endif

namespace {

using ui::ColourChoice;
using ui::CommandAction;
using ui::CommandLine;
using ui::ReportMode;
using ui::SlashSwitches;

const char kTryHelp[] = "Try 'kelvorin --help'.";

const char kUsage[] =
    "Usage: kelvorin [OPTION]... [DIRECTORY]...\n"
    "Restamp the packet files (*.PKT) of each DIRECTORY, or of the current\n"
    "directory, so that their modification times follow their names: the greatest\n"
    "name gets the current minute, each next name one minute less, with second 0.\n"
    "\n";

const char kOptions[] =
    "  -n, --dry-run   show the stamp each packet file would get; change nothing\n"
    "  -v, --verbose   show the stamp each packet file got\n"
    "  -q, --quiet     no banner; without -n or -v, nothing on standard output\n"
    "  -j, --jobs=N    stamp with N threads (1: one file after another); by default\n"
    "                  as many as the file system and the number of files call for\n"
    "      --color[=WHEN]  colours: auto (the default: on a terminal, unless\n"
    "                  NO_COLOR is set or TERM is dumb), always or never\n"
    "  -h, --help      show this help and exit\n"
    "  -V, --version   show the version and exit\n";

// On Windows the switches come first.
const char kWindowsOptions[] =
    "  /N, -n, --dry-run  show the stamp each packet file would get; change nothing\n"
    "  /V, -v, --verbose  show the stamp each packet file got\n"
    "  /Q, -q, --quiet    no banner; without /N or /V, nothing on standard output\n"
    "  /J:N, -j, --jobs=N stamp with N threads (1: one file after another); by\n"
    "                     default as many as the file system and the files call for\n"
    "  --color[=WHEN]     colours: auto (the default: on a console, unless NO_COLOR\n"
    "                     is set or TERM is dumb), always or never\n"
    "  /?, -h, --help     show this help and exit (/H too)\n"
    "  -V, --version      show the version and exit\n"
    "\n"
    "Switches may be given in either case (/n). An argument that starts with / is\n"
    "a switch: give such a DIRECTORY with its drive (C:/PACKETS), or write it\n"
    "with backslashes (\\PACKETS, or .\\PACKETS below the current directory).\n";

const char kUsageEnd[] =
    "\n"
    "A long option may be shortened to any prefix that no other one shares (--dry).\n"
    "\n"
    "A dry run and a verbose run write one line per packet file after the banner,\n"
    "in countdown order, greatest name first:\n"
    "  YYYY-MM-DD HH:MM  NAME            the stamp, local time\n"
    "  kept              NAME  (REASON)  the file keeps its own stamp\n"
    "and then the entries whose names end in .PKT but that are no packet files:\n"
    "  ignored           NAME  (REASON)  a look-alike, left alone\n"
    "A dry run ends with a line that counts the files it would stamp and keep.\n"
    "\n"
    "Several DIRECTORY operands are each checked first: one that is missing or no\n"
    "directory is a usage error, and nothing is done. Then each is worked on in\n"
    "turn as a run of its own (its own lock and countdown from the current minute;\n"
    "the same directory named twice, once). With more than one, a dry or verbose\n"
    "run puts a line DIRECTORY: before each one's lines, and a blank line between.\n"
    "A directory that fails is reported and the next is still worked on.\n"
    "\n"
    "Exit status: 0 when every packet file took its stamp or kept it as read-only;\n"
    "1 when a file could not be stamped (each is named on standard error), or\n"
    "when the run could not be made, nothing stamped (memory, a directory that\n"
    "cannot be read, more than 32767 packet files, a clock outside 1980-2107,\n"
    "another run on the directory); 2 for a usage error or a DIRECTORY that is\n"
    "no directory. With several directories, the worst of their statuses.\n";

const char kVersion[] = "kelvorin " KELVORIN_VERSION
                        "\n"
                        "Copyright (c) 2026 The Kelvorin Team\n"
                        "Released under the MIT License; there is NO WARRANTY.\n";

// The usage is put together once, in the host's form.
char usageText[sizeof kUsage + sizeof kWindowsOptions + sizeof kUsageEnd];

// A usage error's problem, put together from pieces; what does not fit is
// cut off.
struct Problem {
    CommandLine& command;
    size_t length;

    explicit Problem(CommandLine& refused) : command(refused), length(0) {
        command.action = CommandAction::UsageError;
        command.problem[0] = '\0';
    }
    Problem& operator<<(const char* piece) {
        for (; *piece != '\0' && length + 1 < ui::kProblemCapacity; ++piece) command.problem[length++] = *piece;
        command.problem[length] = '\0';
        return *this;
    }
};

// A problem that quotes a directory: the words around it, then the reason.
CommandLine DirectoryProblem(const char* first, const char* directory, const char* last, const char* reason) {
    CommandLine refused{};
    Problem(refused) << first << directory << last << reason;
    return refused;
}

void WriteLines(const char* text, const char* lineEnd, bool toError) {
    while (*text != '\0') {
        const char* end = strchr(text, '\n');
        size_t length = end == nullptr ? strlen(text) : static_cast<size_t>(end - text);
        if (toError) {
            ui::HostWriteStandardError(text, length);
            ui::HostWriteStandardError(lineEnd, strlen(lineEnd));
        } else {
            ui::BufferOutput(text, length);
            ui::BufferOutput(lineEnd, strlen(lineEnd));
        }
        if (end == nullptr) break;
        text = end + 1;
    }
    if (!toError) ui::FlushOutput();
}

// The options for getopt_long. The '+' makes it stop at the first operand
// instead of moving the operands behind the options, as GNU's and
// mingw-w64's would otherwise both do: the arguments are never reordered,
// and ParseCommandLine takes each operand itself and goes on after it, the
// same on every host. The ':' makes a missing argument ':' rather than '?'.
// The long options are listed in the order an ambiguous prefix names its
// candidates.
const char kShortOptions[] = "+:hVnvqj:";
constexpr int kColourOption = 256;  // --color has no short form
const option kLongOptions[] = {
    {"dry-run", no_argument, nullptr, 'n'},
    {"verbose", no_argument, nullptr, 'v'},
    {"quiet", no_argument, nullptr, 'q'},
    {"jobs", required_argument, nullptr, 'j'},
    {"color", optional_argument, nullptr, kColourOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The problem of a long option that getopt_long refused, in the words of
// the GNU C library's own messages, which are printed here on every host:
// a name that no option begins, a prefix of more than one, or a value
// given to an option that takes none.
void RefuseLongOption(CommandLine& command, const char* argument) {
    const char* name = argument + 2;
    size_t length = strcspn(name, "=");
    const option* named = nullptr;
    int prefixed = 0;
    for (const option* candidate = kLongOptions; candidate->name != nullptr; ++candidate) {
        if (strncmp(candidate->name, name, length) != 0) continue;
        ++prefixed;
        if (named == nullptr || strlen(candidate->name) == length) named = candidate;
    }
    bool exact = named != nullptr && strlen(named->name) == length;
    Problem problem(command);
    if (prefixed == 0) {
        problem << "unrecognized option '" << argument << "'";
    } else if (prefixed == 1 || exact) {
        problem << "option '--" << named->name << "' doesn't allow an argument";
    } else {
        problem << "option '" << argument << "' is ambiguous; possibilities:";
        for (const option* candidate = kLongOptions; candidate->name != nullptr; ++candidate)
            if (strncmp(candidate->name, name, length) == 0) problem << " '--" << candidate->name << "'";
    }
}

// The letters of the short options, those of kShortOptions.
const char* ShortOptionLetters() { return "hVnvqj"; }

// The number of -j, --jobs or /J:, a count from 1 to kMostJobs in decimal
// digits; false for anything else.
bool TakeJobs(CommandLine& command, const char* text) {
    int jobs = 0;
    for (const char* digit = text; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9' || jobs > ui::kMostJobs) jobs = ui::kMostJobs + 1;
        else jobs = jobs * 10 + (*digit - '0');
    }
    if (text[0] == '\0' || jobs < 1 || jobs > ui::kMostJobs) {
        Problem(command) << "invalid number of jobs: '" << text << "' (1 to 64)";
        return false;
    }
    command.jobs = jobs;
    return true;
}

// The WHEN of --color[=WHEN]; without it, always, as in GNU ls.
bool TakeColourChoice(CommandLine& command, const char* when) {
    if (when == nullptr || strcmp(when, "always") == 0)
        command.colours = ui::ColourChoice::Always;
    else if (strcmp(when, "never") == 0)
        command.colours = ui::ColourChoice::Never;
    else if (strcmp(when, "auto") == 0)
        command.colours = ui::ColourChoice::Auto;
    else {
        Problem(command) << "invalid argument '" << when << "' for '--color' (auto, always or never)";
        return false;
    }
    return true;
}

// One option that getopt_long gave, read from argument ('?' for a refused
// one, ':' for one without its argument), with its value where it takes
// one. Gives false when the command line is decided (help, version or an
// error).
bool TakeOption(CommandLine& command, int option, const char* argument, const char* value = nullptr) {
    switch (option) {
    case 'h':
        command.action = CommandAction::Help;
        return false;
    case 'V':
        command.action = CommandAction::Version;
        return false;
    case 'n':
        command.mode = ReportMode::DryRun;
        return true;
    case 'v':
        if (command.mode == ReportMode::Plain) command.mode = ReportMode::Verbose;
        return true;
    case 'q':
        command.quiet = true;
        return true;
    case 'j':
        return TakeJobs(command, value);
    case kColourOption:
        return TakeColourChoice(command, value);
    case ':':
        // mingw-w64's getopt_long gives ':' also for a value given to a long
        // option that takes none ("--dry-run=yes"), where GNU's gives '?'.
        if (argument[0] == '-' && argument[1] == '-' && strchr(argument, '=') != nullptr)
            RefuseLongOption(command, argument);
        else if (argument[0] == '-' && argument[1] == '-')
            Problem(command) << "option '--jobs' requires an argument";
        else
            Problem(command) << "option requires an argument -- 'j'";
        return false;
    default:
        break;
    }
    // A long option stands alone in its argument. A group of short options
    // ("-nx") is read up to its first letter that is no option, and that
    // letter is the one refused.
    if (argument[0] == '-' && argument[1] == '-') {
        RefuseLongOption(command, argument);
    } else {
        const char invalid[2] = {argument[1 + strspn(argument + 1, ShortOptionLetters())], '\0'};
        Problem(command) << "invalid option -- '" << invalid << "'";
    }
    return false;
}

// mingw-w64's getopt_long reads what follows a '-' inside a group of short
// options as a long option ("-n-verbose"); GNU's refuses that '-' as a
// letter. Such a group is read here, letter by letter, as GNU's reads it.
bool IsGroupWithDash(const char* argument) {
    return argument[0] == '-' && argument[1] != '-' && argument[1] != '\0' && strchr(argument + 2, '-') != nullptr;
}

// A -j in such a group takes the rest of the argument as its number.
bool TakeGroupByLetters(CommandLine& command, const char* argument) {
    for (const char* letter = argument + 1; *letter != '\0'; ++letter) {
        bool known = strchr(ShortOptionLetters(), *letter) != nullptr;
        if (known && *letter == 'j') return TakeOption(command, 'j', argument, letter + 1);
        if (!TakeOption(command, known ? *letter : '?', argument)) return false;
    }
    return true;
}

// getopt_long keeps its place in globals, and GNU's keeps it also inside a
// group of short options that an earlier scan left unfinished: a scan of
// no arguments from an optind of 0 starts both GNU's and mingw-w64's
// afresh, at the first argument. An opterr of 0 leaves the messages to
// TakeOption.
void StartGetopt(const char* const* arguments) {
    char* const programOnly[] = {const_cast<char*>(arguments[0]), nullptr};
    optind = 0;
    opterr = 0;
    getopt_long(1, programOnly, kShortOptions, kLongOptions, nullptr);
    optind = 1;
}

// A Windows switch: "/?" or "/H" for the usage, "/N", "/V" and "/Q" for
// -n, -v and -q, and "/J:N" for -j N, in either case. Any other argument
// that starts with "/" is refused, so that a mistyped switch is never taken
// for a directory.
bool TakeSwitch(CommandLine& command, const char* argument) {
    if ((argument[1] == 'j' || argument[1] == 'J') && argument[2] == ':') return TakeJobs(command, argument + 3);
    int option = 0;
    if (argument[1] != '\0' && argument[2] == '\0') {
        switch (argument[1]) {
        case '?':
        case 'h':
        case 'H':
            option = 'h';
            break;
        case 'n':
        case 'N':
            option = 'n';
            break;
        case 'v':
        case 'V':
            option = 'v';
            break;
        case 'q':
        case 'Q':
            option = 'q';
            break;
        default:
            break;
        }
    }
    if (option != 0) return TakeOption(command, option, argument);
    Problem(command) << "unrecognized option '" << argument << "'";
    return false;
}

void TakeOperand(CommandLine& command, const char* argument) {
    if (command.directory == nullptr) command.directory = argument;
    if (command.directories != nullptr) command.directories[command.directoryCount] = argument;
    ++command.directoryCount;
}

}  // namespace

namespace ui {

CommandLine ParseCommandLine(int count, const char* const* arguments, SlashSwitches slashSwitches,
                             const char** directoryRoom) {
    CommandLine command{};
    command.action = CommandAction::Run;
    command.mode = ReportMode::Plain;
    command.quiet = false;
    command.jobs = 0;
    command.colours = ColourChoice::Auto;
    command.directory = nullptr;
    command.directoryCount = 0;
    command.directories = directoryRoom;
    StartGetopt(arguments);
    char* const* argv = const_cast<char* const*>(arguments);  // never written: see kShortOptions
    bool inGroup = false;  // getopt_long is inside a group of short options
    for (;;) {
        int at = optind;  // the argument being read
        if (!inGroup && at < count && IsGroupWithDash(arguments[at])) {
            if (!TakeGroupByLetters(command, arguments[at])) return command;
            optind = at + 1;
            continue;
        }
        int option = getopt_long(count, argv, kShortOptions, kLongOptions, nullptr);
        if (option != -1) {
            if (!TakeOption(command, option, arguments[at], optarg)) return command;
            inGroup = optind == at;
            continue;
        }
        if (optind >= count) break;
        if (optind == at + 1 && strcmp(arguments[at], "--") == 0) {
            // "--": every later argument is an operand.
            while (optind < count) TakeOperand(command, arguments[optind++]);
            break;
        }
        const char* argument = arguments[optind++];
        if (slashSwitches == SlashSwitches::No || argument[0] != '/')
            TakeOperand(command, argument);
        else if (!TakeSwitch(command, argument))
            return command;
    }
    return command;
}

const char* UsageText(SlashSwitches slashSwitches) {
    usageText[0] = '\0';
    strcat(usageText, kUsage);
    strcat(usageText, slashSwitches == SlashSwitches::Yes ? kWindowsOptions : kOptions);
    strcat(usageText, kUsageEnd);
    return usageText;
}

const char* VersionText() { return kVersion; }

int AnswerCommandLine(const CommandLine& command, SlashSwitches slashSwitches, const char* lineEnd) {
    switch (command.action) {
    case CommandAction::Help:
        WriteLines(UsageText(slashSwitches), lineEnd, false);
        return 0;
    case CommandAction::Version:
        WriteLines(VersionText(), lineEnd, false);
        return 0;
    default:
        break;
    }
    char message[kProblemCapacity + 16] = "kelvorin: ";
    strcat(message, command.problem);
    WriteLines(message, lineEnd, true);
    WriteLines(kTryHelp, lineEnd, true);
    return 2;
}

CommandLine TakeCommandLine(int count, const char* const* arguments, SlashSwitches slashSwitches, const char* lineEnd) {
    // Every argument but the program's name could be an operand.
    const char** room = static_cast<const char**>(HostAllocate(static_cast<uint32_t>(count) * sizeof(const char*)));
    if (room == nullptr) HostFatal("Out of memory");
    CommandLine command = ParseCommandLine(count, arguments, slashSwitches, room);
    if (command.action != CommandAction::Run) HostExit(AnswerCommandLine(command, slashSwitches, lineEnd));
    return command;
}

int RefuseDirectory(const char* directory, const char* reason, const char* lineEnd) {
    CommandLine refused = DirectoryProblem("cannot work in '", directory, "': ", reason);
    return AnswerCommandLine(refused, SlashSwitches::No, lineEnd);
}

int RefuseUnreadableDirectory(const char* directory, const char* reason, const char* lineEnd) {
    CommandLine refused = DirectoryProblem("kelvorin: cannot read the directory ", directory, ": ", reason);
    WriteLines(refused.problem, lineEnd, true);
    return 1;
}

}  // namespace ui
