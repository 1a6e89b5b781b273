// The command line of the Linux and Windows hosts, and the lines of the
// report modes.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dosfile/platform/ui/commandline.h"
#include "dosfile/platform/ui/report.h"
#include "dosfile/stamp.h"

namespace {

using ui::CommandAction;
using ui::CommandLine;
using ui::Refusal;
using ui::ReportMode;
using ui::SlashHelp;

CommandLine Parse(std::vector<const char*> arguments, SlashHelp slashHelp = SlashHelp::No) {
    arguments.insert(arguments.begin(), "kelvorin");
    return ui::ParseCommandLine(static_cast<int>(arguments.size()), arguments.data(), slashHelp);
}

TEST(CommandLine, OptionsOperandsAndErrors) {
    struct Case {
        std::vector<const char*> arguments;
        CommandAction action;
        ReportMode mode;
        const char* directory;  // or the problem of a usage error
    };
    const Case cases[] = {
        {{}, CommandAction::Run, ReportMode::Quiet, nullptr},
        {{"-n"}, CommandAction::Run, ReportMode::DryRun, nullptr},
        {{"--dry-run"}, CommandAction::Run, ReportMode::DryRun, nullptr},
        {{"-v"}, CommandAction::Run, ReportMode::Verbose, nullptr},
        {{"--verbose"}, CommandAction::Run, ReportMode::Verbose, nullptr},
        // A dry run lists every file anyway; -v adds nothing to it.
        {{"-nv"}, CommandAction::Run, ReportMode::DryRun, nullptr},
        {{"-vn"}, CommandAction::Run, ReportMode::DryRun, nullptr},
        {{"--verbose", "--dry-run"}, CommandAction::Run, ReportMode::DryRun, nullptr},
        {{"in"}, CommandAction::Run, ReportMode::Quiet, "in"},
        {{"in", "-n"}, CommandAction::Run, ReportMode::DryRun, "in"},
        {{"-", "-v"}, CommandAction::Run, ReportMode::Verbose, "-"},
        {{"--", "-n"}, CommandAction::Run, ReportMode::Quiet, "-n"},
        {{"-v", "--", "--help"}, CommandAction::Run, ReportMode::Verbose, "--help"},
        {{"/?"}, CommandAction::Run, ReportMode::Quiet, "/?"},  // a path, where "/" separates
        {{"-h"}, CommandAction::Help, ReportMode::Quiet, nullptr},
        {{"--help"}, CommandAction::Help, ReportMode::Quiet, nullptr},
        {{"-nh"}, CommandAction::Help, ReportMode::DryRun, nullptr},
        {{"a", "b", "--help"}, CommandAction::Help, ReportMode::Quiet, "a"},
        {{"--help", "-x"}, CommandAction::Help, ReportMode::Quiet, nullptr},
        {{"-V"}, CommandAction::Version, ReportMode::Quiet, nullptr},
        {{"--version", "--help"}, CommandAction::Version, ReportMode::Quiet, nullptr},
        {{"-x"}, CommandAction::UsageError, ReportMode::Quiet, "invalid option -- 'x'"},
        {{"-nxh"}, CommandAction::UsageError, ReportMode::DryRun, "invalid option -- 'x'"},
        {{"-x", "--help"}, CommandAction::UsageError, ReportMode::Quiet, "invalid option -- 'x'"},
        {{"--dry"}, CommandAction::UsageError, ReportMode::Quiet, "unrecognized option '--dry'"},
        {{"--dry-run=yes"}, CommandAction::UsageError, ReportMode::Quiet, "unrecognized option '--dry-run=yes'"},
        {{"---"}, CommandAction::UsageError, ReportMode::Quiet, "unrecognized option '---'"},
        {{"a", "b"}, CommandAction::UsageError, ReportMode::Quiet, "extra operand 'b'"},
        {{"a", "b", "c"}, CommandAction::UsageError, ReportMode::Quiet, "extra operand 'b'"},
        {{"--", "a", "-n"}, CommandAction::UsageError, ReportMode::Quiet, "extra operand '-n'"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const char* argument : c.arguments) line += std::string(" ") + argument;
        SCOPED_TRACE("kelvorin" + line);
        CommandLine got = Parse(c.arguments);
        EXPECT_EQ(got.action, c.action);
        EXPECT_EQ(got.mode, c.mode);
        if (c.action == CommandAction::UsageError)
            EXPECT_STREQ(got.problem, c.directory);
        else if (c.directory == nullptr)
            EXPECT_EQ(got.directory, nullptr);
        else
            EXPECT_STREQ(got.directory, c.directory);
    }
}

TEST(CommandLine, SlashQuestionMarkAsksForHelpWhereTheHostSaysSo) {
    EXPECT_EQ(Parse({"/?"}, SlashHelp::Yes).action, CommandAction::Help);
    EXPECT_EQ(Parse({"-n", "dir", "/?"}, SlashHelp::Yes).action, CommandAction::Help);
    EXPECT_EQ(Parse({"--", "/?"}, SlashHelp::Yes).action, CommandAction::Run);
    EXPECT_EQ(Parse({"/?x"}, SlashHelp::Yes).action, CommandAction::Run);
    EXPECT_NE(std::string(ui::UsageText(SlashHelp::Yes)).find("\n  /?"), std::string::npos);
    EXPECT_EQ(std::string(ui::UsageText(SlashHelp::No)).find("/?"), std::string::npos);
}

TEST(CommandLine, UsageNamesEveryOptionAndVersionTheBuildsVersion) {
    std::string usage = ui::UsageText(SlashHelp::No);
    EXPECT_EQ(usage.rfind("Usage: kelvorin [OPTION]... [DIRECTORY]\n", 0), 0u) << usage;
    for (const char* option : {"-n, --dry-run", "-v, --verbose", "-h, --help", "-V, --version"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    std::string version = ui::VersionText();
    EXPECT_EQ(version.substr(0, version.find('\n')), "kelvorin " KELVORIN_VERSION);
    EXPECT_NE(version.find("MIT License"), std::string::npos);
}

std::string StampLine(const char* name, int year, int month, int day, int hour, int minute) {
    char line[ui::kLineCapacity];
    uint16_t length = ui::FormatStampLine(
        line, name, static_cast<uint16_t>(strlen(name)),
        PackDosTime(static_cast<int16_t>(hour), static_cast<int16_t>(minute), 0),
        PackDosDate(static_cast<int16_t>(month), static_cast<int16_t>(day), static_cast<uint16_t>(year)));
    return std::string(line, length);
}

std::string KeptLine(const char* name, Refusal why, uint16_t status = 0, int16_t year = 0) {
    char line[ui::kLineCapacity];
    return std::string(line, ui::FormatKeptLine(line, name, static_cast<uint16_t>(strlen(name)), why, status, year));
}

// The names start in one column, so that a line splits at two blanks.
TEST(ReportLines, StampAndKeptLinesLineTheNamesUp) {
    EXPECT_EQ(StampLine("NEWS.PKT", 2026, 12, 23, 3, 9), "2026-12-23 03:09  NEWS.PKT");
    EXPECT_EQ(StampLine("12345678.PKT", 1980, 1, 1, 0, 0), "1980-01-01 00:00  12345678.PKT");
    EXPECT_EQ(StampLine("a", 2107, 12, 31, 23, 59), "2107-12-31 23:59  a");
    EXPECT_EQ(KeptLine("LOCKED.PKT", Refusal::ReadOnly), "kept              LOCKED.PKT  (read-only)");
    EXPECT_EQ(KeptLine("PIPE.PKT", Refusal::NotARegularFile), "kept              PIPE.PKT  (not a regular file)");
    EXPECT_EQ(KeptLine("GONE.PKT", Refusal::None, 2), "kept              GONE.PKT  (DOS error 2: file not found)");
    EXPECT_EQ(KeptLine("X.PKT", Refusal::None, 21), "kept              X.PKT  (DOS error 21: drive not ready)");
    EXPECT_EQ(KeptLine("X.PKT", Refusal::None, 25), "kept              X.PKT  (DOS error 25: critical error)");
    EXPECT_EQ(KeptLine("X.PKT", Refusal::None, 99), "kept              X.PKT  (DOS error 99)");
    EXPECT_EQ(KeptLine("OLD.PKT", Refusal::YearOutsideStamp, 0, 1979),
              "kept              OLD.PKT  (year 1979 is outside 1980-2107, the years a stamp holds)");
    EXPECT_EQ(KeptLine("NEW.PKT", Refusal::YearPastFileSystem, 0, 2040),
              "kept              NEW.PKT  (year 2040 is past what this file system stores)");
    EXPECT_EQ(KeptLine("X.PKT", Refusal::NotTheOwner), "kept              X.PKT  (not the owner)");
    EXPECT_EQ(StampLine("NEWS.PKT", 2026, 1, 2, 3, 4).find("NEWS.PKT"),
              KeptLine("NEWS.PKT", Refusal::ReadOnly).find("NEWS.PKT"));
}

}  // namespace
