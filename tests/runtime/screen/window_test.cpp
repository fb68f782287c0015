// Windows: what they cover comes back, where floating ones go, the colours
// forced by SET_COLOURS, and what a small window looks like.

#include "screen_fixture.hpp"

namespace {

using namespace screen_test;
using screen::Area;
using screen::EntryField;
using screen::Screen;
using screen::ScreenDef;
using screen::StopField;
using screen::Text;

// The one field sits at row 1, column 1 of the window, so FIELD_ROW(1) and FIELD_COL(1) tell where
// on the screen the window's top left corner landed.
ScreenDef window(int rows, int cols, std::optional<screen::Position> at, std::uint8_t colour) {
    return {rows, cols, at, colour, {}, {}, {}, {StopField{1, 1}}};
}

// The outer window covers rows 2 to 7 and so hides the text in row 3. The inner one lies wholly
// inside it, and closing must peel them off in reverse order, which the nested scopes ensure:
// first the outer window's colour returns, then the whole first frame, cursor included.
TEST_F(ScreenTest, ClosingAWindowGivesBackWhatItCovered) {
    screen::SHOW_VALUE(3, 3, "under the window");
    screen::PLACE_CURSOR(10, 10);
    const term::Frame before = session.frame();
    {
        Screen outer(window(6, 30, screen::Position{2, 2}, 0x1B));
        screen::PLACE_CURSOR();
        {
            Screen inner(window(3, 10, screen::Position{4, 4}, 0x4F));
            EXPECT_EQ(attr(4, 4), 0x4F);
        }
        EXPECT_EQ(attr(4, 4), 0x1B);
        EXPECT_FALSE(session.frame().cursor_visible);
    }
    EXPECT_EQ(session.frame(), before);
    screen::flush();
    EXPECT_EQ(terminal.frame(), before);  // and that is what the terminal is sent
}

// The window starts in the row below the area and is centred on its columns: 10 columns under an
// area of 20 that starts at column 10 begin at 10 + (20 - 10) / 2 = 15. It is then moved to fit 25
// rows and 80 columns: 9 rows from row 25 move up to 17, and 30 columns from column 60 move left
// to 51. A start left of the screen, 1 + (2 - 30) / 2 = -13, becomes column 1.
TEST_F(ScreenTest, FloatingWindowsGoBelowTheLastAreaCentredAndShiftedToFit) {
    struct Case {
        const char* name;
        int row, col, rows, cols;  // the area blanked last; 0 rows: the whole screen
        int win_rows, win_cols;
        int top, left;
    } cases[] = {
        {"AfterAFullBlank", 0, 0, 0, 0, 20, 50, 2, 16},
        {"BelowAnArea", 5, 10, 1, 20, 4, 10, 6, 15},
        {"ShiftedUpAtTheBottom", 24, 10, 1, 37, 9, 37, 17, 10},
        {"ShiftedLeftAtTheRight", 3, 70, 1, 10, 3, 30, 4, 51},
        {"NeverLeftOfColumnOne", 3, 1, 1, 2, 3, 30, 4, 1},
    };
    for (const auto& c : cases) {
        if (c.rows == 0)
            screen::BLANK_AREA();
        else
            screen::BLANK_AREA(c.row, c.col, c.rows, c.cols);
        // Opened after the blanking, as the place is worked out from the area blanked last. The
        // window closes at the end of each round, before the next area is set.
        Screen s(window(c.win_rows, c.win_cols, std::nullopt, 0x1B));
        EXPECT_EQ(s.FIELD_ROW(1), c.top) << c.name;
        EXPECT_EQ(s.FIELD_COL(1), c.left) << c.name;
    }
}

// The bar lies at screen row 21 + 3 - 1 = 23 and column 10 + 2 - 1 = 11. Nine rows below it would
// run from 24 to 32, so the form moves up to 17 and ends in row 25. It is as wide as the bar, 37,
// and starts in the same column.
TEST_F(ScreenTest, AFormOpenedUnderAListBarNearTheBottomIsShiftedUp) {
    std::uint8_t sel = 1;
    ScreenDef list{4,
                   40,
                   screen::Position{21, 10},
                   0x1B,
                   {},
                   {},
                   {},
                   {screen::ListBarField{3, 2, 37, 1, sel, {}}}};
    Screen s(list);
    screen::SHOW_VALUE(23, 12, "member");
    keys({key::ENTER});
    s.ACCEPT();
    Screen form(window(9, 37, std::nullopt, 0x1B));
    EXPECT_EQ(form.FIELD_ROW(1), 17);
    EXPECT_EQ(form.FIELD_COL(1), 11);
}

TEST_F(ScreenTest, ForcedColourReplacesAskedColoursAndHighlightsInItsReverse) {
    char name[8];
    set(name, "ab");
    ScreenDef def{5,
                  20,
                  screen::Position{2, 2},
                  0x1B,
                  {},
                  {Area{2, 2, 1, 5, 0x1C}, Text{3, 2, "text", 0x1F}},
                  {},
                  {EntryField{4, 2, screen::Picture::string(8), name, {}, 0x1A, 0x1E, {}}}};
    // Foreground 7 on background 0 is attribute 0x07, the background being the high digit. Its
    // reverse is 0x70.
    screen::SET_COLOURS(7, 0);
    std::vector<std::uint8_t> edit;
    // Frame cells count from 0, so (4, 2) is screen row 5, column 3: the first character of the
    // entry field, placed at (4, 2) in a window that starts at (2, 2).
    terminal.on_read([&](const term::Frame& f) { edit.push_back(f.at(4, 2).attr); });
    {
        Screen s(def);
        for (auto [row, col] : {std::pair{2, 2}, {3, 3}, {4, 3}, {5, 3}})
            EXPECT_EQ(attr(row, col), 0x07);
        keys({key::ENTER});
        s.ACCEPT();
        EXPECT_EQ(edit, std::vector<std::uint8_t>{0x70});
        screen::BLANK_AREA(2, 2, 1, 3);
        EXPECT_EQ(attr(2, 2), 0x07);
    }
    // Without arguments the forcing ends. The same definition then shows its own colours, so
    // forcing must not have written into it.
    screen::SET_COLOURS();
    Screen s(def);
    EXPECT_EQ(attr(2, 2), 0x1B);
    EXPECT_EQ(attr(3, 3), 0x1C);
    EXPECT_EQ(attr(4, 3), 0x1F);
    EXPECT_EQ(attr(5, 3), 0x1A);
    // No longer forced: blanking keeps the window's colours.
    screen::BLANK_AREA(4, 3, 1, 4);
    EXPECT_EQ(chars(4, 3, 4), "    ");
    EXPECT_EQ(attr(4, 3), 0x1F);
}

TEST_F(ScreenTest, ForcedHighlightsOfMenusAndListBarsAreTheReverseOfTheForcedColour) {
    char text[6];
    set(text, "");
    std::uint8_t sel = 1;
    ScreenDef def{6,
                  20,
                  screen::Position{2, 2},
                  0x1B,
                  {},
                  {},
                  {},
                  {screen::MenuField{text, {screen::MenuItem{2, 2, "Item", 0x1E, 0x21}}},
                   screen::ListBarField{4, 2, 6, 1, sel, {}}}};
    screen::SET_COLOURS(0, 7);  // black on light grey
    Screen s(def);
    screen::SHOW_VALUE(5, 3, "row");
    std::vector<std::uint8_t> seen;
    terminal.on_read([&](const term::Frame& f) {
        seen.push_back(f.at(2, 2).attr);
        seen.push_back(f.at(4, 2).attr);
    });
    keys({key::ENTER, key::ENTER});
    s.ACCEPT();
    s.ACCEPT();
    // Two colours for each read, the menu item's and then the bar's. At the first read only the
    // item is highlighted, in 0x07 against the forced 0x70. At the second the bar is highlighted
    // too, and the item keeps its highlight after its field was accepted.
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{0x07, 0x70, 0x07, 0x07}));
}

TEST_F(ScreenTest, ASmallWindowAsItIsSeen) {
    std::vector<screen::Element> elements = screen::double_frame(6, 24, 0x1F);
    auto box = screen::single_box(3, 3, 3, 20, {9, 15}, 0x1F);
    elements.insert(elements.end(), box.begin(), box.end());
    elements.push_back(Text{2, 8, "Окно"_cp, std::nullopt});
    elements.push_back(Text{4, 5, "INS"_cp, 0x1D});
    ScreenDef def{6, 24, screen::Position{1, 3}, 0x1B, {}, elements, {}, {}};
    Screen s(def);
    // Rows are rendered without their trailing blanks, so the first empty row below the window
    // makes the double newline that ends the part compared.
    EXPECT_EQ(text().substr(0, text().find("\n\n")),
              "  ╔══════════════════════╗\n"
              "  ║      Окно            ║\n"
              "  ║ ┌─────┬─────┬──────┐ ║\n"
              "  ║ │ INS │     │      │ ║\n"
              "  ║ └─────┴─────┴──────┘ ║\n"
              "  ╚══════════════════════╝");
    // Row 3 and column 2 count from 0: this is the window's fourth row from its left edge. Frame
    // and box lines have 0x1F, the blanks between them the window's 0x1B, and the three letters
    // 0x1D.
    EXPECT_EQ(term::render_attrs(session.frame(), 3, 2, 8), "1F 1B 1F 1B 1D 1D 1D 1B");
}

TEST_F(ScreenTest, ScrollingMovesTheCharactersOfARectangle) {
    screen::SHOW_VALUE(2, 2, "aaa");
    screen::SHOW_VALUE(3, 2, "bbb");
    screen::SHOW_VALUE(4, 2, "ccc");
    // A positive count moves the rows up and blanks the bottom one. The rectangle is two columns
    // wide, so the third letter of each row stays where it was.
    screen::SCROLL_AREA(2, 2, 3, 2, 1);
    EXPECT_EQ(chars(2, 2, 3) + chars(3, 2, 3) + chars(4, 2, 3),
              "bba"
              "ccb"
              "  c");
    // A negative count moves the rows down and blanks the top one, here over all three columns.
    screen::SCROLL_AREA(2, 2, 3, 3, -1);
    EXPECT_EQ(chars(2, 2, 3) + chars(3, 2, 3) + chars(4, 2, 3),
              "   "
              "bba"
              "ccb");
}

}  // namespace
