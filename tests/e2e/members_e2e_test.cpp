// The first run's story, as a person at a terminal sees it: an empty
// directory, a name that is no member, the empty member list's form, the new
// member chosen from the list, the main menu.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/pty_harness.hpp"
#include "tests/support/scratch_dir.hpp"

namespace e2e {
namespace {

// Screen positions: the main menu's window at row 2, column 16 (its name
// field at row 9, column 42, its first item at row 12, column 32); the member
// list's rows from row 18, the name at column 24, the phone at column 48.
constexpr int kNameRow = 9, kNameCol = 42;
constexpr int kFirstItemRow = 12, kFirstItemCol = 32;
constexpr int kListRow = 18, kListNameCol = 24, kListPhoneCol = 48;

TEST(Members, TheFirstRunAddsTheFirstMemberAndReachesTheMenu) {
    test_support::ScratchDir dir("members-e2e");
    Options o;
    o.cwd = dir.path().string();
    PtyProgram p(loandex_binary(), o);
    ASSERT_TRUE(p.wait_for_text("Меня зовут"));

    p.send_text("ivan");
    p.send_key("Enter");
    // No member has the name: the member list opens, and being empty it
    // opens the member form at once.
    ASSERT_TRUE(p.wait_for_text("Члены клуба проката"));
    ASSERT_TRUE(p.wait_for_text("Пользов. имя"));

    p.send_text("ivan");
    p.send_key("Enter");
    p.send_text("Ivan Petrov");
    p.send_key("Enter");
    p.send_text("Lenina 1");
    p.send_key("Enter");
    p.send_text("123456");
    p.send_key("Enter");
    ASSERT_TRUE(p.wait_for(
        [](const PtyProgram& s) {
            // The bar (the reverse of the first row's yellow on blue) is
            // drawn after the rows: wait for it too.
            return !s.contains("Пользов. имя") &&
                   s.text(kListRow, kListNameCol, 10) == "IVAN      " &&
                   s.cell(kListRow, kListNameCol).attr() == 0xE1;
        },
        "the new member in the list under the bar"));
    EXPECT_EQ(p.text(kListRow, kListPhoneCol, 11), "123456     ");

    // Enter chooses the member: the list closes, the name field shows the
    // member's user name and the menu takes the keys.
    p.send_key("Enter");
    ASSERT_TRUE(p.wait_for(
        [](const PtyProgram& s) {
            return !s.contains("Члены клуба проката") &&
                   s.text(kNameRow, kNameCol, 10) == "IVAN      " &&
                   s.cell(kFirstItemRow, kFirstItemCol).attr() == 0x21;
        },
        "the menu with the chosen member's name"));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir.path()) / "LX_CUST.DAT"));

    p.send_key("F10");
    EXPECT_EQ(p.wait_exit(), 0) << p.dump();
}

}  // namespace
}  // namespace e2e
