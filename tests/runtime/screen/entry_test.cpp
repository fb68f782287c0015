/*
 * Drives entry fields through the fixture's terminal: each test builds a small window over a real
 * variable, queues keystrokes, lets ACCEPT consume them, then checks what was stored or shown. The
 * parameterised suite keeps the editing rules as rows of a table, while some of the plain tests
 * look at frames captured as each key is asked for. The order matters throughout: the variable
 * gets its value before the Screen is built, and the keys are queued before ACCEPT runs. Screen
 * positions count from 1 and captured frames from 0, so screen cell 6, 7 is at(5, 6) in a frame.
 */
#include "runtime/screen/dates.hpp"
#include "screen_fixture.hpp"

namespace {

using namespace screen_test;
using screen::EntryField;
using screen::EntryOptions;
using screen::Picture;
using screen::ScreenDef;
using screen::StopField;

constexpr int kEnter = key::ENTER;

// One row of the table: a field's picture and options, the keys fed to it and the state expected
// once it completes. The last key of a row must be the one that completes the field, since the
// test expects no key left over.
struct EntryCase {
    const char* name;
    Picture picture;
    EntryOptions options;
    bool number;          // the variable: a 32-bit number, else a 12-character text
    const char* initial;  // the variable's value before (text, or the number in decimal)
    std::vector<int> keys;
    // Text rows spell out all 12 characters, trailing blanks included, however narrow the picture
    // is.
    std::string stored;  // the variable after, as Var::text() gives it
    int last_key;
    // Counts refused keys, and also refused attempts to complete: Enter on 31-02-95 adds one.
    int beeps;
};

// Joins typed characters and special keys in one list; an empty text lets a case start with a
// special key.
std::vector<int> k(std::string_view text, std::vector<int> more = {}) {
    auto out = term::keys_of(text);
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

class EntryEditing : public ScreenTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryEditing, StoresWhatWasTypedWhenCompleted) {
    const EntryCase& c = GetParam();
    char text[12];
    std::int32_t number = 0;
    // The Var refers to the local it is built from, so the copy in the field and this one reach
    // the same variable, and var.text() at the end reads what ACCEPT stored. Both locals must
    // outlive the Screen.
    screen::Var var = c.number ? screen::Var(number) : screen::Var(text);
    // Comes before the Screen is built because building it already draws the field's value; for a
    // text it also gives the uninitialised array its contents.
    var.set_text(c.initial);
    ScreenDef def{3,
                  30,
                  screen::Position{5, 5},
                  0x1B,
                  {},
                  {},
                  {},
                  {EntryField{2, 3, c.picture, var, c.options, 0x1C, 0x1E, {}}, StopField{2, 20}}};
    screen::Screen s(def);
    keys(c.keys);
    s.ACCEPT();
    EXPECT_EQ(var.text(), c.stored);
    EXPECT_EQ(s.LAST_KEY(), c.last_key);
    // Fields count from 1: the entry was accepted, and the stop field after it is now the current
    // one.
    EXPECT_EQ(s.ACCEPTED_FIELD(), 1);
    EXPECT_EQ(s.CURRENT_FIELD(), 2);
    EXPECT_EQ(terminal.beeps(), c.beeps);
    // Catches an ACCEPT that returns too early: had an earlier key completed the field, the later
    // ones would still be queued.
    EXPECT_EQ(terminal.keys_left(), 0u);
    // The stored value is what the field shows afterwards, in its own colour.
    EXPECT_EQ(chars(6, 7, c.picture.width), screen::format(c.picture, var));
    // 0x1E is the colour during editing, so finding 0x1C shows that the field was redrawn on
    // completion.
    EXPECT_EQ(attr(6, 7), 0x1C);
}

// Sets the flags by position; the fifth is not exercised in this table.
EntryOptions opts(bool required, bool upper, bool left, bool overwrite) {
    return {required, upper, left, overwrite, false};
}

const EntryOptions kPlain{};
// Two cells narrower than the 12-character variable, so completing the field also blanks the two
// characters it does not show.
const Picture kS10 = Picture::string(10);

// BackspaceAndDel: after abcd two Lefts put the cursor on c, Backspace takes b and Del takes c,
// leaving ad. DateOverwritesSlotsPastTheHyphens: 62755 shows as 22-10-72; three Rights reach the
// second month digit, 1 makes it 22-11-72, then End, Backspace and 3 give 22-11-73.
// RequiredBlankCannotComplete: Enter is refused on the empty field and again after a typed blank,
// hence two beeps. ImpossibleDateRefused: 31-02-95 beeps and the field stays open, so Home and 28
// can change the day.
INSTANTIATE_TEST_SUITE_P(
    Keys, EntryEditing,
    ::testing::Values(
        EntryCase{"TypedIntoBlank", kS10, kPlain, false, "", k("abc", {kEnter}), "abc         ",
                  kEnter, 0},
        EntryCase{"UpperTurnsLatinOnly", kS10, opts(false, true, false, false), false, "",
                  k("ab\xa0"
                    "1",
                    {key::TAB}),
                  "AB\xa0"
                  "1        ",
                  key::TAB, 0},
        EntryCase{"InsertsAtTheCursor", kS10, kPlain, false, "AC",
                  k("", {key::RIGHT, 'B', key::DOWN}), "ABC         ", key::DOWN, 0},
        EntryCase{"OverwriteReplaces", kS10, opts(false, false, false, true), false, "XYZ",
                  k("ab", {kEnter}), "abZ         ", kEnter, 0},
        EntryCase{"FullFieldRefusesMore", Picture::string(3), kPlain, false, "",
                  k("abcd", {kEnter}), "abc         ", kEnter, 1},
        EntryCase{"BackspaceAndDel", kS10, kPlain, false, "",
                  k("abcd", {key::LEFT, key::LEFT, key::BACKSPACE, key::DEL, kEnter}),
                  "ad          ", kEnter, 0},
        EntryCase{"HomeAndEnd", kS10, kPlain, false, "bc",
                  k("", {key::END, 'd', key::HOME, 'a', kEnter}), "abcd        ", kEnter, 0},
        EntryCase{"BackspaceAtTheStartBeeps", kS10, kPlain, false, "x",
                  k("", {key::BACKSPACE, kEnter}), "x           ", kEnter, 1},
        EntryCase{"OverwritePastTheEndBeeps", Picture::string(3), opts(false, false, false, true),
                  false, "xyz", k("abcd", {kEnter}), "abc         ", kEnter, 1},
        EntryCase{"LeftRemovesLeadingBlanks", kS10, opts(false, false, true, false), false, "  ab",
                  k("", {kEnter}), "ab          ", kEnter, 0},
        EntryCase{"RequiredBlankCannotComplete", kS10, opts(true, false, false, false), false, "",
                  k("", {kEnter, ' ', kEnter, key::BACKSPACE, 'x', kEnter}), "x           ", kEnter,
                  2},
        EntryCase{"EscUndoesTypingAndStays", kS10, kPlain, false, "old",
                  k("zz", {key::ESC, kEnter}), "old         ", kEnter, 0},
        EntryCase{"UnusedKeyBeeps", kS10, kPlain, false, "", k("q", {key::F5, kEnter}),
                  "q           ", kEnter, 1},
        EntryCase{"DateTyped", Picture::date(), kPlain, true, "0", k("221072", {kEnter}), "62755",
                  kEnter, 0},
        EntryCase{"DateWithLeadingBlank", Picture::date(), kPlain, true, "0", k(" 10100", {kEnter}),
                  "72687", kEnter, 0},
        EntryCase{"ImpossibleDateRefused", Picture::date(), kPlain, true, "0",
                  k("310295", {kEnter, key::HOME, '2', '8', kEnter}),
                  std::to_string(screen::day_number(1995, 2, 28)), kEnter, 1},
        EntryCase{
            "DateOverwritesSlotsPastTheHyphens", Picture::date(), kPlain, true, "62755",
            k("", {key::RIGHT, key::RIGHT, key::RIGHT, '1', key::END, key::BACKSPACE, '3', kEnter}),
            std::to_string(screen::day_number(1973, 11, 22)), kEnter, 0},
        EntryCase{"DateBackspaceOnTheFirstSlotBeeps", Picture::date(), kPlain, true, "62755",
                  k("", {key::BACKSPACE, kEnter}), "62755", kEnter, 1},
        EntryCase{"DateNotADigitBeeps", Picture::date(), kPlain, true, "62755", k("x", {kEnter}),
                  "62755", kEnter, 1},
        EntryCase{"DateBlankedIsNoDate", Picture::date(), kPlain, true, "62755",
                  k("      ", {kEnter}), "0", kEnter, 0},
        EntryCase{"PhoneTyped", Picture::phone(), opts(false, false, false, true), true, "0",
                  k("123456", {kEnter}), "123456", kEnter, 0},
        EntryCase{"PhoneSeventhDigitBeeps", Picture::phone(), kPlain, true, "0",
                  k("1234567", {kEnter}), "123456", kEnter, 1},
        EntryCase{"PhoneBackspaceOnTheFirstSlotBeeps", Picture::phone(), kPlain, true, "654321",
                  k("", {key::BACKSPACE, kEnter}), "654321", kEnter, 1},
        EntryCase{"PhoneDelKeepsOtherDigits", Picture::phone(), kPlain, true, "654321",
                  k("", {key::DEL, kEnter}), "54321", kEnter, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// Completing a field stores what its cells show even when nothing was typed: Enter alone cuts the
// text to 15 characters, and the other 25 of the 40 become blanks.
TEST_F(ScreenTest, AWiderTextTakesTheShownCharactersThenBlanks) {
    char full_name[40];
    set(full_name, "Very long full name of a member here");
    ScreenDef def{3,
                  30,
                  screen::Position{5, 5},
                  0x1B,
                  {},
                  {},
                  {},
                  {EntryField{2, 3, Picture::string(15), full_name, {}, 0x1A, {}, {}}}};
    screen::Screen s(def);
    keys({key::ENTER});
    s.ACCEPT();
    EXPECT_EQ(str(full_name), "Very long full " + std::string(25, ' '));
}

TEST_F(ScreenTest, EditedFieldShowsInItsEditColourWithTheCursorInIt) {
    char name[10];
    set(name, "ab");
    ScreenDef def{3,
                  30,
                  screen::Position{5, 5},
                  0x1B,
                  {},
                  {},
                  {},
                  {EntryField{2, 3, Picture::string(10), name, {}, 0x1F, {}, {}}}};
    screen::Screen s(def);
    std::vector<term::Frame> seen;
    // Called as each key is asked for, so seen[0] is the screen before End and seen[1] the one
    // before Enter.
    terminal.on_read([&](const term::Frame& f) { seen.push_back(f); });
    keys({key::END, key::ENTER});
    s.ACCEPT();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].at(5, 6).attr, 0xF1);  // no edit colour: the reverse of 0x1F
    EXPECT_TRUE(seen[0].cursor_visible);
    EXPECT_EQ(seen[0].cursor_col, 6);
    // Just behind ab: End goes to the end of the text, not to the end of the ten cells.
    EXPECT_EQ(seen[1].cursor_col, 8);
    EXPECT_FALSE(session.frame().cursor_visible);  // back to what PLACE_CURSOR set
}

// The cursor after each key, counted from the field's first cell: the one
// past the last cell once everything is typed.
TEST_F(ScreenTest, TheCursorShowsWhereTheNextCharacterGoes) {
    struct Case {
        Picture picture;
        std::vector<int> keys;
        // Holds one more entry than keys: the cursor before the first key, then after each. In the
        // date case the steps from 1 to 3 and from 4 to 6 pass over the hyphens in cells 2 and 5.
        std::vector<int> cursor;
    } cases[] = {
        {Picture::string(3),
         k("abc", {key::LEFT, key::END, key::BACKSPACE}),
         {0, 1, 2, 3, 2, 3, 2}},
        {Picture::date(), k("22107", {'2', key::LEFT, key::RIGHT}), {0, 1, 3, 4, 6, 7, 8, 7, 8}},
    };
    for (const Case& c : cases) {
        char text[3];
        set(text, "");
        std::int32_t day = 0;
        screen::Var var =
            c.picture.kind == Picture::Kind::String ? screen::Var(text) : screen::Var(day);
        ScreenDef def{3,
                      30,
                      screen::Position{5, 5},
                      0x1B,
                      {},
                      {},
                      {},
                      {EntryField{2, 3, c.picture, var, {}, 0x1C, {}, {}}}};
        screen::Screen s(def);
        std::vector<int> seen;
        // Column 6, counted from 0, is the field's first cell: window column 5 plus field column
        // 3, less 2.
        terminal.on_read([&](const term::Frame& f) { seen.push_back(f.cursor_col - 6); });
        keys(c.keys);
        // The cursor left by the last listed key is captured only when another key is asked for,
        // which Esc provides; Enter then completes the field so that ACCEPT returns.
        keys({key::ESC, key::ENTER});
        s.ACCEPT();
        // Drops the frame read for Enter. Too few reads would be padded with zeros and still fail,
        // as both expected lists end in a nonzero column.
        seen.resize(c.cursor.size());
        EXPECT_EQ(seen, c.cursor) << c.picture.width;
    }
}

}  // namespace
