// The member list with its own form, FRI_UP, driven by keys as a user would.

#include <utility>

#include "data/globals.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/term/keys.hpp"
#include "tests/browse/list_fixture.hpp"

namespace browse_test {
namespace {

using Rows = std::vector<std::string>;

bool form_shown(const term::Frame& frame) {
    return term::render_text(frame).find("Пользов. имя") != std::string::npos;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using ListWithItsForm = ListTest;

TEST_F(ListWithItsForm, AnEmptyFileTakesItsFirstMemberThroughTheForm) {
    std::vector<int> member = text_keys("anna") + std::vector<int>{key::ENTER} +
                              text_keys("Anna Petrova") + std::vector<int>{key::ENTER} +
                              text_keys("Lesnaya 5") + std::vector<int>{key::ENTER} +
                              text_keys("123456") + std::vector<int>{key::ENTER};
    auto views = run({member, {key::ESC}});
    EXPECT_TRUE(form_shown(frames[0])) << "the form opens before the list takes a key";
    EXPECT_FALSE(form_shown(frames[1]));
    EXPECT_EQ(views[1].rows, (Rows{"ANNA 123456", "", ""}));
    EXPECT_EQ(views[1].bar, 1);
    EXPECT_FALSE(views.back().list_open);
}

TEST_F(ListWithItsForm, AnEmptyFileWhoseFormIsLeftClosesTheList) {
    ACTION = action::kDone;
    auto views = run({{key::ESC}});
    EXPECT_TRUE(form_shown(frames[0]));
    EXPECT_FALSE(views.back().list_open);
    EXPECT_FALSE(form_shown(frames.back()));
    EXPECT_EQ(ACTION, action::kDone);
}

// The form's top-left corner (0-based screen row, column): the first "╔"
// below the list's own top row; {-1, -1} when none.
std::pair<int, int> form_corner(const term::Frame& frame) {
    for (int r = 11; r < term::kRows; ++r)
        for (int c = 0; c < term::kCols; ++c)
            if (cells(frame, r, c, 1) == "╔") return {r, c};
    return {-1, -1};
}

// The form opens under the bar's row, shifted up to fit the screen, wherever
// on the page it is opened from.
TEST_F(ListWithItsForm, OpensTheFormUnderTheBarsRow) {
    run({{key::ESC}});
    const std::pair<int, int> under_the_bar = form_corner(frames[0]);
    ASSERT_EQ(under_the_bar, (std::pair<int, int>{16, 22})) << "the empty list's form";
    TearDown();
    SetUp();
    add_all({"A", "B", "C", "D"});
    struct Case {
        const char* what;
        std::vector<int> keys;  // the last opens the form
    };
    for (const Case& c : {Case{"insert", {key::INS}}, Case{"change", {key::ENTER}},
                          Case{"delete", {key::DOWN, key::DEL}},
                          Case{"change after moving", {key::DOWN, key::DOWN, key::ENTER}},
                          Case{"insert after locating", {'b', key::INS}}}) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<int>> batches;
        for (int k : c.keys) batches.push_back({k});
        batches.push_back({key::CTRL_ESC});
        batches.push_back({key::ESC});
        run(batches);
        EXPECT_EQ(form_corner(frames[c.keys.size()]), under_the_bar);
    }
}

TEST_F(ListWithItsForm, DeletesTheMemberUnderTheBarOnConfirmation) {
    add_all({"A", "B", "C", "D"});
    auto views = run({{key::DOWN}, {key::DEL, key::ENTER}, {key::ESC}});
    EXPECT_EQ(views[2].rows, (Rows{"A 1001", "C 1001", "D 1001"}));
    EXPECT_EQ(views[2].bar, 2);
}

}  // namespace
}  // namespace browse_test
