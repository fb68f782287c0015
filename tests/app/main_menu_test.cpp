/*
 * Drives LOANDEX, the main menu, from key scripts and checks where it stops, what it draws and
 * what it leaves in MY_NAME, ACTION and TODAY_DATE. A test builds a Recorder from its keys, runs
 * the program and then judges the recorded screens, mostly the last one, on which the program was
 * waiting for a further key. A table of key sequences covers the ways through the name field, menu
 * and lists; the single tests after it look at names, highlight, date, texts and colours. Most
 * tests need the two members the fixture adds, while one needs a directory with no member file.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/loandex.hpp"
#include "data/globals.hpp"
#include "runtime/screen/dates.hpp"
#include "runtime/term/keys.hpp"
#include "runtime/text/cp866.hpp"
#include "tests/app/harness.hpp"

namespace app_test {
namespace {

// The menu window stands at screen row 2, column 16: window cell (r, c) is
// frame cell (r, c + 14), 0-based.
constexpr int kColOffset = 14;
// Window cells count from 1 and frame cells from 0, so the window's top left corner (1, 1) is
// frame cell (1, 15). Only columns need converting, as the row numbers come out equal.
int frame_col(int window_col) {
    return window_col + kColOffset;
}

// Item1 to Item4 must stay together and in this order, because expect_waits works out the item
// number from their distance to Item1. A new place that is not a menu item also needs its own case
// there, or it is taken for an item.
enum class Waits {
    Nowhere,
    NameField,
    MemberList,
    LentThingForm,      // the lent-things list, and over it the form for a first loan
    BorrowedThingForm,  // the same for borrowed things
    Item1,
    Item2,
    Item3,
    Item4
};

// Window coordinates of the blank just left of an item's text. The highlight bar covers that
// blank, so one cell is enough to tell whether the item is chosen.
struct MenuItemCell {
    int row, col;
};
constexpr MenuItemCell kItems[] = {{11, 17}, {13, 17}, {16, 20}, {19, 20}};
// Attribute of each item while chosen, in the order of kItems. They differ from the plain colours
// of the same cells (0x1E, 0x1E, 0x1A, 0x1C), which is what lets one comparison decide.
constexpr std::uint8_t kChosen[] = {0x21, 0x21, 0x21, 0x4F};

// The name takes ten cells, window columns 27 to 36, which are frame columns 41 to 50. The cursor
// has to be visible as well as inside them, since the menu hides it.
bool cursor_in_name_field(const term::Frame& f) {
    return f.cursor_visible && f.cursor_row == 8 && f.cursor_col >= frame_col(27) &&
           f.cursor_col < frame_col(37);
}

// The item shown in its chosen colour, 0 when none is.
int highlighted_item(const term::Frame& f) {
    for (int i = 0; i < 4; ++i)
        if (term::attr_at(f, kItems[i].row, frame_col(kItems[i].col)) == kChosen[i]) return i + 1;
    return 0;
}

// The member list's window, by its title.
bool member_list_open(const term::Frame& f) {
    // These are frame coordinates, used without frame_col. The menu's own "Члены клуба" is on row
    // 16, so it can't be taken for this title on row 12.
    return cells(f, 12, 30, 19) == "Члены клуба проката";
}

// Uses EXPECT checks, so a wrong screen is reported with its text and the test goes on. The list
// and form cases don't look at the highlight, as the menu lies beneath them.
void expect_waits(const term::Frame& f, Waits where) {
    switch (where) {
        case Waits::Nowhere:
            return;
        case Waits::MemberList:
            EXPECT_TRUE(member_list_open(f)) << term::render_text(f);
            return;
        case Waits::LentThingForm:
        case Waits::BorrowedThingForm:
            EXPECT_TRUE(shows(
                f, where == Waits::LentThingForm ? "Мои вещи у друзей" : "Вещи друзей у меня"))
                << term::render_text(f);
            // The title words also stand in the menu as an item, so this field label is what shows
            // that the form is open.
            EXPECT_TRUE(shows(f, "Срок возврата")) << term::render_text(f);
            return;
        case Waits::NameField:
            EXPECT_TRUE(cursor_in_name_field(f)) << term::render_text(f);
            // No item may be lit while the name is being entered, even after coming back from the
            // menu.
            EXPECT_EQ(highlighted_item(f), 0);
            EXPECT_FALSE(member_list_open(f));
            return;
        default:
            EXPECT_FALSE(f.cursor_visible);
            EXPECT_FALSE(member_list_open(f));
            // Turns the enumerator into an item number counted from 1: Item3 is two past Item1, so
            // 2 + 1 = 3, the value highlighted_item gives for the third item.
            EXPECT_EQ(highlighted_item(f),
                      static_cast<int>(where) - static_cast<int>(Waits::Item1) + 1)
                << term::render_text(f);
    }
}

// Joins typed text and single keys into one script: kIvan with {ENTER, ESC} gives 4 + 2 = 6 keys.
std::vector<int> keys(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
const std::vector<int> kIvan = term::keys_of("IVAN");

class MainMenuTest : public DataDirTest {
protected:
    void SetUp() override {
        // Has to come first: it enters the scratch directory where add_members then creates the
        // member file, and its clearing of the record would otherwise follow the adding.
        DataDirTest::SetUp();
        add_members({"IVAN", "ПЕТЯ"_cp});
    }
};

struct WayCase {
    const char* what;
    std::vector<int> keys;
    End end;
    Waits waits;  // where the program waits when it has not ended
};
// GoogleTest finds this by argument lookup and prints the description; without it a failing case
// would be shown as raw bytes.
void PrintTo(const WayCase& c, std::ostream* out) {
    *out << c.what;
}

// The fixture descends from plain ::testing::Test, so the parameter has to be mixed in through
// WithParamInterface.
class MainMenuWays : public MainMenuTest, public ::testing::WithParamInterface<WayCase> {};

TEST_P(MainMenuWays, EndsOrWaitsWhereTheKeysLeadIt) {
    const WayCase& c = GetParam();
    Recorder t(c.keys);
    Outcome outcome = run(t, LOANDEX);
    EXPECT_EQ(outcome.end, c.end) << c.what;
    // A program that returns too early could still give the expected end, so the script must also
    // be used up. This is what proves that the first Esc after typing did not end the program in
    // the case with two.
    EXPECT_EQ(t.keys_left(), 0u) << c.what << ": ended before its last key";
    // In this outcome seen has at least one frame, because the Recorder stores the screen before
    // the key request that fails.
    if (outcome.end == End::WaitingForKey) expect_waits(t.seen.back(), c.waits);
}

// Many rows extend the script of an earlier one by a key or two, so the first row to fail points
// at the step that broke. Tests are named by index, since the descriptions hold blanks and
// Cyrillic that a test name can't have; a row put in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Keys, MainMenuWays,
    ::testing::Values(
        WayCase{"Esc in the unchanged name field", {key::ESC}, End::Returned, Waits::Nowhere},
        WayCase{"the first Esc after typing only undoes it",
                keys({term::keys_of("abc"), {key::ESC}}), End::WaitingForKey, Waits::NameField},
        WayCase{"the second Esc after typing ends the program",
                keys({term::keys_of("abc"), {key::ESC, key::ESC}}), End::Returned, Waits::Nowhere},
        WayCase{"Up in the name field comes back to it",
                {key::UP},
                End::WaitingForKey,
                Waits::NameField},
        WayCase{"Up then Esc in the name field ends the program",
                {key::UP, key::ESC},
                End::Returned,
                Waits::Nowhere},
        WayCase{"a member's name leads to the menu", keys({kIvan, {key::ENTER}}),
                End::WaitingForKey, Waits::Item1},
        WayCase{"Down completes the name as Enter does", keys({kIvan, {key::DOWN}}),
                End::WaitingForKey, Waits::Item1},
        WayCase{"a name that is no member's opens the member list",
                keys({term::keys_of("OLGA"), {key::ENTER}}), End::WaitingForKey, Waits::MemberList},
        WayCase{"leaving the member list without a choice asks for the name again",
                keys({term::keys_of("OLGA"), {key::ENTER, key::ESC}}), End::WaitingForKey,
                Waits::NameField},
        WayCase{"a member picked in the member list leads to the menu",
                keys({term::keys_of("OLGA"), {key::ENTER, key::ENTER}}), End::WaitingForKey,
                Waits::Item1},
        WayCase{
            "an empty name is no member's", {key::ENTER}, End::WaitingForKey, Waits::MemberList},
        WayCase{"Esc on the first item goes back to the name field",
                keys({kIvan, {key::ENTER, key::ESC}}), End::WaitingForKey, Waits::NameField},
        WayCase{"Up on the first item goes back to the name field",
                keys({kIvan, {key::ENTER, key::UP}}), End::WaitingForKey, Waits::NameField},
        WayCase{"Esc on a later item goes back to the name field",
                keys({kIvan, {key::ENTER, key::DOWN, key::DOWN, key::ESC}}), End::WaitingForKey,
                Waits::NameField},
        WayCase{"back from the menu, Esc Esc ends the program",
                keys({kIvan, {key::ENTER, key::ESC, key::ESC}}), End::Returned, Waits::Nowhere},
        WayCase{"До свидания",
                keys({kIvan, {key::ENTER, key::DOWN, key::DOWN, key::DOWN, key::ENTER}}),
                End::Returned, Waits::Nowhere},
        WayCase{"End then Enter is До свидания", keys({kIvan, {key::ENTER, key::END, key::ENTER}}),
                End::Returned, Waits::Nowhere},
        // F10 reaches the program as Ctrl+Esc (279) from every terminal.
        WayCase{"Ctrl+Esc in the name field", {key::CTRL_ESC}, End::Returned, Waits::Nowhere},
        WayCase{"Ctrl+Esc while typing the name", keys({term::keys_of("IV"), {key::CTRL_ESC}}),
                End::Returned, Waits::Nowhere},
        WayCase{"Ctrl+Esc in the menu", keys({kIvan, {key::ENTER, key::DOWN, key::CTRL_ESC}}),
                End::Returned, Waits::Nowhere},
        WayCase{"Ctrl+Enter in the name field looks the name up and carries out the first item",
                keys({kIvan, {key::CTRL_ENTER}}), End::WaitingForKey, Waits::LentThingForm},
        WayCase{"Ctrl+Enter with an unknown name opens the member list",
                keys({term::keys_of("OLGA"), {key::CTRL_ENTER}}), End::WaitingForKey,
                Waits::MemberList},
        WayCase{"Члены клуба opens the member list",
                keys({kIvan, {key::ENTER, key::DOWN, key::DOWN, key::ENTER}}), End::WaitingForKey,
                Waits::MemberList},
        WayCase{"leaving the member list comes back to the menu",
                keys({kIvan, {key::ENTER, key::DOWN, key::DOWN, key::ENTER, key::ESC}}),
                End::WaitingForKey, Waits::Item3},
        WayCase{"Ctrl+Enter on До свидания ends the program",
                keys({kIvan, {key::ENTER, key::END, key::CTRL_ENTER}}), End::Returned,
                Waits::Nowhere},
        WayCase{"Мои вещи у друзей opens the lent-things list",
                keys({kIvan, {key::ENTER, key::ENTER}}), End::WaitingForKey, Waits::LentThingForm},
        WayCase{"Вещи друзей у меня opens the borrowed-things list",
                keys({kIvan, {key::ENTER, key::DOWN, key::ENTER}}), End::WaitingForKey,
                Waits::BorrowedThingForm},
        WayCase{"leaving a loan list comes back to the menu on its item",
                keys({kIvan, {key::ENTER, key::DOWN, key::ENTER, key::CTRL_ESC}}),
                End::WaitingForKey, Waits::Item2}),
    CaseName{});

// The lookup ignores the case of Latin letters, yet MY_NAME keeps the spelling as typed instead of
// taking over the stored "IVAN".
TEST_F(MainMenuTest, SmallLatinLettersFindAMemberStoredInCapitalsAndAreKept) {
    Recorder t(keys({term::keys_of("ivan"), {key::ENTER}}));
    EXPECT_EQ(run(t, LOANDEX).end, End::WaitingForKey);
    expect_waits(t.seen.back(), Waits::Item1);
    // MY_NAME is a blank-padded field, so its length is given explicitly: four letters and six
    // blanks.
    EXPECT_EQ(std::string(MY_NAME, 10), "ivan      ");
}

// Only the first letter differs in case from the stored ПЕТЯ, and that is enough to open the
// member list instead of the menu.
TEST_F(MainMenuTest, CyrillicLettersOfAnotherCaseAreAnotherName) {
    Recorder t(keys({term::keys_of("пЕТЯ"_cp), {key::ENTER}}));
    EXPECT_EQ(run(t, LOANDEX).end, End::WaitingForKey);
    expect_waits(t.seen.back(), Waits::MemberList);
}

TEST_F(MainMenuTest, TheMemberPickedInTheListBecomesTheCurrentUser) {
    // The list opens at the first member not below "J": ПЕТЯ, after IVAN.
    Recorder t(keys({term::keys_of("J"), {key::ENTER, key::ENTER}}));
    // Set to something other than the kDone of SetUp, so that the last check can tell a restored
    // value from one left by the lookup.
    ACTION = action::kChange;
    EXPECT_EQ(run(t, LOANDEX).end, End::WaitingForKey);
    expect_waits(t.seen.back(), Waits::Item1);
    // The global holds CP866 bytes, hence the _cp literal, while cells returns UTF-8 and is
    // compared with a plain one.
    EXPECT_EQ(std::string(MY_NAME, 10), std::string("ПЕТЯ      "_cp));
    EXPECT_EQ(cells(t.seen.back(), 8, frame_col(27), 10), "ПЕТЯ      ");
    EXPECT_EQ(ACTION, action::kChange) << "restored after the lookup";
}

// The counterpart of the test before: Esc in place of the second Enter must leave both globals as
// they were when the list opened.
TEST_F(MainMenuTest, NoChoiceInTheListKeepsTheTypedNameAndAction) {
    Recorder t(keys({term::keys_of("J"), {key::ENTER, key::ESC}}));
    ACTION = action::kChange;
    EXPECT_EQ(run(t, LOANDEX).end, End::WaitingForKey);
    expect_waits(t.seen.back(), Waits::NameField);
    EXPECT_EQ(std::string(MY_NAME, 10), "J         ");
    EXPECT_EQ(ACTION, action::kChange);
}

// Ctrl+Esc in the menu ends the program, so this checks the name that remains after a normal
// return and not one seen in the middle of the run.
TEST_F(MainMenuTest, TheNameTypedStaysTheCurrentUser) {
    // Typed over a blank field with a leading blank: kept left-justified.
    Recorder t(keys({term::keys_of(" IVAN"), {key::ENTER, key::CTRL_ESC}}));
    EXPECT_EQ(run(t, LOANDEX).end, End::Returned);
    EXPECT_EQ(std::string(MY_NAME, 10), "IVAN      ");
}

TEST_F(MainMenuTest, TheHighlightComesBackToTheItemChosenBefore) {
    // Choose Члены клуба, leave the list, go back to the name field, and come
    // to the menu again.
    Recorder t(keys({kIvan, {key::ENTER, key::DOWN, key::DOWN, key::ENTER}}));
    t.append({key::ESC, key::ESC, key::ENTER});
    EXPECT_EQ(run(t, LOANDEX).end, End::WaitingForKey);
    // Eight keys in the first script and three appended make 11, plus the request that found none
    // left: 12 screens. seen[i] is the screen after i keys, so seen[8] follows the Enter that
    // opens the list.
    ASSERT_EQ(t.seen.size(), 12u);
    expect_waits(t.seen[8], Waits::MemberList);
    expect_waits(t.seen[9], Waits::Item3);  // the list returned
    expect_waits(t.seen[10], Waits::NameField);
    expect_waits(t.seen[11], Waits::Item3);  // after the name was entered again
}

// Built on DataDirTest, so no member file exists and the lookup leads to the form for a new member
// where the other tests get the list. Four letters and Enter are five keys, so seen[5] is the form
// and seen[6] the screen after Esc.
TEST_F(DataDirTest, WithNoMemberYetCancellingTheNewMemberFormAsksForTheNameAgain) {
    Recorder t(keys({term::keys_of("OLGA"), {key::ENTER, key::ESC}}));
    EXPECT_EQ(run(t, LOANDEX).end, End::WaitingForKey);
    ASSERT_EQ(t.seen.size(), 7u);
    EXPECT_TRUE(shows(t.seen[5], "Полное имя")) << "the member form takes the new member\n"
                                                << term::render_text(t.seen[5]);
    EXPECT_FALSE(member_list_open(t.seen[6]));
    expect_waits(t.seen[6], Waits::NameField);
}

TEST_F(MainMenuTest, TheDateShownIsTodaysAndIsTodayDate) {
    // With an empty script the run stops at the first key request, which leaves the opening screen
    // as the only one in seen.
    Recorder t;
    EXPECT_EQ(run(t, LOANDEX).end, End::WaitingForKey);
    const std::int32_t today = screen::today();
    EXPECT_EQ(cells(t.seen.back(), 6, frame_col(33), 8),
              cp866::to_utf8(screen::format_date(today)));
    // Read back from the two-digit year: still this century's day.
    EXPECT_EQ(TODAY_DATE, today);
}

TEST_F(MainMenuTest, TheWindowShowsItsTextsAtTheirCells) {
    Recorder t;
    EXPECT_EQ(run(t, LOANDEX).end, End::WaitingForKey);
    // All 25 screen rows: one blank row, the 20 rows of the window and four blank rows. Rows end
    // at their last visible glyph, so blanks added at the end of a line here would make the
    // comparison fail.
    std::string expected =
        "\n"
        "               ╔════════════════════════════════════════════════╗\n"
        "               ║                                  R.T.W. Pres.  ║\n"
        "               ║                                                ║\n"
        "               ║     КЛУБ  ПРОКАТА  ЧАСТНОЙ  СОБСТВЕННОСТИ      ║\n"
        "               ║                                                ║\n"
        "               ║                      сегодня  dd-mm-yy         ║\n"
        "               ║                                                ║\n"
        "               ║             Меня зовут                         ║\n"
        "               ║                                                ║\n"
        "               ║                                                ║\n"
        "               ║                Мои вещи у друзей               ║\n"
        "               ║                                                ║\n"
        "               ║                Вещи друзей у меня              ║\n"
        "               ║                                                ║\n"
        "               ║                                                ║\n"
        "               ║                   Члены клуба                  ║\n"
        "               ║                                                ║\n"
        "               ║                                                ║\n"
        "               ║                   До свидания                  ║\n"
        "               ╚════════════════════════════════════════════════╝\n"
        "\n"
        "\n"
        "\n"
        "\n";
    // The placeholder is as wide as the date, 8 characters, so the frame to its right stays in
    // place. It must occur in the text above, as replace throws when find comes back with npos.
    expected.replace(expected.find("dd-mm-yy"), 8,
                     cp866::to_utf8(screen::format_date(screen::today())));
    EXPECT_EQ(term::render_text(t.seen.back()), expected);
}

// A run of count cells in one row that share a colour, starting at window column col.
struct ColourCase {
    const char* what;
    int row, col, count;  // window cells
    std::uint8_t colour;
};

TEST_F(MainMenuTest, TheWindowShowsItsColours) {
    Recorder t(keys({kIvan, {key::ENTER}}));
    EXPECT_EQ(run(t, LOANDEX).end, End::WaitingForKey);
    const term::Frame& f = t.seen.back();
    // Neighbouring runs meet without a gap: on row 6 they start at columns 5, 24, 31, 33 and 41
    // and end at 45. When a text changes its width, the runs to its right have to move with it.
    // Item runs are two cells wider than their text, one blank on each side.
    const ColourCase cases[] = {
        {"frame, top", 1, 1, 50, 0x1F},
        {"frame, left", 10, 1, 1, 0x1F},
        {"frame, right", 10, 50, 1, 0x1F},
        {"frame, bottom", 20, 1, 50, 0x1F},
        {"window blank", 10, 2, 48, 0x1B},
        {"R.T.W. Pres.", 2, 36, 12, 0x1B},
        {"title", 4, 5, 41, 0x1F},
        {"red edges of the title", 4, 4, 1, 0x1C},
        {"red edges of the title", 4, 46, 2, 0x1C},
        {"red band left of сегодня", 6, 5, 19, 0x1C},
        {"сегодня", 6, 24, 7, 0x1B},
        {"red band between сегодня and the date", 6, 31, 2, 0x1C},
        {"the date", 6, 33, 8, 0x1F},
        {"red band right of the date", 6, 41, 5, 0x1C},
        {"Меня зовут", 8, 15, 10, 0x1B},
        {"the name", 8, 27, 10, 0x1F},
        {"item 1, chosen", 11, 17, 19, 0x21},
        {"item 2", 13, 17, 20, 0x1E},
        {"item 3", 16, 20, 13, 0x1A},
        {"grey band", 18, 13, 28, 0x17},
        {"item 4", 19, 20, 13, 0x1C},
    };
    // Checks cell by cell, so a failure names the exact window column and the rest of the cells
    // are still compared.
    for (const auto& c : cases)
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(term::attr_at(f, c.row, frame_col(c.col + i)), c.colour)
                << c.what << ", window column " << c.col + i;
    EXPECT_EQ(term::attr_at(f, 0, 0), 0x07) << "outside the window";
}

// End jumps from the first item to the last, so two repaints are checked: item 4 takes its chosen
// colour, and item 1 gets back the plain 0x1E.
TEST_F(MainMenuTest, TheLastItemIsChosenWhiteOnRed) {
    Recorder t(keys({kIvan, {key::ENTER, key::END}}));
    EXPECT_EQ(run(t, LOANDEX).end, End::WaitingForKey);
    expect_waits(t.seen.back(), Waits::Item4);
    EXPECT_EQ(term::attr_at(t.seen.back(), 11, frame_col(17)), 0x1E) << "item 1 no longer chosen";
}

}  // namespace
}  // namespace app_test
