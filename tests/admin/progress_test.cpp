// The progress bar on a terminal (the real tool in a pseudo-terminal, read
// back through a terminal emulator): taken off its line before any other
// line is printed, so no report or summary stands after it.

#include <gtest/gtest.h>

#include <fstream>

#include "tests/admin/club_sets.hpp"
#include "tests/e2e/pty_harness.hpp"
#include "tests/support/scratch_dir.hpp"

namespace admin_test {
namespace {

TEST(ProgressBar, NoLineIsPrintedAfterIt) {
    test_support::ScratchDir dir("admin-progress");
    {
        std::ofstream csv(dir.path() / "in.csv");
        csv << "user_name,full_name,address,phone\n";
        for (int i = 0; i < 400; ++i) csv << "U" << i << ",Name " << i << ",,\n";
        csv << "U7,Again,,\n";  // refused at the end, while the bar stands at 100%
    }
    e2e::Options o;
    o.cwd = dir.path().string();
    o.args = {"import", ".", "members", "in.csv"};
    e2e::PtyProgram p(LOANDEX_ADMIN, o);
    EXPECT_EQ(p.wait_exit(), 2) << p.dump();
    ASSERT_NE(p.output().find("100%"), std::string::npos) << "no bar drawn:\n" << p.dump();
    EXPECT_EQ(p.row_text(1), "in.csv:402: refused: user name U7 is taken") << p.dump();
    EXPECT_EQ(p.row_text(2), "added 400, refused 1") << p.dump();
    EXPECT_EQ(p.row_text(3), "") << p.dump();
}

}  // namespace
}  // namespace admin_test
