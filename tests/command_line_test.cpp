// The command line of the Linux and Windows hosts, and the lines of the
// report modes.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dosfile/platform/ui/commandline.h"
#include "dosfile/platform/ui/output.h"
#include "dosfile/platform/ui/report.h"
#include "dosfile/stamp.h"

namespace {

using ui::CommandAction;
using ui::CommandLine;
using ui::Refusal;
using ui::ReportMode;
using ui::SlashSwitches;

// Builds the array a main function would get: the program's name first, then the arguments, then a
// null pointer. The vector is taken by value, so the two insertions leave the caller's table row
// alone. It is destroyed on return, so a caller may read pointers to the argument strings
// themselves, such as directory, but nothing that would point into the array. No room for a list
// of operands is passed here; a test that reads the list has to call ParseCommandLine itself.
CommandLine Parse(std::vector<const char*> arguments, SlashSwitches slashSwitches = SlashSwitches::No) {
    arguments.insert(arguments.begin(), "kelvorin");
    // The null pointer after the last argument, as main is given it: the
    // getopt_long of mingw-w64 looks there for the argument of an option
    // at the end.
    arguments.push_back(nullptr);
    // The count leaves out the null pointer: for {"-n"} the vector holds "kelvorin", "-n" and
    // null, so its size is 3 and the count passed is 2.
    return ui::ParseCommandLine(static_cast<int>(arguments.size()) - 1, arguments.data(), slashSwitches);
}

// One row of a table, filled by position, so the order of the fields matters. A row may stop after
// directory; it then expects no quiet and no job count.
struct Case {
    std::vector<const char*> arguments;
    CommandAction action;
    ReportMode mode;
    const char* directory;  // or the problem of a usage error
    // Compared for every action, so a usage error after -q still has to report quiet as true.
    bool quiet = false;
    // 0 is what a run reports when no count was given; a count from the command line is at least
    // 1. Compared for runs only.
    int jobs = 0;
};

// Parses one row and compares the result field by field. The expectations don't abort, so one bad
// field doesn't hide the others or stop the rest of the table.
void ExpectParsed(const Case& c, SlashSwitches slashSwitches) {
    std::string line;
    for (const char* argument : c.arguments) line += std::string(" ") + argument;
    // Names the command line in any failure below. The loop puts a blank before each argument, so
    // the program's name needs none after it.
    SCOPED_TRACE("kelvorin" + line);
    CommandLine got = Parse(c.arguments, slashSwitches);
    EXPECT_EQ(got.action, c.action);
    EXPECT_EQ(got.mode, c.mode);
    EXPECT_EQ(got.quiet, c.quiet);
    // After help, version or a usage error the number of jobs isn't compared.
    if (c.action == CommandAction::Run) {
        EXPECT_EQ(got.jobs, c.jobs);
    }
    // A usage error is judged by its text, which the row holds in the directory field. The
    // directory parsed before the error is therefore not checked: {"in", "-n-"} expects only the
    // message, the mode and quiet.
    if (c.action == CommandAction::UsageError)
        EXPECT_STREQ(got.problem, c.directory);
    else if (c.directory == nullptr)
        EXPECT_EQ(got.directory, nullptr);
    else
        EXPECT_STREQ(got.directory, c.directory);
}

// Every operand, in the order given, wherever the options stand; "--"
// makes the rest operands, and an option's own value is none.
TEST(CommandLine, EveryDirectoryInOrder) {
    struct Operands {
        std::vector<const char*> arguments;
        std::vector<std::string> directories;
    };
    // In the fourth row "4" belongs to -j and is no operand, while in the last row "never" is one,
    // since --color takes a value only after "=". The fifth row shows that "--" itself is dropped
    // and that "-n" after it is a directory.
    const Operands cases[] = {
        {{}, {}},
        {{"a"}, {"a"}},
        {{"a", "b", "c"}, {"a", "b", "c"}},
        {{"-v", "a", "-j", "4", "b", "-q"}, {"a", "b"}},
        {{"a", "--", "-n", "b"}, {"a", "-n", "b"}},
        {{"--color", "never"}, {"never"}},
    };
    for (const Operands& c : cases) {
        // A copy, because the row is const and the array needs the program's name and the null
        // pointer around its arguments.
        std::vector<const char*> arguments = c.arguments;
        arguments.insert(arguments.begin(), "kelvorin");
        arguments.push_back(nullptr);
        // Room for the list of operands, owned by the test. It has as many places as the whole
        // array, name and null included, so it can't be too small: {"a", "b", "c"} gives five
        // places for three operands. It must live until the list has been copied below.
        std::vector<const char*> room(arguments.size());
        CommandLine got = ui::ParseCommandLine(static_cast<int>(arguments.size()) - 1, arguments.data(),
                                               SlashSwitches::No, room.data());
        ASSERT_EQ(got.action, CommandAction::Run);
        // Copied into strings, so that the comparison is by text and not by pointer.
        std::vector<std::string> directories(got.directories, got.directories + got.directoryCount);
        EXPECT_EQ(directories, c.directories);
        // An empty list has no front, and the first directory is then a null pointer. Otherwise
        // directory must agree with the first entry of the list.
        if (c.directories.empty())
            EXPECT_EQ(got.directory, nullptr);
        else
            EXPECT_EQ(got.directory, c.directories.front());
    }
}

// --color[=WHEN] takes its value only after "=", as GNU ls does; without
// one it means always. The last one given decides.
TEST(CommandLine, ColourChoice) {
    using ui::ColourChoice;
    // The fifth of the --color forms is a prefix that carries a value. The last two rows repeat
    // the option: a bare --color after --color=never gives Always, and auto can take back an
    // earlier always.
    const std::pair<std::vector<const char*>, ColourChoice> cases[] = {
        {{}, ColourChoice::Auto},
        {{"--color"}, ColourChoice::Always},
        {{"--color=always"}, ColourChoice::Always},
        {{"--color=never"}, ColourChoice::Never},
        {{"--color=auto"}, ColourChoice::Auto},
        {{"--col=never"}, ColourChoice::Never},
        {{"--color=never", "--color"}, ColourChoice::Always},
        {{"--color=always", "--color=auto"}, ColourChoice::Auto},
    };
    for (const auto& [arguments, colours] : cases) {
        CommandLine got = Parse(arguments);
        ASSERT_EQ(got.action, CommandAction::Run);
        // The message shows the last argument of the row; back() must not be called on the empty
        // row.
        EXPECT_EQ(got.colours, colours) << (arguments.empty() ? "" : arguments.back());
    }
}

TEST(CommandLine, OptionsOperandsAndErrors) {
    // Parsing ends at the first argument that settles the outcome, and what was read before it
    // stays. So "--help -x" is help but "-x --help" an error, "-nh" keeps DryRun, and "-vh-" never
    // gets to the bad "-". In a group, "-" and ":" count as unknown letters, although ":" has a
    // meaning of its own in getopt's option string. "---" is a long option named "-", not the end
    // of the options. An ambiguous prefix is quoted as typed, with its value; a refused value is
    // reported under the full name.
    const Case cases[] = {
        {{}, CommandAction::Run, ReportMode::Plain, nullptr},
        {{"-n"}, CommandAction::Run, ReportMode::DryRun, nullptr},
        {{"--dry-run"}, CommandAction::Run, ReportMode::DryRun, nullptr},
        {{"-v"}, CommandAction::Run, ReportMode::Verbose, nullptr},
        {{"--verbose"}, CommandAction::Run, ReportMode::Verbose, nullptr},
        // A dry run lists every file anyway; -v adds nothing to it.
        {{"-nv"}, CommandAction::Run, ReportMode::DryRun, nullptr},
        {{"-vn"}, CommandAction::Run, ReportMode::DryRun, nullptr},
        {{"--verbose", "--dry-run"}, CommandAction::Run, ReportMode::DryRun, nullptr},
        {{"in"}, CommandAction::Run, ReportMode::Plain, "in"},
        {{"in", "-n"}, CommandAction::Run, ReportMode::DryRun, "in"},
        {{"-v", "in", "-n"}, CommandAction::Run, ReportMode::DryRun, "in"},
        {{"in", "--dry"}, CommandAction::Run, ReportMode::DryRun, "in"},
        {{"-", "-v"}, CommandAction::Run, ReportMode::Verbose, "-"},
        {{"--", "-n"}, CommandAction::Run, ReportMode::Plain, "-n"},
        {{"-v", "--", "--help"}, CommandAction::Run, ReportMode::Verbose, "--help"},
        {{"/?"}, CommandAction::Run, ReportMode::Plain, "/?"},  // a path, where "/" separates
        {{"-h"}, CommandAction::Help, ReportMode::Plain, nullptr},
        {{"--help"}, CommandAction::Help, ReportMode::Plain, nullptr},
        {{"-nh"}, CommandAction::Help, ReportMode::DryRun, nullptr},
        {{"a", "b", "--help"}, CommandAction::Help, ReportMode::Plain, "a"},
        {{"--help", "-x"}, CommandAction::Help, ReportMode::Plain, nullptr},
        {{"-V"}, CommandAction::Version, ReportMode::Plain, nullptr},
        {{"--version", "--help"}, CommandAction::Version, ReportMode::Plain, nullptr},
        {{"-x"}, CommandAction::UsageError, ReportMode::Plain, "invalid option -- 'x'"},
        {{"-nxh"}, CommandAction::UsageError, ReportMode::DryRun, "invalid option -- 'x'"},
        {{"-x", "--help"}, CommandAction::UsageError, ReportMode::Plain, "invalid option -- 'x'"},
        // Long options by a prefix that no other option shares; "--ve" and
        // "--v" could each be --verbose or --version.
        {{"--dry"}, CommandAction::Run, ReportMode::DryRun, nullptr},
        {{"--d"}, CommandAction::Run, ReportMode::DryRun, nullptr},
        {{"--verb"}, CommandAction::Run, ReportMode::Verbose, nullptr},
        {{"--vers"}, CommandAction::Version, ReportMode::Plain, nullptr},
        {{"--he"}, CommandAction::Help, ReportMode::Plain, nullptr},
        {{"--ve"},
         CommandAction::UsageError,
         ReportMode::Plain,
         "option '--ve' is ambiguous; possibilities: '--verbose' '--version'"},
        {{"--v=1"},
         CommandAction::UsageError,
         ReportMode::Plain,
         "option '--v=1' is ambiguous; possibilities: '--verbose' '--version'"},
        {{"--dry-run=yes"},
         CommandAction::UsageError,
         ReportMode::Plain,
         "option '--dry-run' doesn't allow an argument"},
        {{"--dry=yes"}, CommandAction::UsageError, ReportMode::Plain, "option '--dry-run' doesn't allow an argument"},
        {{"--dry-runs"}, CommandAction::UsageError, ReportMode::Plain, "unrecognized option '--dry-runs'"},
        {{"--x"}, CommandAction::UsageError, ReportMode::Plain, "unrecognized option '--x'"},
        {{"-n", "--x", "-v"}, CommandAction::UsageError, ReportMode::DryRun, "unrecognized option '--x'"},
        {{"in", "-n-"}, CommandAction::UsageError, ReportMode::DryRun, "invalid option -- '-'"},
        {{"-n-verbose"}, CommandAction::UsageError, ReportMode::DryRun, "invalid option -- '-'"},
        {{"-vh-"}, CommandAction::Help, ReportMode::Verbose, nullptr},
        {{"-n:"}, CommandAction::UsageError, ReportMode::DryRun, "invalid option -- ':'"},
        {{"---"}, CommandAction::UsageError, ReportMode::Plain, "unrecognized option '---'"},
        {{"--color=sometimes"},
         CommandAction::UsageError,
         ReportMode::Plain,
         "invalid argument 'sometimes' for '--color' (auto, always or never)"},
        {{"--color="},
         CommandAction::UsageError,
         ReportMode::Plain,
         "invalid argument '' for '--color' (auto, always or never)"},
    };
    for (const Case& c : cases) ExpectParsed(c, SlashSwitches::No);
}

TEST(CommandLine, QuietGoesWithEveryModeAndAnywhere) {
    // After "--" the text "-q" is a directory, so that row leaves quiet at false. In the last row
    // quiet was read before the bad option and stays set.
    const Case cases[] = {
        {{"-q"}, CommandAction::Run, ReportMode::Plain, nullptr, true},
        {{"--quiet"}, CommandAction::Run, ReportMode::Plain, nullptr, true},
        {{"--q"}, CommandAction::Run, ReportMode::Plain, nullptr, true},
        {{"-qn"}, CommandAction::Run, ReportMode::DryRun, nullptr, true},
        {{"-vq"}, CommandAction::Run, ReportMode::Verbose, nullptr, true},
        {{"in", "-q"}, CommandAction::Run, ReportMode::Plain, "in", true},
        {{"--", "-q"}, CommandAction::Run, ReportMode::Plain, "-q"},
        {{"-q", "-x"}, CommandAction::UsageError, ReportMode::Plain, "invalid option -- 'x'", true},
    };
    for (const Case& c : cases) ExpectParsed(c, SlashSwitches::No);
}

// The number of threads, in every form getopt_long takes; nothing but a
// count from 1 to 64 in digits.
TEST(CommandLine, JobsTakeACountFromOneTo64) {
    // The value may be the rest of a group, as in "-nqj4", or the next argument, as in "-vj 5".
    // The next argument is taken even if it starts with "-", so "-j -2" complains of the count
    // '-2' and not of an option. A missing value and an empty one differ: "--jobs" requires an
    // argument, "--jobs=" has the invalid count ''. The counts 1 and 64 are accepted, 0 and 65
    // refused.
    const Case cases[] = {
        {{"-j", "8"}, CommandAction::Run, ReportMode::Plain, nullptr, false, 8},
        {{"-j1"}, CommandAction::Run, ReportMode::Plain, nullptr, false, 1},
        {{"--jobs=64"}, CommandAction::Run, ReportMode::Plain, nullptr, false, 64},
        {{"--jobs", "2", "in"}, CommandAction::Run, ReportMode::Plain, "in", false, 2},
        {{"--jo=3"}, CommandAction::Run, ReportMode::Plain, nullptr, false, 3},
        {{"-nqj4"}, CommandAction::Run, ReportMode::DryRun, nullptr, true, 4},
        {{"-vj", "5"}, CommandAction::Run, ReportMode::Verbose, nullptr, false, 5},
        {{"-j"}, CommandAction::UsageError, ReportMode::Plain, "option requires an argument -- 'j'"},
        {{"--jobs"}, CommandAction::UsageError, ReportMode::Plain, "option '--jobs' requires an argument"},
        {{"-j", "0"}, CommandAction::UsageError, ReportMode::Plain, "invalid number of jobs: '0' (1 to 64)"},
        {{"-j65"}, CommandAction::UsageError, ReportMode::Plain, "invalid number of jobs: '65' (1 to 64)"},
        {{"-j", "4x"}, CommandAction::UsageError, ReportMode::Plain, "invalid number of jobs: '4x' (1 to 64)"},
        {{"-j", "-2"}, CommandAction::UsageError, ReportMode::Plain, "invalid number of jobs: '-2' (1 to 64)"},
        {{"--jobs="}, CommandAction::UsageError, ReportMode::Plain, "invalid number of jobs: '' (1 to 64)"},
        {{"-j", "99999999999"},
         CommandAction::UsageError,
         ReportMode::Plain,
         "invalid number of jobs: '99999999999' (1 to 64)"},
        // 2^32 + 8: a count that wrapped around at 32 bits would take it for 8.
        {{"-j", "4294967304"},
         CommandAction::UsageError,
         ReportMode::Plain,
         "invalid number of jobs: '4294967304' (1 to 64)"},
    };
    for (const Case& c : cases) ExpectParsed(c, SlashSwitches::No);
    // The switch form needs the colon: "/J:4" is a count of 4, while "/J4" is refused as a whole.
    // An empty or zero count gives the same message as with -j.
    const Case switches[] = {
        {{"/J:4"}, CommandAction::Run, ReportMode::Plain, nullptr, false, 4},
        {{"/j:16", "/n"}, CommandAction::Run, ReportMode::DryRun, nullptr, false, 16},
        {{"/J:"}, CommandAction::UsageError, ReportMode::Plain, "invalid number of jobs: '' (1 to 64)"},
        {{"/J:0"}, CommandAction::UsageError, ReportMode::Plain, "invalid number of jobs: '0' (1 to 64)"},
        {{"/J4"}, CommandAction::UsageError, ReportMode::Plain, "unrecognized option '/J4'"},
    };
    for (const Case& c : switches) ExpectParsed(c, SlashSwitches::Yes);
}

// getopt_long reorders nothing and starts afresh on every command line,
// also after one that ended inside a group of short options.
TEST(CommandLine, ArgumentsKeepTheirOrderAndEachParseStartsAfresh) {
    // "in" stands before the options because a getopt that permutes its arguments would move it
    // behind them. "-hn" settles on help at "h" and leaves "n" unread, which a parser with state
    // of its own could pick up the next time.
    std::vector<const char*> arguments = {"kelvorin", "in", "-hn", "-v", "--", "x"};
    // Holds the pointers, not copies of the texts, so the comparisons below notice two entries
    // that changed places.
    const std::vector<const char*> before = arguments;
    EXPECT_EQ(ui::ParseCommandLine(static_cast<int>(arguments.size()), arguments.data(), SlashSwitches::No).action,
              CommandAction::Help);
    EXPECT_EQ(arguments, before);
    // A leftover "n" from "-hn" would make this a dry run, and a leftover position would skip
    // "-v"; Verbose and "in" rule out both.
    CommandLine again = Parse({"-v", "in"});
    EXPECT_EQ(again.action, CommandAction::Run);
    EXPECT_EQ(again.mode, ReportMode::Verbose);
    EXPECT_STREQ(again.directory, "in");
    CommandLine more = Parse({"in", "--", "x"});
    EXPECT_EQ(more.action, CommandAction::Run);
    // The operands are counted although no room for a list was passed: "in" and the "x" after
    // "--".
    EXPECT_EQ(more.directoryCount, 2);
    EXPECT_EQ(arguments, before);
}

// Windows takes its switches in either case beside the options; every
// other argument that starts with "/" is refused there. Elsewhere "/"
// starts a path.
TEST(CommandLine, WindowsSwitchesInEitherCaseWhereTheHostTakesThem) {
    // Case doesn't matter after "/", but it does after "-": "/V" is verbose, "-V" the version.
    // Switches don't group, so "/nv" is refused, and so is a lone "/". Only a leading "/" makes a
    // switch: "C:/packets" and "\\packets" are directories, and after "--" even "/n" is one.
    const Case cases[] = {
        {{"/?"}, CommandAction::Help, ReportMode::Plain, nullptr},
        {{"/h"}, CommandAction::Help, ReportMode::Plain, nullptr},
        {{"/H"}, CommandAction::Help, ReportMode::Plain, nullptr},
        {{"-n", "dir", "/?"}, CommandAction::Help, ReportMode::DryRun, "dir"},
        {{"/n"}, CommandAction::Run, ReportMode::DryRun, nullptr},
        {{"/N"}, CommandAction::Run, ReportMode::DryRun, nullptr},
        {{"/v"}, CommandAction::Run, ReportMode::Verbose, nullptr},
        {{"/V"}, CommandAction::Run, ReportMode::Verbose, nullptr},
        {{"/q"}, CommandAction::Run, ReportMode::Plain, nullptr, true},
        {{"/Q"}, CommandAction::Run, ReportMode::Plain, nullptr, true},
        {{"dir", "/V", "/N", "-q"}, CommandAction::Run, ReportMode::DryRun, "dir", true},
        {{"C:/packets", "/q"}, CommandAction::Run, ReportMode::Plain, "C:/packets", true},
        {{".\\packets"}, CommandAction::Run, ReportMode::Plain, ".\\packets"},
        {{"\\packets"}, CommandAction::Run, ReportMode::Plain, "\\packets"},
        {{"--", "/n"}, CommandAction::Run, ReportMode::Plain, "/n"},
        {{"/packets"}, CommandAction::UsageError, ReportMode::Plain, "unrecognized option '/packets'"},
        {{"/x"}, CommandAction::UsageError, ReportMode::Plain, "unrecognized option '/x'"},
        {{"/nv"}, CommandAction::UsageError, ReportMode::Plain, "unrecognized option '/nv'"},
        {{"/?x"}, CommandAction::UsageError, ReportMode::Plain, "unrecognized option '/?x'"},
        {{"/"}, CommandAction::UsageError, ReportMode::Plain, "unrecognized option '/'"},
    };
    for (const Case& c : cases) ExpectParsed(c, SlashSwitches::Yes);
    // The same kind of argument without the slash switches: "/?" and "/n" no longer ask for help
    // or a dry run but name the directory.
    for (const char* path : {"/?", "/n", "/Q", "/packets"}) {
        CommandLine got = Parse({path});
        EXPECT_EQ(got.action, CommandAction::Run) << path;
        EXPECT_STREQ(got.directory, path);
    }
}

// The Windows usage lists the switches first, and says how to name a
// directory that starts with "/".
TEST(CommandLine, WindowsUsageShowsTheSwitchesFirst) {
    std::string windows = ui::UsageText(SlashSwitches::Yes);
    // The newline and two blanks in front tie each entry to the start of a line, so a mention
    // elsewhere in the text doesn't count. The version has no switch beside it, since "/V" means
    // verbose.
    for (const char* option : {"\n  /N, -n, --dry-run ", "\n  /V, -v, --verbose ", "\n  /Q, -q, --quiet ",
                               "\n  /J:N, -j, --jobs=N ", "\n  /?, -h, --help ", "\n  -V, --version "})
        EXPECT_NE(windows.find(option), std::string::npos) << option;
    EXPECT_NE(windows.find("(C:/PACKETS)"), std::string::npos);
    // This holds for the whole text: a "/" anywhere in it, even in a path or between two words,
    // fails the test.
    EXPECT_EQ(std::string(ui::UsageText(SlashSwitches::No)).find('/'), std::string::npos);
}

TEST(CommandLine, UsageNamesEveryOptionAndVersionTheBuildsVersion) {
    std::string usage = ui::UsageText(SlashSwitches::No);
    // rfind with position 0 can match only at the very start, so this tests how the text begins.
    EXPECT_EQ(usage.rfind("Usage: kelvorin [OPTION]... [DIRECTORY]...\n", 0), 0u) << usage;
    for (const char* option : {"-n, --dry-run", "-v, --verbose", "-q, --quiet", "-j, --jobs=N", "--color[=WHEN]",
                               "-h, --help", "-V, --version"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    std::string version = ui::VersionText();
    // Compares the first line alone. KELVORIN_VERSION must be a string literal, as it is joined to
    // the one before it.
    EXPECT_EQ(version.substr(0, version.find('\n')), "kelvorin " KELVORIN_VERSION);
    for (const std::string& text : {usage, std::string(ui::UsageText(SlashSwitches::Yes))})
        for (size_t start = 0, end; start < text.size(); start = end + 1) {
            // Measures each line without its newline; 79 characters are the most allowed. The
            // texts must end with a newline: start then reaches the size of the text and the loop
            // ends.
            end = text.find('\n', start);
            EXPECT_LE(end - start, 79u) << text.substr(start, end - start);
        }
    EXPECT_NE(version.find("MIT License"), std::string::npos);
}

// Formats a stamp from plain numbers. The packing functions take hour, minute, second and month,
// day, year, so the year moves from first to last place here. The seconds are 0, as the line shows
// none.
std::string StampLine(const char* name, int year, int month, int day, int hour, int minute) {
    char line[ui::kLineCapacity];
    uint16_t length = ui::FormatStampLine(
        line, name, static_cast<uint16_t>(strlen(name)),
        PackDosTime(static_cast<int16_t>(hour), static_cast<int16_t>(minute), 0),
        PackDosDate(static_cast<int16_t>(month), static_cast<int16_t>(day), static_cast<uint16_t>(year)));
    // The length comes from the formatter, so the string doesn't depend on a terminator in the
    // buffer.
    return std::string(line, length);
}

// Formats the line of a file that was not stamped. With Refusal::None the DOS status gives the
// reason; the two refusals about years show the year. A call leaves at 0 what its reason doesn't
// use.
std::string KeptLine(const char* name, Refusal why, uint16_t status = 0, int16_t year = 0) {
    char line[ui::kLineCapacity];
    return std::string(line, ui::FormatKeptLine(line, name, static_cast<uint16_t>(strlen(name)), why, status, year));
}

// The names start in one column, so that a line splits at two blanks.
TEST(ReportLines, StampAndKeptLinesLineTheNamesUp) {
    // The date, a blank, the time and two blanks take 10 + 1 + 5 + 2 = 18 characters, so the name
    // starts at index 18. "kept" is followed by 14 blanks to reach the same place.
    EXPECT_EQ(StampLine("NEWS.PKT", 2026, 12, 23, 3, 9), "2026-12-23 03:09  NEWS.PKT");
    EXPECT_EQ(StampLine("12345678.PKT", 1980, 1, 1, 0, 0), "1980-01-01 00:00  12345678.PKT");
    EXPECT_EQ(StampLine("a", 2107, 12, 31, 23, 59), "2107-12-31 23:59  a");
    EXPECT_EQ(KeptLine("LOCKED.PKT", Refusal::ReadOnly), "kept              LOCKED.PKT  (read-only)");
    EXPECT_EQ(KeptLine("PIPE.PKT", Refusal::NotARegularFile), "kept              PIPE.PKT  (not a regular file)");
    EXPECT_EQ(KeptLine("GONE.PKT", Refusal::None, 2), "kept              GONE.PKT  (DOS error 2: file not found)");
    EXPECT_EQ(KeptLine("X.PKT", Refusal::None, 21), "kept              X.PKT  (DOS error 21: drive not ready)");
    EXPECT_EQ(KeptLine("X.PKT", Refusal::None, 25), "kept              X.PKT  (DOS error 25: critical error)");
    // A code without a text of its own is shown as the bare number, with no colon after it.
    EXPECT_EQ(KeptLine("X.PKT", Refusal::None, 99), "kept              X.PKT  (DOS error 99)");
    EXPECT_EQ(KeptLine("OLD.PKT", Refusal::YearOutsideStamp, 0, 1979),
              "kept              OLD.PKT  (year 1979 is outside 1980-2107, the years a stamp holds)");
    EXPECT_EQ(KeptLine("NEW.PKT", Refusal::YearPastFileSystem, 0, 2040),
              "kept              NEW.PKT  (year 2040 is past what this file system stores)");
    EXPECT_EQ(KeptLine("X.PKT", Refusal::NotTheOwner), "kept              X.PKT  (not the owner)");
    // Compares the columns directly, so that a change to one of the two formats alone is noticed.
    EXPECT_EQ(StampLine("NEWS.PKT", 2026, 1, 2, 3, 4).find("NEWS.PKT"),
              KeptLine("NEWS.PKT", Refusal::ReadOnly).find("NEWS.PKT"));
}

// A packet name as text, in UTF-8 (Linux) and in an OEM code page
// (Windows): control characters and, in UTF-8, bytes that are no UTF-8 as
// \xHH, a backslash doubled, the rest as it is.
TEST(ReportLines, PacketNamesAreShownAsText) {
    struct Shown {
        const char* name;
        const char* utf8;
        const char* oem;
    };
    // "\x32" is the digit 2: written plainly after "\x9b" it would be read as part of that escape.
    // The row of bounds shows where the C1 controls end in UTF-8: c2 80 and c2 9f are escaped, c2
    // a0 is kept. In the OEM form bytes from 80h up pass as they are, so there the malformed
    // sequences stay unchanged.
    const Shown cases[] = {
        {"NEWS.PKT", "NEWS.PKT", "NEWS.PKT"},
        {"A\x1b[2J", "A\\x1b[2J", "A\\x1b[2J"},                                                    // C0
        {"\x7f.PKT", "\\x7f.PKT", "\\x7f.PKT"},                                                    // DEL
        {"A\xc2\x9b\x32J", "A\\xc2\\x9b2J", "A\xc2\x9b\x32J"},                                     // C1 in UTF-8
        {"\xc2\x80\xc2\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9f\xc2\xa0", "\xc2\x80\xc2\x9f\xc2\xa0"},  // its bounds
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},                           // UTF-8 as it is
        {"\xe2\x82\xac\xf0\x9f\x98\x80", "\xe2\x82\xac\xf0\x9f\x98\x80", "\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"B\xff.P", "B\\xff.P", "B\xff.P"},                                // no UTF-8
        {"\xe2\x82.P", "\\xe2\\x82.P", "\xe2\x82.P"},                      // cut short
        {"\xc0\xaf", "\\xc0\\xaf", "\xc0\xaf"},                            // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\xed\xa0\x80"},               // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\xf4\x90\x80\x80"},  // past U+10FFFF
        {"\xc3", "\\xc3", "\xc3"},                                         // at the end
        {"A\\B", "A\\\\B", "A\\\\B"},                                      // a backslash
    };
    for (const Shown& c : cases) {
        SCOPED_TRACE(c.utf8);
        // A byte becomes at most four characters, as in \x7f, and an 8.3 name has at most 12 bytes
        // with its dot, so 48 characters are enough. A longer name in the table would need a
        // larger buffer.
        char shown[4 * 12];
        uint16_t length = static_cast<uint16_t>(strlen(c.name));
        EXPECT_EQ(std::string(shown, ui::ShowNameAsText(c.name, length, shown, ui::NameBytes::Utf8)), c.utf8);
        EXPECT_EQ(std::string(shown, ui::ShowNameAsText(c.name, length, shown, ui::NameBytes::Oem)), c.oem);
    }
}

// The longest shown name and the longest reason fit a line and a message
// whole.
TEST(ReportLines, TheLongestShownNameFitsWithTheLongestReason) {
    // Eleven control characters of four characters each and the dot, which is shown as it is, make
    // 45 characters.
    const char name[] = "\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f.\x7f\x7f\x7f";
    std::string line = KeptLine(name, Refusal::NoTrustedProc);
    // The end of the reason is what a line cut short would lose first, so its last three
    // characters stand for the whole.
    EXPECT_EQ(line.substr(line.size() - 3), "fs)") << line;
    EXPECT_NE(line.find("\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f.\\x7f\\x7f\\x7f  ("), std::string::npos) << line;
}

TEST(ReportLines, DryRunSummaryCountsInWords) {
    // Each call formats into a buffer of its own and returns a copy by the reported length.
    auto summary = [](uint16_t stamped, uint16_t kept) {
        char line[ui::kLineCapacity];
        return std::string(line, ui::FormatDryRunSummary(line, stamped, kept));
    };
    // Only a count of exactly 1 takes the singular; 0 is plural like 2. The number of kept files
    // has no noun and so no second form. The last row uses 32767, the greatest int16_t, for both
    // counts, to show that five digits in each place still fit the line.
    EXPECT_EQ(summary(0, 0), "Dry run: nothing changed; 0 packet files would be stamped, 0 kept.");
    EXPECT_EQ(summary(1, 1), "Dry run: nothing changed; 1 packet file would be stamped, 1 kept.");
    EXPECT_EQ(summary(2, 0), "Dry run: nothing changed; 2 packet files would be stamped, 0 kept.");
    EXPECT_EQ(summary(32767, 32767), "Dry run: nothing changed; 32767 packet files would be stamped, 32767 kept.");
}

}  // namespace
