// loandex-admin's command line as a keeper meets it: its version, help by
// "help COMMAND" exactly as by "COMMAND --help", clean help texts, and a
// mistyped command answered with the nearest one, nothing made.

#include <gtest/gtest.h>

#include <filesystem>

#include "admin/command_names.hpp"
#include "tests/admin/run_admin.hpp"
#include "tests/support/scratch_dir.hpp"

namespace admin_test {
namespace {

namespace fs = std::filesystem;

// "help" is in the list too, so "help help" has to match "help --help"; a command left out here is
// not tried by the loops below.
const std::vector<std::string> kCommands = {"check",   "backup", "restore", "export", "import",
                                            "overdue", "rekey",  "find",    "help"};

TEST(CommandLine, VersionIsTheProjects) {
    const Outcome run = run_admin({"--version"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "loandex-admin " LOANDEX_VERSION "\n");
}

TEST(CommandLine, HelpOfACommandIsWhatItsHelpOptionPrints) {
    const Outcome tool = run_admin({"--help"});
    EXPECT_EQ(tool.code, 0);
    const Outcome help = run_admin({"help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out, tool.out);
    for (const std::string& command : kCommands) {
        SCOPED_TRACE(command);
        // The line end and blanks around the name keep a mention in a running sentence from
        // counting as an entry of the list.
        EXPECT_NE(tool.out.find("\n  " + command + " "), std::string::npos) << "not listed";
        const Outcome asked = run_admin({"help", command});
        const Outcome option = run_admin({command, "--help"});
        EXPECT_EQ(asked.code, 0);
        EXPECT_EQ(option.code, 0);
        EXPECT_EQ(asked.out, option.out);
        EXPECT_NE(asked.out.find("Usage: loandex-admin " + command), std::string::npos)
            << asked.out;
    }
}

TEST(CommandLine, HelpTextsNameTheToolAndHoldNoParserLeftovers) {
    std::vector<std::string> texts{run_admin({"--help"}).out};
    for (const std::string& command : kCommands)
        texts.push_back(run_admin({command, "--help"}).out);
    for (const std::string& text : texts) {
        EXPECT_EQ(text.find(LOANDEX_ADMIN), std::string::npos) << "the path:\n" << text;
        for (const char* leftover : {"(1x)", "(2x)", "DIR TEXT", "COMMAND TEXT", "--output TEXT",
                                     ":INT", "SUBCOMMAND", "REQUIRED"})
            EXPECT_EQ(text.find(leftover), std::string::npos) << leftover << " in:\n" << text;
        std::size_t start = 0;
        // Each step measures one line up to its line end, in bytes: with start 0 and the line end
        // at 79 the line is 79 long and passes, at 80 it fails.
        for (std::size_t end = text.find('\n'); end != std::string::npos;
             start = end + 1, end = text.find('\n', start))
            EXPECT_LE(end - start, 79u) << text.substr(start, end - start);
    }
}

// The wrong word is found before arguments, behind options and after "help": in "--wait 5 overdeu"
// the 5 is the option's value, so "overdeu" is the command judged.
TEST(CommandLine, AMistypedCommandNamesTheNearestAndMakesNothing) {
    const struct {
        std::vector<std::string> args;
        const char* nearest;
    } cases[] = {
        {{"chek"}, "check"},
        {{"bakcup", "/srv/club", "/backup/x"}, "backup"},
        {{"--wait", "5", "overdeu"}, "overdue"},
        {{"exprot", "loans"}, "export"},
        {{"help", "rekye"}, "rekey"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " ... " + c.nearest);
        // The run starts in an empty directory of its own, so a file made under a relative path
        // would be seen by the last check.
        test_support::ScratchDir cwd("admin-cli");
        const Outcome run = run_admin(c.args, {}, cwd.path().string());
        EXPECT_EQ(run.code, 64);
        EXPECT_NE(run.err.find("the nearest is \"" + std::string(c.nearest) + "\""),
                  std::string::npos)
            << run.err;
        EXPECT_TRUE(fs::is_empty(cwd.path()));
    }
}

TEST(CommandLine, NoCommandIsToldWithTheCommands) {
    // The 5 belongs to --wait in both spellings and must not pass for a command.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--wait", "5"}, {"--wait=5"}}) {
        const Outcome run = run_admin(args);
        EXPECT_EQ(run.code, 64);
        // Only the start of the list is compared, so commands may be added after "check" without
        // changing this.
        EXPECT_TRUE(run.err.starts_with("loandex-admin: a command is required (commands: check, "))
            << run.err;
    }
}

TEST(CommandLine, NearestNameCountsSwapsAsOneEditAndTakesTheFirstOnATie) {
    const struct {
        const char* typed;
        const char* nearest;
    } cases[] = {{"chekc", "check"},   {"restor", "restore"}, {"ckeck", "check"},
                 {"EXPORT", "export"}, {"ovrdue", "overdue"}, {"x", "check"}};
    // The order settles ties. "x" is five edits from "check" (one letter replaced, four added) and
    // five from "export" (five added around the x), and "check" stands first. "EXPORT" finds
    // "export" only if case is ignored: taken exactly, it would be six edits from both, and
    // "check" would win again.
    const std::vector<std::string> names = {"check", "backup", "export", "restore", "overdue"};
    for (const auto& c : cases)
        EXPECT_EQ(admin::nearest_name(c.typed, names), c.nearest) << c.typed;
}

}  // namespace
}  // namespace admin_test
