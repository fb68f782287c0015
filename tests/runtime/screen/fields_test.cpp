// Field values and positions outside ACCEPT: displays, SHOW_FIELDS,
// STORE_FIELDS, the cursor and the key waiting.

#include "runtime/screen/dates.hpp"
#include "screen_fixture.hpp"

namespace {

using namespace screen_test;
using screen::Display;
using screen::EntryField;
using screen::EntryOptions;
using screen::Picture;
using screen::Screen;
using screen::ScreenDef;

// Displays are numbered from 0, fields from 1. Reading a display gives the value as its picture
// shows it, so toolong in five cells comes back as toolo.
TEST_F(ScreenTest, DisplaysShowTheirValueAndReadItBackThroughThePicture) {
    ScreenDef def{6,
                  40,
                  screen::Position{2, 5},
                  0x1B,
                  {},
                  {screen::Area{2, 1, 1, 40, 0x1C}},
                  {Display{2, 10, Picture::date(), 0x1F}, Display{3, 4, Picture::string(5), {}},
                   Display{2, 30, Picture::string(6), {}}},
                  {}};
    Screen s(def);
    // Window row 2 and column 5 plus display row 2 and column 10, less one each, give 3 and 14.
    EXPECT_EQ(s.DISPLAY_ROW(0), 3);
    EXPECT_EQ(s.DISPLAY_COL(0), 14);
    s.SET_DISPLAY(0, std::int64_t{72687});
    EXPECT_EQ(chars(3, 14, 8), " 1-01-00");
    EXPECT_EQ(attr(3, 14), 0x1F);
    EXPECT_EQ(s.DISPLAY_NUMBER(0), 72687);
    // The picture shows two year digits, so the number read back is right only if the century is
    // restored.
    s.SET_DISPLAY(0, std::int64_t{screen::today()});
    EXPECT_EQ(s.DISPLAY_NUMBER(0), screen::today());
    s.SET_DISPLAY(1, "toolong");
    EXPECT_EQ(s.DISPLAY_TEXT(1), "toolo");
    EXPECT_EQ(attr(4, 8), 0x1B);  // no colour: the cells' own
    // A display with a string picture can still be read as a number, leading blank included.
    s.SET_DISPLAY(2, " 42");
    EXPECT_EQ(s.DISPLAY_NUMBER(2), 42);
    // This display has no colour of its own and keeps the 0x1C of the area laid over window row 2.
    EXPECT_EQ(attr(3, 34), 0x1C);
    s.SET_DISPLAY(1, "");
    EXPECT_EQ(chars(4, 8, 5), "     ");
}

// SHOW_FIELDS brings variables to the screen and STORE_FIELDS takes the screen back to the
// variables; a field number limits either to that field.
TEST_F(ScreenTest, ShowAndStoreFieldsAllOrOne) {
    char a[6], b[6];
    std::int32_t day = 62755;
    set(a, "one");
    set(b, "two");
    EntryOptions left{false, false, true, false, false};
    ScreenDef def{6,
                  40,
                  screen::Position{2, 5},
                  0x1B,
                  {},
                  {},
                  {},
                  {EntryField{2, 2, Picture::string(6), a, left, 0x1A, {}, {}},
                   EntryField{3, 2, Picture::string(6), b, {}, 0x1A, {}, {}},
                   EntryField{4, 2, Picture::date(), day, {}, 0x1A, {}, {}}}};
    Screen s(def);
    EXPECT_EQ(chars(5, 6, 8), "22-10-72");
    set(a, "uno");
    set(b, "dos");
    // Field 1 still shows one although its variable already holds uno.
    s.SHOW_FIELDS(2);
    EXPECT_EQ(chars(3, 6, 6) + chars(4, 6, 6), "one   dos   ");
    s.SHOW_FIELDS();
    EXPECT_EQ(chars(3, 6, 6), "uno   ");

    // Edit the shown texts, leaving ACCEPT by an armed key: nothing stored yet.
    s.ARM_KEY(key::CTRL_ENTER);
    // The blank goes in before uno and shifts it right by one until storing left-justifies it.
    keys({' ', key::CTRL_ENTER});
    s.ACCEPT();
    s.GO_TO_FIELD(2);
    keys({'x', key::CTRL_ENTER});
    s.ACCEPT();
    s.GO_TO_FIELD(3);
    // Typed over 22-10-72, the four digits make 31-02-72.
    keys({'3', '1', '0', '2', key::CTRL_ENTER});
    s.ACCEPT();
    EXPECT_EQ(str(a) + str(b), "uno   dos   ");
    s.STORE_FIELDS(1);
    EXPECT_EQ(str(a) + str(b), "uno   dos   ");  // left-justified on storing
    EXPECT_EQ(chars(3, 6, 6), "uno   ");
    // The unreadable date in field 3 does not keep field 2 from being stored.
    s.STORE_FIELDS();
    EXPECT_EQ(str(b), "xdos  ");
    EXPECT_EQ(day, 62755);  // 31-02-72 cannot be read: left as it was
    EXPECT_EQ(chars(5, 6, 8), "31-02-72");
}

TEST_F(ScreenTest, CursorAndTheKeyWaiting) {
    screen::PLACE_CURSOR(25, 1);
    EXPECT_TRUE(session.frame().cursor_visible);
    // Row 25, column 1 on screen is 24, 0 in a frame.
    EXPECT_EQ(session.frame().cursor_row, 24);
    EXPECT_EQ(session.frame().cursor_col, 0);
    screen::PLACE_CURSOR();
    EXPECT_FALSE(session.frame().cursor_visible);
    EXPECT_EQ(screen::PEEK_KEY(), 0);
    keys({'s', key::ENTER});
    // Peeking leaves the key queued, so a second call gives the same one.
    EXPECT_EQ(screen::PEEK_KEY(), 's');
    EXPECT_EQ(screen::PEEK_KEY(), 's');
    EXPECT_EQ(terminal.keys_left(), 2u);
}

}  // namespace
