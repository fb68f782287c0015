#include "screen_fixture.hpp"

namespace {

using namespace screen_test;
using screen::ListBarField;
using screen::Screen;
using screen::ScreenDef;
using screen::StopField;

struct BarCase {
    const char* name;
    int rows;
    std::string filled;  // one letter per row: 'x' a row with text, '.' a blank row
    int sel_row;         // the bar's variable before
    std::vector<int> keys;
    int row;  // the variable after
    int accepted, last_key, beeps;
};

class ListBarKeys : public ScreenTest, public ::testing::WithParamInterface<BarCase> {};

// A window at row 3, column 5 with [stop, stop, list bar]; the bar's rows
// start at screen row 5, columns 7-16.
TEST_P(ListBarKeys, MoveCompleteOrLeave) {
    const BarCase& c = GetParam();
    std::uint8_t sel = static_cast<std::uint8_t>(c.sel_row);
    ScreenDef def{c.rows + 4,
                  20,
                  screen::Position{3, 5},
                  0x1B,
                  {},
                  {},
                  {},
                  {StopField{1, 1}, StopField{1, 1}, ListBarField{3, 3, 10, c.rows, sel, {}}}};
    Screen s(def);
    for (int r = 0; r < c.rows; ++r)
        if (c.filled[static_cast<std::size_t>(r)] == 'x')
            screen::SHOW_VALUE(5 + r, 12, "row" + std::to_string(r + 1));
    s.GO_TO_FIELD(3);
    keys(c.keys);
    s.ACCEPT();
    EXPECT_EQ(sel, c.row);
    EXPECT_EQ(s.ACCEPTED_FIELD(), c.accepted);
    EXPECT_EQ(s.LAST_KEY(), c.last_key);
    EXPECT_EQ(terminal.beeps(), c.beeps);
    EXPECT_EQ(terminal.keys_left(), 0u);
    for (int r = 0; r < c.rows; ++r) EXPECT_EQ(attr(5 + r, 7), 0x1B) << "bar left drawn";
}

using K = std::vector<int>;
constexpr int kBar = 3, kBack = 2;

INSTANTIATE_TEST_SUITE_P(
    Keys, ListBarKeys,
    ::testing::Values(
        BarCase{"DownDownEnter", 3, "xxx", 1, K{key::DOWN, key::DOWN, key::ENTER}, 3, kBar,
                key::ENTER, 0},
        BarCase{"DownOnBottomCompletes", 3, "xxx", 3, K{key::DOWN}, 3, kBar, key::DOWN, 0},
        BarCase{"UpOnTopCompletes", 3, "xxx", 2, K{key::UP, key::UP}, 1, kBar, key::UP, 0},
        BarCase{"TabRightAsDown", 3, "xxx", 1, K{key::TAB, key::RIGHT, key::TAB}, 3, kBar, key::TAB,
                0},
        BarCase{"StartBeyondTheRowsIsRowOne", 3, "xxx", 9, K{'a'}, 1, kBar, 'a', 0},
        BarCase{"StartOnABlankRowFindsTheFirstFromTheTop", 3, "xx.", 3, K{key::ENTER}, 1, kBar,
                key::ENTER, 0},
        BarCase{"DownIntoBlankRowsStartsAgainAtTheTop", 3, "xx.", 2, K{key::DOWN, key::PGDN}, 1,
                kBar, key::PGDN, 0},
        BarCase{"EscLeavesWithTheRowUnchanged", 3, "xxx", 2, K{key::DOWN, key::ESC}, 2, kBack,
                key::ESC, 0},
        BarCase{"ShiftTabOnRowOneLeaves", 3, "xxx", 2, K{key::SHIFT_TAB, key::SHIFT_TAB}, 2, kBack,
                key::SHIFT_TAB, 0},
        BarCase{"UnusedKeysBeep", 3, "xxx", 1, K{key::F5, key::F1, key::INS}, 1, kBar, key::INS, 2},
        BarCase{"CompletingKeys", 3, "xxx", 2, K{key::BACKSPACE}, 2, kBar, key::BACKSPACE, 0},
        BarCase{"DelCompletes", 3, "xxx", 2, K{key::DEL}, 2, kBar, key::DEL, 0},
        BarCase{"CtrlPgUpCompletes", 3, "xxx", 2, K{key::CTRL_PGUP}, 2, kBar, key::CTRL_PGUP, 0},
        BarCase{"CtrlPgDnCompletes", 3, "xxx", 2, K{key::CTRL_PGDN}, 2, kBar, key::CTRL_PGDN, 0},
        BarCase{"FiveRowsSkipBlankRows", 5, "x.xx.", 1, K{key::DOWN, key::DOWN, key::ENTER}, 4,
                kBar, key::ENTER, 0},
        BarCase{"FiveRowsUpSkipsBlankRows", 5, "x.xx.", 3, K{key::UP, key::ENTER}, 1, kBar,
                key::ENTER, 0},
        BarCase{"FiveRowsEndAndHome", 5, ".xxx.", 2, K{key::END, key::ENTER}, 4, kBar, key::ENTER,
                0},
        BarCase{"FiveRowsHomePassesBlankRows", 5, ".xxx.", 4, K{key::HOME, key::ENTER}, 2, kBar,
                key::ENTER, 0},
        BarCase{"FiveRowsDownFromTheLastStartsAgainAtTheTop", 5, ".xxx.", 4,
                K{key::DOWN, key::ENTER}, 2, kBar, key::ENTER, 0},
        BarCase{"AllBlankCompletesWithoutAKey", 5, ".....", 4, K{}, 4, kBar, 0, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ScreenTest, TheBarIsTheReverseOfTheCellsUnderItAndTheLastAreaWritten) {
    std::uint8_t sel = 2;
    char name[6];
    set(name, "");
    screen::ListColumn column{4, screen::Picture::string(6), name, std::nullopt};
    ScreenDef def{6,
                  20,
                  screen::Position{3, 5},
                  0x1B,
                  {},
                  {},
                  {},
                  {ListBarField{2, 3, 10, 3, sel, {column}}}};
    Screen s(def);
    for (int r = 1; r <= 3; ++r) {
        set(name, "n" + std::to_string(r));
        s.SHOW_ROW(1, r);
    }
    EXPECT_EQ(chars(4, 8, 6), "n1    ");
    EXPECT_EQ(chars(6, 8, 6), "n3    ");
    EXPECT_EQ(s.FIELD_ROW(1), 4);
    EXPECT_EQ(s.FIELD_COL(1), 7);
    EXPECT_EQ(s.FIELD_HEIGHT(1), 1);
    term::Frame seen;
    terminal.on_read([&](const term::Frame& f) { seen = f; });
    keys({key::ENTER});
    s.ACCEPT();
    EXPECT_EQ(seen.at(4, 6).attr, 0xB1);  // row 2 of the bar, reversed
    EXPECT_EQ(seen.at(4, 15).attr, 0xB1);
    EXPECT_EQ(seen.at(4, 16).attr, 0x1B);
    EXPECT_EQ(seen.at(3, 6).attr, 0x1B);
    // A floating window opens one row below the bar, centred on it.
    ScreenDef popup{3, 6, std::nullopt, 0x70, {}, {}, {}, {screen::StopField{1, 1}}};
    Screen p(popup);
    EXPECT_EQ(p.FIELD_ROW(1), 6);
    EXPECT_EQ(p.FIELD_COL(1), 9);
}

}  // namespace
