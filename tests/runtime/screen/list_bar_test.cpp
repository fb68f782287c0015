/*
 * Checks how a list bar moves over its rows, which keys complete or leave it, and how it is drawn.
 * The key table runs on one window with two stop fields before the bar: the test tells the screen
 * how many rows the list holds, goes to the bar, queues the keys and calls ACCEPT, then compares
 * the bound row variable and the field that was accepted. Two further tests cover held rows that
 * differ from what the screen shows, and the bar's colours together with the window that opens
 * below it.
 */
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
    int held;     // the list's rows: 1..held hold one (SET_BAR_ROWS), the rest are blank
    int sel_row;  // the bar's variable before
    std::vector<int> keys;
    int row;  // the variable after
    int accepted, last_key, beeps;
};

// Printed as its keys (its name is the test's).
void PrintTo(const BarCase& c, std::ostream* out) {
    *out << "keys";
    for (int k : c.keys) *out << ' ' << key::name(k);
}

class ListBarKeys : public ScreenTest, public ::testing::WithParamInterface<BarCase> {};

// A window at row 3, column 5 with [stop, stop, list bar]; the bar's rows
// start at screen row 5, columns 7-16.
ScreenDef bar_screen(int rows, std::uint8_t& sel) {
    // The definition stays bound to the caller's `sel`, through which ACCEPT reads the starting
    // row and stores the final one, so `sel` must outlive the Screen built from it.
    return {rows + 4,
            20,
            screen::Position{3, 5},
            0x1B,
            {},
            {},
            {},
            {StopField{1, 1}, StopField{1, 1}, ListBarField{3, 3, 10, rows, sel, {}}}};
}

TEST_P(ListBarKeys, MoveCompleteOrLeave) {
    const BarCase& c = GetParam();
    std::uint8_t sel = static_cast<std::uint8_t>(c.sel_row);
    Screen s(bar_screen(c.rows, sel));
    // Row r of the bar is screen row 4 + r, and column 12 lies inside the bar's columns 7-16. The
    // text is only for show, as SET_BAR_ROWS decides which rows can be chosen.
    for (int r = 1; r <= c.held; ++r) screen::SHOW_VALUE(4 + r, 12, "row" + std::to_string(r));
    s.SET_BAR_ROWS(3, c.held);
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
// Field numbers as ACCEPTED_FIELD gives them: the bar itself when a key completes it, the stop
// field before it when Esc or Shift-Tab leaves it.
constexpr int kBar = 3, kBack = 2;

// Down on the bar's bottom row completes when that row is held, which lets a caller scroll the
// list. With blank rows below, it runs past them to the top instead: of 5 rows with 3 held, Down
// from 3 gives 1. Leaving stores nothing: in ShiftTabOnRowOneLeaves the first key moves from 2 to
// 1, the second leaves, and the variable is still 2. With no held row ACCEPT returns at once with
// key 0 and the variable untouched.
INSTANTIATE_TEST_SUITE_P(
    Keys, ListBarKeys,
    ::testing::Values(
        BarCase{"DownDownEnter", 3, 3, 1, K{key::DOWN, key::DOWN, key::ENTER}, 3, kBar, key::ENTER,
                0},
        BarCase{"DownOnBottomCompletes", 3, 3, 3, K{key::DOWN}, 3, kBar, key::DOWN, 0},
        BarCase{"UpOnTopCompletes", 3, 3, 2, K{key::UP, key::UP}, 1, kBar, key::UP, 0},
        BarCase{"TabRightAsDown", 3, 3, 1, K{key::TAB, key::RIGHT, key::TAB}, 3, kBar, key::TAB, 0},
        BarCase{"StartBeyondTheRowsIsRowOne", 3, 3, 9, K{'a'}, 1, kBar, 'a', 0},
        BarCase{"StartOnABlankRowFindsTheFirstFromTheTop", 3, 2, 3, K{key::ENTER}, 1, kBar,
                key::ENTER, 0},
        BarCase{"DownIntoBlankRowsStartsAgainAtTheTop", 3, 2, 2, K{key::DOWN, key::PGDN}, 1, kBar,
                key::PGDN, 0},
        BarCase{"EscLeavesWithTheRowUnchanged", 3, 3, 2, K{key::DOWN, key::ESC}, 2, kBack, key::ESC,
                0},
        BarCase{"ShiftTabOnRowOneLeaves", 3, 3, 2, K{key::SHIFT_TAB, key::SHIFT_TAB}, 2, kBack,
                key::SHIFT_TAB, 0},
        BarCase{"UnusedKeysBeep", 3, 3, 1, K{key::F5, key::F1, key::INS}, 1, kBar, key::INS, 2},
        BarCase{"CompletingKeys", 3, 3, 2, K{key::BACKSPACE}, 2, kBar, key::BACKSPACE, 0},
        BarCase{"DelCompletes", 3, 3, 2, K{key::DEL}, 2, kBar, key::DEL, 0},
        BarCase{"CtrlPgUpCompletes", 3, 3, 2, K{key::CTRL_PGUP}, 2, kBar, key::CTRL_PGUP, 0},
        BarCase{"CtrlPgDnCompletes", 3, 3, 2, K{key::CTRL_PGDN}, 2, kBar, key::CTRL_PGDN, 0},
        BarCase{"FiveRowsDownToTheLastHeld", 5, 3, 1, K{key::DOWN, key::DOWN, key::ENTER}, 3, kBar,
                key::ENTER, 0},
        BarCase{"FiveRowsStartOnABlankRowFindsTheFirst", 5, 3, 4, K{key::ENTER}, 1, kBar,
                key::ENTER, 0},
        BarCase{"FiveRowsEndGoesToTheLastHeld", 5, 3, 1, K{key::END, key::ENTER}, 3, kBar,
                key::ENTER, 0},
        BarCase{"FiveRowsHome", 5, 3, 3, K{key::HOME, key::ENTER}, 1, kBar, key::ENTER, 0},
        BarCase{"FiveRowsDownFromTheLastHeldRunsOverTheBlankRowsToTheTop", 5, 3, 3,
                K{key::DOWN, key::ENTER}, 1, kBar, key::ENTER, 0},
        BarCase{"FiveRowsRightFromTheLastHeldRunsOverTheBlankRowsToTheTop", 5, 2, 2,
                K{key::RIGHT, key::ENTER}, 1, kBar, key::ENTER, 0},
        BarCase{"AllBlankCompletesWithoutAKey", 5, 0, 4, K{}, 4, kBar, 0, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// The rows the list holds decide, whatever the screen shows under the bar: a
// row left standing beyond them is passed over, a held row that shows only
// blanks is not.
TEST_F(ScreenTest, TheBarGoesByTheRowsTheListHoldsNotByTheScreen) {
    std::uint8_t sel = 1;
    Screen s(bar_screen(3, sel));
    screen::SHOW_VALUE(5, 12, "row1");
    screen::SHOW_VALUE(7, 12, "row3");
    s.SET_BAR_ROWS(3, 2);
    s.GO_TO_FIELD(3);
    // The first Down goes to the held but blank row 2, the second passes over row 3 and returns to
    // 1. A bar that went by the screen would have gone to row 3 first.
    keys({key::DOWN, key::DOWN, key::ENTER});
    s.ACCEPT();
    EXPECT_EQ(sel, 1) << "row 3 shows text but the list holds two rows";
    s.SET_BAR_ROWS(3, 3);
    s.GO_TO_FIELD(3);
    keys({key::DOWN, key::ENTER});
    s.ACCEPT();
    EXPECT_EQ(sel, 2) << "row 2 shows blanks but the list holds it";
}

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
        // SHOW_ROW draws the current value of `name` into the given row, so the one variable
        // serves all three rows and has to be set before each call.
        s.SHOW_ROW(1, r);
    }
    EXPECT_EQ(chars(4, 8, 6), "n1    ");
    EXPECT_EQ(chars(6, 8, 6), "n3    ");
    EXPECT_EQ(s.FIELD_ROW(1), 4);
    EXPECT_EQ(s.FIELD_COL(1), 7);
    EXPECT_EQ(s.FIELD_HEIGHT(1), 1);
    term::Frame seen;
    // The frame is copied while the bar waits for its key, since the bar is taken down again
    // before ACCEPT returns.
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
    // The bar ended on screen row 5, so the window starts on row 6. Its 6 columns centred on the
    // bar's 10 leave 2 on either side, and 7 + 2 is 9.
    EXPECT_EQ(p.FIELD_ROW(1), 6);
    EXPECT_EQ(p.FIELD_COL(1), 9);
}

}  // namespace
