// The program's command line: help and version printed without the terminal
// taken or a file made, DIR as the data files' directory, and every argument
// it cannot take refused before anything else happens.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.hpp"
#include "tests/support/scratch_dir.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

struct Refused {
    const char* what;
    std::vector<std::string> args;  // "@file" and "@missing" name paths in the scratch dir
    int code;
    const char* said;
    bool usage;  // the usage follows
};

class CommandLineTest : public ::testing::TestWithParam<Refused> {
protected:
    test_support::ScratchDir scratch_{"command-line"};
    const fs::path& dir_ = scratch_.path();
};

// Each ends before the terminal is taken (no control sequence reaches it) and
// leaves the directory it was started in as it was.
TEST_P(CommandLineTest, AnswersOrRefusesWithoutTakingTheTerminal) {
    const Refused& c = GetParam();
    std::ofstream(dir_ / "file") << "not a directory";
    Options o;
    o.cwd = dir_.string();
    for (std::string arg : c.args)
        o.args.push_back(arg.starts_with('@') ? (dir_ / arg.substr(1)).string() : arg);
    PtyProgram p(loandex_binary(), o);
    EXPECT_EQ(p.wait_exit(), c.code) << p.dump();
    const std::string& out = p.output();
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    EXPECT_EQ(out.find("Usage: loandex [DIR]") != std::string::npos, c.usage) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "the terminal was taken:\n" << out;
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"file"});
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTest,
    ::testing::Values(
        Refused{"help", {"--help"}, 0, "LOANDEX_OWNER", true},
        Refused{"help_short", {"-h"}, 0, "Exit codes:", true},
        Refused{"help_after_a_directory", {"@missing", "--help"}, 0, "64     a command line", true},
        Refused{"version", {"--version"}, 0, "loandex " LOANDEX_VERSION "\r\n", false},
        Refused{"unknown_option", {"--verbose"}, 64, "loandex: unknown option '--verbose'", true},
        Refused{"two_directories", {"@", "@"}, 64, "one directory at most", true},
        Refused{"missing_directory", {"@missing"}, 1, "missing: no such directory", false},
        Refused{"not_a_directory", {"@file"}, 1, "file: not a directory", false},
        Refused{"dash_dash_then_a_missing_name", {"--", "-x"}, 1, "-x: no such directory", false}),
    [](const ::testing::TestParamInfo<Refused>& line) { return std::string(line.param.what); });

TEST(CommandLine, DirIsWhereTheDataFilesAreMade) {
    test_support::ScratchDir started_in{"command-line-cwd"}, club{"command-line-club"};
    Options o;
    o.cwd = started_in.path().string();
    o.args = {club.path().string()};
    PtyProgram p(loandex_binary(), o);
    ASSERT_TRUE(p.wait_for_text("Меня зовут"));
    p.send_key("F10");
    EXPECT_EQ(p.wait_exit(), 0) << p.dump();
    for (const char* name : {"LX_CUST.DAT", "LX_CUST.K01", "LX_DATA.DAT", "LX_DATA.K01",
                             "LX_DATA.K02", "LX_CUST.JNL", "LX_DATA.JNL"})
        EXPECT_TRUE(fs::exists(club.path() / name)) << name;
    EXPECT_TRUE(names_in(started_in.path()).empty());
}

}  // namespace
}  // namespace e2e
