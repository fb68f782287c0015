// What the terminal is sent: one frame per key however many services the
// key's handling calls, a frame on flush(), and the last screen when the
// session ends.

#include "screen_fixture.hpp"

namespace {

using namespace screen_test;
using screen::EntryField;
using screen::ListBarField;
using screen::ListColumn;
using screen::Picture;
using screen::Screen;
using screen::ScreenDef;
using screen::StopField;

class FramesTest : public ScreenTest {
protected:
    // Counts the frames presented, and keeps the screen shown, whenever a
    // key is asked for.
    void count_frames() {
        terminal.on_read([this](const term::Frame& f) {
            marks_.push_back(terminal.presents());
            seen.push_back(term::render_text(f));
        });
    }
    // frames[i]: the frames the terminal was sent for key i, up to the key
    // before the one last asked for.
    std::vector<int> frames_per_key() const {
        std::vector<int> out;
        for (std::size_t i = 1; i < marks_.size(); ++i) out.push_back(marks_[i] - marks_[i - 1]);
        return out;
    }

    std::vector<std::string> seen;  // seen[i]: the screen when key i was asked for

private:
    std::vector<int> marks_;
};

// A list as the lists run one: a bar over three rows, Down on the bottom row
// scrolls one row in, PgDn blanks the rows and draws a page, a character
// goes to a locator display and the cursor behind it.
TEST_F(FramesTest, EachKeyOfAListIsOneFrame) {
    std::uint8_t sel = 1;
    char name[6];
    set(name, "");
    ScreenDef def{7,
                  30,
                  screen::Position{3, 5},
                  0x1B,
                  {},
                  {},
                  {screen::Display{2, 3, Picture::string(6), 0x1F}},
                  {StopField{1, 1}, StopField{1, 1},
                   ListBarField{4, 3, 20, 3, sel, {ListColumn{4, Picture::string(6), name, {}}}}}};
    Screen s(def);
    const int top = s.FIELD_ROW(3), left = s.FIELD_COL(3);
    int first = 1;
    auto show_row = [&](int row, int member) {
        set(name, "m" + std::to_string(member));
        s.SHOW_ROW(3, row);
    };
    auto show_page = [&] {
        screen::BLANK_AREA(top, left, 3, 20);
        for (int r = 1; r <= 3; ++r) show_row(r, first + r - 1);
    };
    show_page();
    count_frames();
    keys({key::DOWN, key::DOWN, key::DOWN, key::PGDN, 'x', key::DOWN, key::CTRL_ESC});
    for (;;) {
        s.ARM_KEY();
        s.ARM_KEY(key::CTRL_ESC);
        s.GO_TO_FIELD(3);
        s.ACCEPT();
        int k = s.LAST_KEY();
        if (k == key::CTRL_ESC) break;
        if (k == key::DOWN) {
            screen::SCROLL_AREA(top, left, 3, 20, 1);
            show_row(3, ++first + 2);
        } else if (k == key::PGDN) {
            first += 3;
            show_page();
        } else {
            s.SET_DISPLAY(0, std::string(1, static_cast<char>(k)));
            screen::PLACE_CURSOR(s.DISPLAY_ROW(0), s.DISPLAY_COL(0) + 1);
        }
    }
    // The two bar moves, the scroll, PgDn, the locator, a second scroll.
    EXPECT_EQ(frames_per_key(), (std::vector<int>{1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(chars(top, left + 1, 3), "m6 ") << "the last frame is the page after the keys";
    EXPECT_EQ(chars(top + 2, left + 1, 3), "m8 ");
}

// Typing, moving and Backspace in an entry; F1 opens the help window in a
// frame of its own and Esc closes it in another.
TEST_F(FramesTest, EachKeyOfAnEntryAndOfHelpIsOneFrame) {
    char text[8];
    set(text, "");
    ScreenDef def{5,
                  30,
                  screen::Position{3, 3},
                  0x1B,
                  "TOPIC",
                  {},
                  {},
                  {EntryField{2, 2, Picture::string(8), text, {}, 0x1A, {}, {}}}};
    Screen s(def);
    count_frames();
    keys({'a', 'b', key::LEFT, key::BACKSPACE, key::F1, key::ESC, 'c', key::ENTER});
    s.ACCEPT();
    EXPECT_EQ(frames_per_key(), (std::vector<int>{1, 1, 1, 1, 1, 1, 1}));
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_NE(seen[5].find("No help is available"), std::string::npos) << seen[5];
    EXPECT_EQ(seen[6], seen[4]) << "Esc gives back the screen under the help window";
    EXPECT_EQ(str(text), "cb      ");
}

TEST(Frames, FlushShowsTheScreenNowAndTheSessionEndsOnItsLastScreen) {
    term::Headless terminal;
    {
        screen::Session session(terminal);
        screen::SHOW_VALUE(25, 1, "notice");
        screen::PLACE_CURSOR(25, 7);
        EXPECT_EQ(terminal.presents(), 0) << "the services only draw";
        screen::flush();
        EXPECT_EQ(terminal.presents(), 1);
        EXPECT_EQ(term::render_row(terminal.frame(), 24).substr(0, 6), "notice");
        EXPECT_TRUE(terminal.frame().cursor_visible);
        screen::flush();
        EXPECT_EQ(terminal.presents(), 1) << "nothing new: nothing sent";
        screen::BLANK_AREA(25, 1, 1, 80);
        screen::PLACE_CURSOR();
    }
    EXPECT_EQ(terminal.presents(), 2);
    EXPECT_EQ(term::render_row(terminal.frame(), 24), std::string(80, ' '));
    EXPECT_FALSE(terminal.frame().cursor_visible);
}

}  // namespace
