// The command line: its options, the usage, the version and the usage
// errors.

#include "dosfile/platform/ui/commandline.h"

#include <cstring>

#include "dosfile/platform/ui/output.h"

#ifndef KELVORIN_VERSION
#error "the build gives the project's version as KELVORIN_VERSION"
#endif

namespace {

using ui::CommandAction;
using ui::CommandLine;
using ui::ReportMode;
using ui::SlashHelp;

const char kTryHelp[] = "Try 'kelvorin --help'.";

const char kUsage[] =
    "Usage: kelvorin [OPTION]... [DIRECTORY]\n"
    "Restamp the packet files (*.PKT) of DIRECTORY, or of the current directory,\n"
    "so that their modification times follow their names: the greatest name gets\n"
    "the current minute, each next name one minute less, with second 0.\n"
    "\n"
    "  -n, --dry-run   show the stamp each packet file would get; change nothing\n"
    "  -v, --verbose   show the stamp each packet file got\n"
    "  -h, --help      show this help and exit\n"
    "  -V, --version   show the version and exit\n";

const char kSlashHelp[] = "  /?              show this help and exit\n";

const char kUsageEnd[] =
    "\n"
    "A dry run and a verbose run write one line per packet file after the banner,\n"
    "in countdown order, greatest name first:\n"
    "  YYYY-MM-DD HH:MM  NAME            the stamp, local time\n"
    "  kept              NAME  (REASON)  the file keeps its own stamp\n"
    "\n"
    "Exit status: 0 when every packet file took its stamp or kept it as read-only;\n"
    "1 when a file could not be stamped (each is named on standard error), or\n"
    "when the run could not be made, nothing stamped (memory, a directory that\n"
    "cannot be read, more than 32767 packet files, a clock outside 1980-2107,\n"
    "another run on the directory); 2 for a usage error or a DIRECTORY that is\n"
    "no directory.\n";

const char kVersion[] = "kelvorin " KELVORIN_VERSION
                        "\n"
                        "Copyright (c) 2026 The Kelvorin Team\n"
                        "Released under the MIT License; there is NO WARRANTY.\n";

// The usage is put together once: the Windows form holds one line more.
char usageText[sizeof kUsage + sizeof kSlashHelp + sizeof kUsageEnd];

void SetProblem(CommandLine& command, const char* first, const char* quoted, const char* last) {
    command.action = CommandAction::UsageError;
    char* out = command.problem;
    size_t room = ui::kProblemCapacity - 1;
    const char* pieces[] = {first, quoted, last};
    for (const char* piece : pieces)
        for (; *piece != '\0' && room > 0; ++piece, --room) *out++ = *piece;
    *out = '\0';
}

// A problem that quotes a directory: the words around it, then the reason.
CommandLine DirectoryProblem(const char* first, const char* directory, const char* last, const char* reason) {
    CommandLine refused{};
    SetProblem(refused, first, directory, last);
    size_t length = strlen(refused.problem);
    for (; *reason != '\0' && length + 1 < ui::kProblemCapacity; ++reason) refused.problem[length++] = *reason;
    refused.problem[length] = '\0';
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

// One argument that starts with "-" and is more than "-". Gives false when
// the command line is decided (help, version or an error).
bool TakeOption(CommandLine& command, const char* argument) {
    if (argument[1] == '-') {
        const char* name = argument + 2;
        if (strcmp(name, "help") == 0) {
            command.action = CommandAction::Help;
        } else if (strcmp(name, "version") == 0) {
            command.action = CommandAction::Version;
        } else if (strcmp(name, "dry-run") == 0) {
            command.mode = ReportMode::DryRun;
        } else if (strcmp(name, "verbose") == 0) {
            if (command.mode == ReportMode::Quiet) command.mode = ReportMode::Verbose;
        } else {
            SetProblem(command, "unrecognized option '", argument, "'");
        }
        return command.action == CommandAction::Run;
    }
    for (const char* letter = argument + 1; *letter != '\0'; ++letter) {
        switch (*letter) {
        case 'h':
            command.action = CommandAction::Help;
            break;
        case 'V':
            command.action = CommandAction::Version;
            break;
        case 'n':
            command.mode = ReportMode::DryRun;
            break;
        case 'v':
            if (command.mode == ReportMode::Quiet) command.mode = ReportMode::Verbose;
            break;
        default: {
            const char invalid[2] = {*letter, '\0'};
            SetProblem(command, "invalid option -- '", invalid, "'");
        }
        }
        if (command.action != CommandAction::Run) return false;
    }
    return true;
}

}  // namespace

namespace ui {

CommandLine ParseCommandLine(int count, const char* const* arguments, SlashHelp slashHelp) {
    CommandLine command{};
    command.action = CommandAction::Run;
    command.mode = ReportMode::Quiet;
    command.directory = nullptr;
    const char* extra = nullptr;
    bool optionsEnded = false;
    for (int i = 1; i < count; ++i) {
        const char* argument = arguments[i];
        if (!optionsEnded && strcmp(argument, "--") == 0) {
            optionsEnded = true;
        } else if (!optionsEnded && slashHelp == SlashHelp::Yes && strcmp(argument, "/?") == 0) {
            command.action = CommandAction::Help;
            return command;
        } else if (!optionsEnded && argument[0] == '-' && argument[1] != '\0') {
            if (!TakeOption(command, argument)) return command;
        } else if (command.directory == nullptr) {
            command.directory = argument;
        } else if (extra == nullptr) {
            extra = argument;
        }
    }
    if (extra != nullptr) SetProblem(command, "extra operand '", extra, "'");
    return command;
}

const char* UsageText(SlashHelp slashHelp) {
    usageText[0] = '\0';
    strcat(usageText, kUsage);
    if (slashHelp == SlashHelp::Yes) strcat(usageText, kSlashHelp);
    strcat(usageText, kUsageEnd);
    return usageText;
}

const char* VersionText() { return kVersion; }

int AnswerCommandLine(const CommandLine& command, SlashHelp slashHelp, const char* lineEnd) {
    switch (command.action) {
    case CommandAction::Help:
        WriteLines(UsageText(slashHelp), lineEnd, false);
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

CommandLine TakeCommandLine(int count, const char* const* arguments, SlashHelp slashHelp, const char* lineEnd) {
    CommandLine command = ParseCommandLine(count, arguments, slashHelp);
    if (command.action != CommandAction::Run) HostExit(AnswerCommandLine(command, slashHelp, lineEnd));
    return command;
}

int RefuseDirectory(const char* directory, const char* reason, const char* lineEnd) {
    CommandLine refused = DirectoryProblem("cannot work in '", directory, "': ", reason);
    return AnswerCommandLine(refused, SlashHelp::No, lineEnd);
}

int RefuseUnreadableDirectory(const char* directory, const char* reason, const char* lineEnd) {
    CommandLine refused = DirectoryProblem("kelvorin: cannot read the directory ", directory, ": ", reason);
    WriteLines(refused.problem, lineEnd, true);
    return 1;
}

}  // namespace ui
