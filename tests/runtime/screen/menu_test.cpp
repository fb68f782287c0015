/*
 * Checks how a menu picks its starting item, moves its highlight and stores the chosen text. The
 * key table goes to a menu placed behind a stop field, runs ACCEPT on the queued keys and compares
 * the accepted field, the item number and the variable; a last test samples the item colours at
 * each key.
 */
#include "screen_fixture.hpp"

namespace {

using namespace screen_test;
using screen::MenuField;
using screen::MenuItem;
using screen::Screen;
using screen::ScreenDef;
using screen::StopField;

// When the menu is left without a choice, `chosen` is 0, `accepted` is 1 for the stop field before
// it, and `after` equals `before`.
struct MenuCase {
    const char* name;
    const char* before;  // the menu's variable
    std::vector<int> keys;
    int accepted, chosen, last_key, beeps;
    const char* after;  // the variable, without its trailing blanks
};

// Printed as its keys (its name is the test's).
void PrintTo(const MenuCase& c, std::ostream* out) {
    *out << "keys";
    for (int k : c.keys) *out << ' ' << key::name(k);
}

class MenuKeys : public ScreenTest, public ::testing::WithParamInterface<MenuCase> {};

// [stop, menu of three items]
TEST_P(MenuKeys, HighlightAndChoose) {
    const MenuCase& c = GetParam();
    char text[12];
    set(text, c.before);
    ScreenDef def{8,
                  20,
                  screen::Position{2, 2},
                  0x1B,
                  {},
                  {},
                  {},
                  {StopField{1, 1}, MenuField{text,
                                              {MenuItem{2, 3, " One ", 0x1E, 0x21},
                                               MenuItem{3, 3, " Two ", 0x1E, 0x21},
                                               MenuItem{4, 3, " Three ", 0x1C, 0x4F}}}}};
    Screen s(def);
    s.GO_TO_FIELD(2);
    keys(c.keys);
    s.ACCEPT();
    EXPECT_EQ(s.ACCEPTED_FIELD(), c.accepted);
    EXPECT_EQ(s.CHOSEN_ITEM(), c.chosen);
    EXPECT_EQ(s.LAST_KEY(), c.last_key);
    EXPECT_EQ(terminal.beeps(), c.beeps);
    std::string after = str(text);
    // For an all-blank variable find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // result is the empty string.
    EXPECT_EQ(after.substr(0, after.find_last_not_of(' ') + 1), c.after);
}

using K = std::vector<int>;

// The items begin with a blank and the variable keeps it, hence " Two"; "Four" matches no item and
// starts on the first. Left on the first item stays there, as UpLeftHomeEnd shows, while Up on the
// first goes back. Right on the last item stays without a beep.
INSTANTIATE_TEST_SUITE_P(
    Keys, MenuKeys,
    ::testing::Values(
        MenuCase{"BlankStartsOnTheFirst", "", K{key::ENTER}, 2, 1, key::ENTER, 0, " One"},
        MenuCase{"StartsOnTheItemOfTheVariable", " Two", K{key::ENTER}, 2, 2, key::ENTER, 0,
                 " Two"},
        MenuCase{"UnknownTextStartsOnTheFirst", "Four", K{key::DOWN, key::ENTER}, 2, 2, key::ENTER,
                 0, " Two"},
        MenuCase{"DownStaysOnTheLast", "", K{key::DOWN, key::TAB, key::RIGHT, key::ENTER}, 2, 3,
                 key::ENTER, 0, " Three"},
        MenuCase{"UpLeftHomeEnd", " Three", K{key::UP, key::LEFT, key::LEFT, key::END, key::ENTER},
                 2, 3, key::ENTER, 0, " Three"},
        MenuCase{"HomeGoesToTheFirst", " Three", K{key::HOME, key::ENTER}, 2, 1, key::ENTER, 0,
                 " One"},
        MenuCase{"UpOnTheFirstGoesBack", "", K{key::UP}, 1, 0, key::UP, 0, ""},
        MenuCase{"EscGoesBackChoosingNothing", " Two", K{key::DOWN, key::ESC}, 1, 0, key::ESC, 0,
                 " Two"},
        MenuCase{"OtherKeysBeep", "", K{'x', key::F1, key::ENTER}, 2, 1, key::ENTER, 2, " One"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ScreenTest, TheHighlightedItemIsInItsChosenColour) {
    char text[12];
    set(text, "");
    ScreenDef def{
        8,
        20,
        screen::Position{2, 2},
        0x1B,
        {},
        {},
        {},
        {MenuField{text, {MenuItem{2, 3, "One", 0x1E, 0x21}, MenuItem{3, 3, "Two", 0x1C, 0x4F}}}}};
    Screen s(def);
    EXPECT_EQ(attr(3, 4), 0x1E);  // before it is worked: the items' own colours
    EXPECT_EQ(attr(4, 4), 0x1C);
    std::vector<std::pair<int, int>> seen;
    // Frame cells 2, 3 and 3, 3 are the screen cells 3, 4 and 4, 4 read above. The first pair is
    // taken before Down and the second before Enter, so the highlight is seen moving and the first
    // item regaining its own colour.
    terminal.on_read(
        [&](const term::Frame& f) { seen.emplace_back(f.at(2, 3).attr, f.at(3, 3).attr); });
    keys({key::DOWN, key::ENTER});
    s.ACCEPT();
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0x21, 0x1C}, {0x1E, 0x4F}}));
}

}  // namespace
