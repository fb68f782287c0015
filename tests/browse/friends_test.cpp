// The member list on real data files: what it shows after each key, and what
// it hands its form and makes of the form's answer.

#include <cstring>

#include "browse/engine.hpp"
#include "data/globals.hpp"
#include "data/lx_cust.hpp"
#include "runtime/files/files.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/term/keys.hpp"
#include "runtime/text/cp866.hpp"
#include "tests/browse/list_fixture.hpp"

namespace browse_test {
namespace {

using Rows = std::vector<std::string>;

// Seven names against a page of three rows give the pages A-C and D-F, and then a last PgDn that
// can move just one row, to E-G. It must stay above kMoves, which copies it during static
// initialisation, because objects of one source file are initialised in the order they are
// defined.
const std::vector<std::string> kSeven = {"A", "B", "C", "D", "E", "F", "G"};

// Each key its own batch, then Esc to leave.
std::vector<std::vector<int>> one_by_one(const std::vector<int>& keys) {
    // Batch i holds keys[i] and the Esc gets index keys.size(), so the view at that index shows
    // the list after the last key and before it leaves. With no keys that is views[0], the list as
    // it opened.
    std::vector<std::vector<int>> batches;
    for (int k : keys) batches.push_back({k});
    batches.push_back({key::ESC});
    return batches;
}

// The member name in the shared record buffer, as UTF-8 without its padding. For an all-blank
// field find_last_not_of gives npos, npos + 1 wraps to 0, and erase(0) leaves "", which the insert
// cases expect.
std::string usrnam() {
    std::string n = cp866::to_utf8(std::string(CST::USRNAM, sizeof CST::USRNAM));
    return n.erase(n.find_last_not_of(' ') + 1);
}

// Puts a name into the shared buffer only; nothing reaches the file until a form calls ADD or PUT.
void set_usrnam(const std::string& utf8) {
    std::string cp = cp866::from_utf8(utf8);
    // The field has a fixed width and no terminator, so the rest of a longer earlier name would
    // stay behind a shorter one without this fill.
    std::memset(CST::USRNAM, ' ', sizeof CST::USRNAM);
    // The size is taken after conversion, when each letter is one byte, so cutting a name that is
    // too long never splits a Cyrillic letter.
    std::memcpy(CST::USRNAM, cp.data(), std::min(cp.size(), sizeof CST::USRNAM));
}

// Compares the buffer with what CST::clear() makes of it. That means clearing the shared buffer
// for a moment, so the contents on entry are kept in `blank`, despite its name, and put back
// before returning; a form that runs next still finds its record.
bool record_is_blank() {
    CST::Record blank = CST::RECORD;
    CST::clear();
    bool same = blank == CST::RECORD;
    CST::RECORD = blank;
    return same;
}

// ---- Moving over the list ---------------------------------------------------

struct MoveCase {
    const char* what;
    std::vector<std::string> members;
    std::vector<int> keys;
    Rows rows;  // after the keys
    // Counted from 1 at the top row of the page.
    int bar;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MoveCase; otherwise a failure prints the case as raw bytes.
void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.what;
}

class Moves : public ListTest, public ::testing::WithParamInterface<MoveCase> {};

// Down behaves differently at the end of a full page and of a short list. With seven members,
// eight Downs take the bar to row 3 in two steps, scroll four times to E-G, and the last two
// change nothing. With two members, the second Down goes back to the first.
TEST_P(Moves, ShowTheRowsAndTheBar) {
    const MoveCase& c = GetParam();
    add_all(c.members);
    auto views = run(one_by_one(c.keys));
    const View& v = views[c.keys.size()];
    EXPECT_EQ(v.rows, c.rows) << c.what << ": " << describe(v);
    EXPECT_EQ(v.bar, c.bar) << c.what << ": " << describe(v);
    // The last view is taken after the list has returned, the one before it while the list still
    // waited for Esc.
    EXPECT_FALSE(views.back().list_open) << "Esc leaves the list";
    EXPECT_EQ(ACTION, action::kDone);
}

// GoogleTest builds the test's name from this, so each `what` must be unique in its table and hold
// only letters, digits and underscores.
std::string name_of(const ::testing::TestParamInfo<MoveCase>& info) {
    return info.param.what;
}

// Members A..G have phones 1001 (add_all: 1000 + the name's length).
const std::vector<MoveCase> kMoves = {
    {"one_member_opens", {"A"}, {}, {"A 1001", "", ""}, 1},
    {"one_member_down", {"A"}, {key::DOWN}, {"A 1001", "", ""}, 1},
    {"one_member_up", {"A"}, {key::UP}, {"A 1001", "", ""}, 1},
    {"one_member_pgdn", {"A"}, {key::PGDN}, {"A 1001", "", ""}, 1},
    {"one_member_pgup", {"A"}, {key::PGUP}, {"A 1001", "", ""}, 1},
    {"two_down", {"A", "B"}, {key::DOWN}, {"A 1001", "B 1001", ""}, 2},
    {"two_down_on_last_goes_to_first",
     {"A", "B"},
     {key::DOWN, key::DOWN},
     {"A 1001", "B 1001", ""},
     1},
    {"two_down_up", {"A", "B"}, {key::DOWN, key::UP}, {"A 1001", "B 1001", ""}, 1},
    {"two_pgdn", {"A", "B"}, {key::DOWN, key::PGDN}, {"A 1001", "B 1001", ""}, 2},
    {"two_pgup", {"A", "B"}, {key::DOWN, key::PGUP}, {"A 1001", "B 1001", ""}, 2},
    {"full_page_opens", kSeven, {}, {"A 1001", "B 1001", "C 1001"}, 1},
    {"down_to_bottom_row", kSeven, {key::DOWN, key::DOWN}, {"A 1001", "B 1001", "C 1001"}, 3},
    {"down_on_bottom_scrolls",
     kSeven,
     {key::DOWN, key::DOWN, key::DOWN},
     {"B 1001", "C 1001", "D 1001"},
     3},
    {"down_to_the_end", kSeven, std::vector<int>(6, key::DOWN), {"E 1001", "F 1001", "G 1001"}, 3},
    {"down_past_the_end",
     kSeven,
     std::vector<int>(8, key::DOWN),
     {"E 1001", "F 1001", "G 1001"},
     3},
    {"up_on_top_scrolls_back",
     kSeven,
     {key::DOWN, key::DOWN, key::DOWN, key::UP, key::UP, key::UP},
     {"A 1001", "B 1001", "C 1001"},
     1},
    {"up_on_first_changes_nothing", kSeven, {key::UP}, {"A 1001", "B 1001", "C 1001"}, 1},
    {"pgdn", kSeven, {key::PGDN}, {"D 1001", "E 1001", "F 1001"}, 1},
    {"pgdn_keeps_bar_row", kSeven, {key::DOWN, key::PGDN}, {"D 1001", "E 1001", "F 1001"}, 2},
    {"pgdn_near_end_moves_less", kSeven, {key::PGDN, key::PGDN}, {"E 1001", "F 1001", "G 1001"}, 1},
    {"pgdn_at_end_changes_nothing",
     kSeven,
     {key::CTRL_PGDN, key::PGDN},
     {"E 1001", "F 1001", "G 1001"},
     3},
    {"pgdn_pgup", kSeven, {key::PGDN, key::PGUP}, {"A 1001", "B 1001", "C 1001"}, 1},
    {"pgup_near_start_moves_less",
     kSeven,
     {key::DOWN, key::DOWN, key::DOWN, key::PGUP},
     {"A 1001", "B 1001", "C 1001"},
     3},
    {"ctrl_pgdn_last_page_bottom_row", kSeven, {key::CTRL_PGDN}, {"E 1001", "F 1001", "G 1001"}, 3},
    {"ctrl_pgup_first_page_top_row",
     kSeven,
     {key::PGDN, key::DOWN, key::CTRL_PGUP},
     {"A 1001", "B 1001", "C 1001"},
     1},
    {"ctrl_pgdn_with_two", {"A", "B"}, {key::CTRL_PGDN}, {"A 1001", "B 1001", ""}, 2},
    {"unused_key_changes_nothing", kSeven, {key::DOWN, key::F1}, {"A 1001", "B 1001", "C 1001"}, 2},
};

INSTANTIATE_TEST_SUITE_P(List, Moves, ::testing::ValuesIn(kMoves), name_of);

using FriendsList = ListTest;

// The window's cells, window row r and column c at screen row 10 + r,
// column 9 + c.
std::string window_row(const term::Frame& frame, int r) {
    // Frame rows and columns count from 0, so window row 1, on screen row 11, is frame row 10. The
    // 61 cells run from the left border to the right one, both included.
    return cells(frame, 9 + r, 9, 61);
}
std::uint8_t window_attr(const term::Frame& frame, int r, int c) {
    // Both arguments count from 1 inside the window: cell (1, 1), its top left corner, is frame
    // cell (10, 9).
    return frame.at(9 + r, 8 + c).attr;
}

TEST_F(FriendsList, OpensItsWindowAtItsPlaceInItsColours) {
    add_all({"A"});
    run({{key::ESC}});
    const term::Frame& f = frames[0];
    const std::vector<std::string> picture = {
        "╔═══════════════════════════════════════════════════════════╗",
        "║                                                           ║",
        "║                    Члены клуба проката                    ║",
        "║                                Имя :                      ║",
        "║                                                           ║",
        "║                Имя                    Телефон             ║",
        "║                                                           ║",
        "║             A                       1001                  ║",
        "║                                                           ║",
        "║                                                           ║",
        "║ ┌──────────────────┬─────────────────┬──────────────────┐ ║",
        "║ │ INS - Добавить   │  DEL - Удалить  │  ENTER - Детали  │ ║",
        "║ └──────────────────┴─────────────────┴──────────────────┘ ║",
        "╚═══════════════════════════════════════════════════════════╝",
    };
    // Window rows count from 1, the picture's lines from 0.
    for (int r = 1; r <= 14; ++r) EXPECT_EQ(window_row(f, r), picture[r - 1]) << "row " << r;
    // This cell touches the window's top left corner, frame cell (10, 9), diagonally from outside.
    EXPECT_EQ(cells(f, 9, 8, 1), "") << "nothing left of the window";
    struct Colour {
        int row, col;
        std::uint8_t attr;
    };
    // Many of these cells sit in pairs where a colour ends. On the first member's row, column 50
    // still has the bar's colour and column 51 the window's again; column 14 one row lower shows
    // that the bar is a single row high.
    for (Colour c : std::vector<Colour>{
             {1, 1, 0x1f},   {2, 2, 0x1b},   {3, 20, 0x1c}, {3, 41, 0x1c},  {3, 42, 0x1b},
             {4, 34, 0x1b},  {4, 40, 0x1f},  {4, 49, 0x1f}, {7, 15, 0x1e},  {7, 41, 0x1e},
             {7, 42, 0x1b},  {8, 14, 0xe1},  {8, 50, 0xb1}, {8, 51, 0x1b},  {9, 14, 0x1b},
             {11, 3, 0x1f},  {12, 5, 0x1d},  {12, 9, 0x17}, {12, 25, 0x1d}, {12, 31, 0x17},
             {12, 43, 0x1d}, {12, 56, 0x17}, {12, 57, 0x1b}})
        EXPECT_EQ(window_attr(f, c.row, c.col), c.attr) << "row " << c.row << " col " << c.col;
    EXPECT_TRUE(f.cursor_visible);
    // Frame row 13 and column 48 are window row 4 and column 40, the first of the locator's ten
    // cells, whose two ends, columns 40 and 49, are checked as 0x1f above.
    EXPECT_EQ(f.cursor_row, 13) << "the cursor on the locator";
    EXPECT_EQ(f.cursor_col, 48);
}

// The whole screen as the user sees it, over a blank screen: the window at
// its place, the first page of members, the bar on the first, the legend in
// its colours.
TEST_F(FriendsList, TheWholeScreen) {
    // The order of adding is not the order shown. Юля is added third but sorts after the Latin
    // names, since Cyrillic letters have higher codes in code page 866, so VIKA takes the third
    // row and Юля falls off the page.
    add({"ANNA", 123456});
    add({"BORIS", 0});
    add({"Юля", 42});
    add({"VIKA", 7});
    run({{key::DOWN}, {key::ESC}});
    EXPECT_EQ(term::render_text(frames[1]),
              "\n"
              "\n"
              "\n"
              "\n"
              "\n"
              "\n"
              "\n"
              "\n"
              "\n"
              "\n"
              "         ╔═══════════════════════════════════════════════════════════╗\n"
              "         ║                                                           ║\n"
              "         ║                    Члены клуба проката                    ║\n"
              "         ║                                Имя :                      ║\n"
              "         ║                                                           ║\n"
              "         ║                Имя                    Телефон             ║\n"
              "         ║                                                           ║\n"
              "         ║             ANNA                    123456                ║\n"
              "         ║             BORIS                   отсутствует           ║\n"
              "         ║             VIKA                    7                     ║\n"
              "         ║ ┌──────────────────┬─────────────────┬──────────────────┐ ║\n"
              "         ║ │ INS - Добавить   │  DEL - Удалить  │  ENTER - Детали  │ ║\n"
              "         ║ └──────────────────┴─────────────────┴──────────────────┘ ║\n"
              "         ╚═══════════════════════════════════════════════════════════╝\n"
              "\n");
    // Frame row 18 is BORIS, where the one Down put the bar. The B1 cells are window columns 14 to
    // 50, the same width as on the first row in the test above.
    EXPECT_EQ(term::render_attrs(frames[1], 18, 9, 61),
              "1F 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B B1 B1 B1 B1 B1 B1 B1 "
              "B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 "
              "B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 1B 1B 1B 1B 1B 1B 1B 1B 1B 1B "
              "1F")
        << "the bar's row";
    // The key names INS, DEL and ENTER have 1D and the texts after them 17, so a shift of one
    // column in the legend shows up here even if its words are right.
    EXPECT_EQ(term::render_attrs(frames[1], 21, 9, 61),
              "1F 1B 1F 1B 1D 1D 1D 1B 17 17 17 17 17 17 17 17 17 17 1B 1B "
              "1B 1F 1B 1B 1D 1D 1D 1B 17 17 17 17 17 17 17 17 17 1B 1B 1F "
              "1B 1B 1D 1D 1D 1D 1D 1D 17 17 17 17 17 17 17 17 1B 1B 1F 1B "
              "1F")
        << "the legend";
}

// A phone of 0 means that the member has none and is shown as a word, not as a digit.
TEST_F(FriendsList, ShowsThePhoneAsDigitsOrAsMissing) {
    add({"NOPHONE", 0});
    add({"PHONED", 1234567});
    add({"Юля", 42});
    auto views = run({{key::ESC}});
    EXPECT_EQ(views[0].rows, (Rows{"NOPHONE отсутствует", "PHONED 1234567", "Юля 42"}));
}

TEST_F(FriendsList, LeavesByEscThroughItsStopFieldsOrAtOnceByCtrlEsc) {
    add_all({"A", "B"});
    for (int leave : {key::ESC, key::CTRL_ESC}) {
        // Set again on each pass, so that the second way of leaving is not judged by what the
        // first left behind.
        ACTION = action::kDone;
        auto views = run({{key::DOWN}, {leave}});
        EXPECT_TRUE(views[1].list_open);
        EXPECT_FALSE(views.back().list_open) << key::name(leave);
        EXPECT_EQ(ACTION, action::kDone);
    }
}

// Shift+Tab on row 1 leaves the bar backwards; field 2 sends it back to the
// bar on the same row, with the locator's typed length reset.
TEST_F(FriendsList, ShiftTabOnTheFirstRowComesBackToTheBar) {
    add_all({"ALEX", "BORIS", "SAM", "SMITH", "TOM", "ZED"});
    // The 's' matters twice: it puts SAM on row 1, from where Shift+Tab leaves the bar backwards,
    // and it leaves text in the locator. Were that text kept, 'b' would make "sb" and find SMITH,
    // the first name not below it, instead of BORIS.
    auto views = run(one_by_one({'s', key::SHIFT_TAB, 'b'}));
    EXPECT_EQ(views[2].rows[0], "SAM 1003");
    EXPECT_EQ(views[2].bar, 1);
    EXPECT_EQ(views[3].rows[0], "BORIS 1005") << "the locator starts again: 'b', not 'sb'";
    EXPECT_EQ(views[3].locator, "b");
}

// ---- The locator ------------------------------------------------------------

struct LocateCase {
    const char* what;
    std::vector<int> keys;
    Rows rows;
    int bar;
    // The text as typed: its case is kept on the screen although the search ignores it.
    std::string locator;
};

void PrintTo(const LocateCase& c, std::ostream* os) {
    *os << c.what;
}

class Locate : public ListTest, public ::testing::WithParamInterface<LocateCase> {};

// The name found goes to the top row when enough names follow to fill the page. For "sn", SMITH is
// below the text and SOPHIE is the first that is not, so the page is SOPHIE, TOM, ZED. When no
// name qualifies, as for "zz", the last page is shown with the bar on its last name.
TEST_P(Locate, FindsTheFirstNameNotBelowTheText) {
    const LocateCase& c = GetParam();
    add_all({"ALEX", "BORIS", "SAM", "SMITH", "SOPHIE", "TOM", "ZED"});
    auto views = run(one_by_one(c.keys));
    const View& v = views[c.keys.size()];
    EXPECT_EQ(v.rows, c.rows) << c.what << ": " << describe(v);
    EXPECT_EQ(v.bar, c.bar) << c.what;
    EXPECT_EQ(v.locator, c.locator) << c.what;
}

// The locator holds ten characters. In "borisxxxxxy" the final y is dropped, and "borisxxxxx"
// sorts after BORIS, so SAM is found. In the PgDn case only TOM and ZED follow the page SAM,
// SMITH, SOPHIE, so it moves two rows instead of three.
const std::vector<LocateCase> kLocates = {
    {"latin_case_ignored", {'s'}, {"SAM 1003", "SMITH 1005", "SOPHIE 1006"}, 1, "s"},
    {"second_character", {'s', 'M'}, {"SMITH 1005", "SOPHIE 1006", "TOM 1003"}, 1, "sM"},
    {"between_names", {'s', 'n'}, {"SOPHIE 1006", "TOM 1003", "ZED 1003"}, 1, "sn"},
    {"backspace_locates_again",
     {'s', 'm', key::BACKSPACE},
     {"SAM 1003", "SMITH 1005", "SOPHIE 1006"},
     1,
     "s"},
    {"backspace_to_empty_moves_nothing",
     {'b', key::BACKSPACE},
     {"BORIS 1005", "SAM 1003", "SMITH 1005"},
     1,
     ""},
    {"beyond_the_last_name_shows_the_last",
     {'z', 'z'},
     {"SOPHIE 1006", "TOM 1003", "ZED 1003"},
     3,
     "zz"},
    {"eleventh_character_ignored",
     text_keys("borisxxxxxy"),
     {"SAM 1003", "SMITH 1005", "SOPHIE 1006"},
     1,
     "borisxxxxx"},
    {"other_key_clears_it", {'s', key::PGDN}, {"SOPHIE 1006", "TOM 1003", "ZED 1003"}, 1, ""},
    {"moving_then_typing",
     {key::DOWN, key::DOWN, 'b'},
     {"BORIS 1005", "SAM 1003", "SMITH 1005"},
     1,
     "b"},
};

std::string locate_name(const ::testing::TestParamInfo<LocateCase>& info) {
    return info.param.what;
}

INSTANTIATE_TEST_SUITE_P(List, Locate, ::testing::ValuesIn(kLocates), locate_name);

// Keys already waiting make one search, after the last of them: the run with
// "sm" typed at once reads what the run with "s" then "m" reads, less one
// search for "s".
TEST_F(FriendsList, KeysAlreadyWaitingMakeOneSearch) {
    add_all({"ALEX", "BORIS", "SAM", "SMITH", "SOPHIE", "TOM", "ZED"});
    // Measures one whole run, opening included, as the growth of the engine's running count of
    // records read. `last` receives the view before the final one, taken when Esc was due, because
    // the final view shows the screen after the list has gone.
    auto reads = [&](const std::vector<std::vector<int>>& batches, View* last = nullptr) {
        std::uint64_t before = browse::records_read();
        auto views = run(batches);
        if (last) *last = views[views.size() - 2];
        return browse::records_read() - before;
    };
    View apart, together;
    std::uint64_t opening = reads({{key::ESC}});
    std::uint64_t s_alone = reads({{'s'}, {key::ESC}});
    std::uint64_t s_then_m = reads({{'s'}, {'m'}, {key::ESC}}, &apart);
    std::uint64_t sm_at_once = reads({{'s', 'm'}, {key::ESC}}, &together);
    EXPECT_EQ(together.rows, apart.rows);
    EXPECT_EQ(together.locator, "sm");
    // Without this the test could pass for nothing: if a search read no records, there would be no
    // saving to see. It also keeps the unsigned subtraction below from wrapping.
    ASSERT_GT(s_alone, opening);
    // The bracket is the price of the search for "s" alone. If, say, opening read 4 records, the
    // run with "s" 9 and the run with "s" then "m" 15, that search cost 5 and the run with both
    // keys at once must read 10.
    EXPECT_EQ(sm_at_once, s_then_m - (s_alone - opening));
}

TEST_F(FriendsList, AMoveFollowedByAWaitingLocatorKeyIsNotActedUpon) {
    add_all(kSeven);
    // The first two Downs bring the bar to row 3. The third would scroll the page to B-D, as it
    // does in kMoves, but Backspace is already waiting behind it, so the page stays. Backspace
    // itself has nothing to erase and moves nothing.
    auto views = run({{key::DOWN, key::DOWN, key::DOWN, key::BACKSPACE}, {key::ESC}});
    EXPECT_EQ(views[1].rows, (Rows{"A 1001", "B 1001", "C 1001"}));
    EXPECT_EQ(views[1].bar, 3);
}

// ---- The form's calls -------------------------------------------------------

// A form that checks what the list prepared and then writes as the member
// form does: the written record current and in the buffer, ACTION done.
struct FormCall {
    int action = -1;
    std::string name;
    // The number of the current record. An insert must find 0 here, so the default is a different
    // value.
    std::int32_t pointer = -1;
    bool blank = false;
};

// What a stand-in form writes.
std::function<void()> adds(const std::string& name) {
    // The name is captured by value, since the function is called long after the parameter has
    // gone.
    return [name] {
        // A cleared record has no phone, which is why inserted members show "отсутствует" in the
        // expected rows.
        CST::clear();
        set_usrnam(name);
        files::ADD(LX_CUST);
        // A failed ASSERT returns from the lambda at once, so ACTION is not set to done and the
        // list goes on as after a cancelled form.
        ASSERT_EQ(files::ERROR_TEXT(), "");
        ACTION = action::kDone;
    };
}
std::function<void()> renames(const std::string& name) {
    return [name] {
        // Only the name changes; the rest is the record the list read before the call. So B 1001
        // becomes CC 1001 with its phone kept, and PUT relies on that record still being the
        // current one.
        set_usrnam(name);
        files::PUT(LX_CUST);
        ASSERT_EQ(files::ERROR_TEXT(), "");
        ACTION = action::kDone;
    };
}
std::function<void()> deletes() {
    return [] {
        // Takes no name: it deletes whatever record the list made current, so a wrong choice by
        // the list shows in the rows afterwards.
        files::DELETE(LX_CUST);
        ASSERT_EQ(files::ERROR_TEXT(), "");
        ACTION = action::kDone;
    };
}

class FormCalls : public ListTest {
protected:
    std::function<void()> form(std::function<void()> write) {
        return [this, write] {
            // The members in the braces are evaluated from left to right, and all of them before
            // `write`, which would change the action, the buffer and the current record.
            calls.push_back({ACTION, usrnam(), files::POINTER(LX_CUST), record_is_blank()});
            if (write) write();
        };
    }
    // GoogleTest makes a new fixture for each test, so this starts empty, but several runs within
    // one test add up.
    std::vector<FormCall> calls;
};

struct FormCase {
    const char* what;
    std::vector<int> keys;  // the last one calls the form
    int action;             // the form is called with
    std::string name;       // the member the buffer holds then ("" blank)
    // Null for a form that is cancelled.
    std::function<void()> write;
    Rows rows;
    int bar;
};

void PrintTo(const FormCase& c, std::ostream* os) {
    *os << c.what;
}

class FormRebuilds : public FormCalls, public ::testing::WithParamInterface<FormCase> {};

TEST_P(FormRebuilds, ThePageAroundTheFormsRecord) {
    const FormCase& c = GetParam();
    add_all(kSeven);
    const bool inserts = c.action == action::kInsert;
    // Looked up before the run, because afterwards a renamed or deleted member can no longer be
    // found under this name. An insert has no current record, hence 0.
    std::int32_t expected_pointer = inserts ? 0 : record_number(c.name);
    auto views = run(one_by_one(c.keys), form(c.write));
    // An ASSERT, since the lines below read calls[0].
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].action, c.action);
    EXPECT_EQ(calls[0].name, c.name);
    EXPECT_EQ(calls[0].blank, inserts) << "an insert starts from a blank record";
    EXPECT_EQ(calls[0].pointer, expected_pointer) << "the record read by its number is current";
    const View& v = views[c.keys.size()];
    EXPECT_EQ(v.rows, c.rows) << describe(v);
    EXPECT_EQ(v.bar, c.bar) << describe(v);
    EXPECT_EQ(ACTION, action::kDone) << "the entry value comes back";
}

// A written record goes to the top row if enough follow it: BB is shown with C and D. ZED has none
// after it, so the last page appears with the bar on row 3. Saving E under its own name still
// moves it from row 2 to row 1. A delete keeps the bar's row, and a cancelled form keeps page and
// bar.
const FormCase kFormCases[] = {
    {"insert_sorting_last",
     {key::INS},
     action::kInsert,
     "",
     adds("ZED"),
     {"F 1001", "G 1001", "ZED отсутствует"},
     3},
    {"insert_in_the_middle",
     {key::DOWN, key::INS},
     action::kInsert,
     "",
     adds("BB"),
     {"BB отсутствует", "C 1001", "D 1001"},
     1},
    {"insert_cancelled",
     {key::DOWN, key::INS},
     action::kInsert,
     "",
     nullptr,
     {"A 1001", "B 1001", "C 1001"},
     2},
    {"change_to_new_place",
     {key::DOWN, key::ENTER},
     action::kChange,
     "B",
     renames("CC"),
     {"CC 1001", "D 1001", "E 1001"},
     1},
    {"change_keeping_name",
     {key::PGDN, key::DOWN, key::ENTER},
     action::kChange,
     "E",
     renames("E"),
     {"E 1001", "F 1001", "G 1001"},
     1},
    {"change_to_last_place",
     {key::ENTER},
     action::kChange,
     "A",
     renames("ZZ"),
     {"F 1001", "G 1001", "ZZ 1001"},
     3},
    {"change_by_ctrl_enter",
     {key::DOWN, key::CTRL_ENTER},
     action::kChange,
     "B",
     renames("CC"),
     {"CC 1001", "D 1001", "E 1001"},
     1},
    {"change_cancelled",
     {key::DOWN, key::ENTER},
     action::kChange,
     "B",
     nullptr,
     {"A 1001", "B 1001", "C 1001"},
     2},
    {"delete_top_row",
     {key::PGDN, key::DEL},
     action::kDelete,
     "D",
     deletes(),
     {"E 1001", "F 1001", "G 1001"},
     1},
    {"delete_last_member",
     {key::CTRL_PGDN, key::DEL},
     action::kDelete,
     "G",
     deletes(),
     {"D 1001", "E 1001", "F 1001"},
     3},
    {"delete_cancelled",
     {key::DOWN, key::DEL},
     action::kDelete,
     "B",
     nullptr,
     {"A 1001", "B 1001", "C 1001"},
     2},
};

std::string form_case_name(const ::testing::TestParamInfo<FormCase>& info) {
    return info.param.what;
}

INSTANTIATE_TEST_SUITE_P(List, FormRebuilds, ::testing::ValuesIn(kFormCases), form_case_name);

TEST_F(FormCalls, AMemberGoneMeanwhileIsNotOfferedToTheForm) {
    add_all(kSeven);
    between = [&](std::size_t batch) {
        // Batch 1 is the Del. At this point Down has put the bar on B, which is still on the
        // screen but no longer in the file.
        if (batch == 1) remove("B");
    };
    // Del on the vanished row does nothing; Enter rebuilds the first page.
    auto views = run(one_by_one({key::DOWN, key::DEL, key::ENTER}), form(nullptr));
    EXPECT_TRUE(calls.empty());
    // B is still shown because Del does not reread the page; only the Enter after it does.
    EXPECT_EQ(views[2].rows, (Rows{"A 1001", "B 1001", "C 1001"})) << "Del changed the page";
    EXPECT_EQ(views[3].rows, (Rows{"A 1001", "C 1001", "D 1001"}));
    EXPECT_EQ(views[3].bar, 1);
}

// ---- Lookup mode -----------------------------------------------------------

class Lookup : public FormCalls {
protected:
    void SetUp() override {
        FormCalls::SetUp();
        add_all({"ALEX", "BORIS", "SAM", "SMITH", "SOPHIE"});
    }
    // As the main menu calls it: the typed name in the buffer, not found.
    std::vector<View> look_up(const std::string& typed, const std::vector<int>& keys,
                              std::function<void()> write = nullptr) {
        // The list takes its starting place from the name left in the buffer, so the buffer is
        // filled before the run and nothing may overwrite it in between.
        CST::clear();
        set_usrnam(typed);
        files::GET(LX_CUST, CST::NAME);
        // Makes sure that the typed name really is not a member's, which is the situation these
        // tests are about.
        EXPECT_NE(files::ERROR_CODE(), 0);
        ACTION = action::kPickMember;
        std::vector<std::vector<int>> batches;
        // Unlike one_by_one, no Esc is added, so the caller's keys must end with one that makes
        // the list return.
        for (int k : keys) batches.push_back({k});
        return run(batches, form(write));
    }
};

TEST_F(Lookup, OpensAtTheFirstNameNotBelowTheTypedOne) {
    auto views = look_up("bo", {key::ESC});
    EXPECT_EQ(views[0].rows, (Rows{"BORIS 1005", "SAM 1003", "SMITH 1005"}));
    EXPECT_EQ(views[0].bar, 1);
    views = look_up("SN", {key::ESC});
    // SOPHIE is the first name not below "SN" but also the last of all, so it cannot stand on the
    // top row: the last page is shown with the bar on row 3.
    EXPECT_EQ(views[0].rows, (Rows{"SAM 1003", "SMITH 1005", "SOPHIE 1006"}));
    EXPECT_EQ(views[0].bar, 3);
    views = look_up("ZZ", {key::ESC});
    EXPECT_EQ(views[0].rows, (Rows{"SAM 1003", "SMITH 1005", "SOPHIE 1006"})) << "the last page";
}

TEST_F(Lookup, EnterReturnsTheMemberUnderTheBar) {
    auto views = look_up("bo", {key::DOWN, key::ENTER});
    EXPECT_FALSE(views.back().list_open);
    EXPECT_EQ(ACTION, action::kDone);
    // The choice is handed back through the shared state: the member's record in the buffer and
    // current in the file, with ACTION set to done.
    EXPECT_EQ(usrnam(), "SAM");
    EXPECT_EQ(CST::PHONE.get(), 1003);
    EXPECT_EQ(files::POINTER(LX_CUST), record_number("SAM"));
    EXPECT_TRUE(calls.empty());
}

TEST_F(Lookup, EscAndCtrlEscReturnNothing) {
    for (int leave : {key::ESC, key::CTRL_ESC}) {
        auto views = look_up("bo", {key::DOWN, leave});
        EXPECT_FALSE(views.back().list_open);
        // ACTION still holds the value it was called with, and that is how the caller tells
        // leaving from a choice, which sets it to done.
        EXPECT_EQ(ACTION, action::kPickMember) << key::name(leave);
    }
}

TEST_F(Lookup, CtrlEnterOpensTheChangeFormInstead) {
    auto views = look_up("bo", {key::CTRL_ENTER, key::ESC}, renames("BB"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].action, action::kChange);
    EXPECT_EQ(calls[0].name, "BORIS");
    // BORIS, renamed to BB, keeps the phone 1005, and the list stays open for the next key.
    EXPECT_EQ(views[1].rows, (Rows{"BB 1005", "SAM 1003", "SMITH 1005"}));
    EXPECT_EQ(ACTION, action::kPickMember);
}

// A member another station deleted is no choice: the list stays and shows the
// first page again.
TEST_F(Lookup, EnterOnAMemberGoneMeanwhileChoosesNobody) {
    between = [&](std::size_t batch) {
        // Batch 0 is the Enter, so BORIS disappears after the list has opened on him and before he
        // is chosen.
        if (batch == 0) remove("BORIS");
    };
    auto views = look_up("bo", {key::ENTER, key::ESC});
    EXPECT_TRUE(views[1].list_open);
    EXPECT_EQ(views[1].rows, (Rows{"ALEX 1004", "SAM 1003", "SMITH 1005"}));
    EXPECT_EQ(views[1].bar, 1);
    EXPECT_EQ(ACTION, action::kPickMember);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace browse_test
