/*
 * Runs entry fields on scripted keys and checks the bound variable, the colours, the beeps and the
 * cursor afterwards. Each test binds a ScreenDef to local variables, queues keys and calls ACCEPT,
 * which works the field until a key completes it. The keys must be queued first, because a script
 * that runs out while a field still waits throws term::ScriptEnded. The fixture's chars and attr
 * count rows and columns from 1 and term::Frame counts from 0, so the field at 2, 3 of a window at
 * 5, 5 is screen cell 6, 7 and frame cell 5, 6.
 */
#include <optional>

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

// Values before and after are held as text so that one row type serves both kinds of variable: a
// date can start as "0" and end as "62755", while a text comes back padded with blanks to 12
// characters.
struct EntryCase {
    const char* name;
    Picture picture;
    EntryOptions options;
    bool number;          // the variable: a 32-bit number, else a 12-character text
    const char* initial;  // the variable's value before (text, or the number in decimal)
    std::vector<int> keys;
    std::string stored;  // the variable after, as Var::text() gives it
    int last_key;
    int beeps;
};

// Printed as its keys (its name is the test's).
void PrintTo(const EntryCase& c, std::ostream* out) {
    *out << "keys";
    for (int k : c.keys) *out << ' ' << key::name(k);
}

// The typed characters come before the listed keys, so a script that begins with a named key
// passes an empty text and puts its later characters in the list, as in k("", {key::RIGHT, 'B',
// key::DOWN}).
std::vector<int> k(std::string_view text, std::vector<int> more = {}) {
    auto out = term::keys_of(text);
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

class EntryEditing : public ScreenTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryEditing, StoresWhatWasTypedWhenCompleted) {
    const EntryCase& c = GetParam();
    // Wider than the table's text pictures of 10 and 3 characters, so the expected value also
    // shows that the cells beyond the picture end up blank. In a text case it has no contents
    // until set_text fills it.
    char text[12];
    std::int32_t number = 0;
    // The Var refers to the local it is built from: ACCEPT stores through the field definition,
    // and var.text() below reads the same storage. Both locals therefore have to outlive the
    // Screen.
    screen::Var var = c.number ? screen::Var(number) : screen::Var(text);
    var.set_text(c.initial);
    // Once the entry completes, ACCEPT returns at the stop field behind it, which is why
    // CURRENT_FIELD is 2 while ACCEPTED_FIELD is 1. The entry is 0x1C at rest and 0x1E while it is
    // edited.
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
    EXPECT_EQ(s.ACCEPTED_FIELD(), 1);
    EXPECT_EQ(s.CURRENT_FIELD(), 2);
    EXPECT_EQ(terminal.beeps(), c.beeps);
    // Catches a field that completes too early, which would leave the rest of the script unread.
    EXPECT_EQ(terminal.keys_left(), 0u);
    // The stored value is what the field shows afterwards, in its own colour.
    EXPECT_EQ(chars(6, 7, c.picture.width), screen::format(c.picture, var));
    EXPECT_EQ(attr(6, 7), 0x1C);
}

// The braces fill EntryOptions by position and the parameters are all bool, so a swapped order
// would still compile and silently test another option.
EntryOptions opts(bool required, bool upper, bool left, bool overwrite) {
    return {required, upper, left, overwrite, false};
}

const EntryOptions kPlain{};
const Picture kS10 = Picture::string(10);

// BackspaceAndDel: "abcd" and two Lefts put the cursor on c, Backspace takes b and Del takes c,
// leaving "ad". RequiredBlankCannotComplete beeps twice because a typed blank still counts as
// blank. DateOverwritesSlotsPastTheHyphens: from 22-10-72 three Rights skip the hyphen and reach
// the month's second digit, '1' makes it 11, then End, Backspace and '3' make the year 73. The
// literal with \xa0 is split because a hex escape would take the following 1 as one of its own
// digits.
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
    // The 15 characters shown and 25 blanks fill all 40. Completing the field writes back what it
    // shows even when nothing was typed, so the rest of the name gives way to blanks.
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
    // Called whenever a key is asked for, so seen[i] is the screen just before key i is handled,
    // and two keys give two frames.
    terminal.on_read([&](const term::Frame& f) { seen.push_back(f); });
    keys({key::END, key::ENTER});
    s.ACCEPT();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].at(5, 6).attr, 0xF1);  // no edit colour: the reverse of 0x1F
    EXPECT_TRUE(seen[0].cursor_visible);
    EXPECT_EQ(seen[0].cursor_col, 6);
    // "ab" fills frame columns 6 and 7, and End puts the cursor on the cell behind the text.
    EXPECT_EQ(seen[1].cursor_col, 8);
    EXPECT_FALSE(session.frame().cursor_visible);  // back to what PLACE_CURSOR set
}

// Reads a given frame with its row and column counted from 0, so it also works on the terminal's
// frame after ACCEPT has thrown.
std::string field_cells(const term::Frame& f, int row, int col, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += static_cast<char>(f.at(row, col + i).ch);
    return out;
}

// A date is read only when every digit is typed, but for the day's first,
// which is blank for days 1 to 9. Any other blank digit is refused by the
// field: a beep, the cursor and the typing kept, nothing stored.
TEST(DateEntry, ADateWithABlankDigitOtherThanTheDaysFirstIsRefused) {
    const std::int32_t kKept = screen::day_number(1972, 10, 22);  // "22-10-72"
    // An empty `stored` marks a refused date. A refused field keeps the digits as typed ("01-01-
    // "), while a stored one is drawn again from its value, so "010100" shows as " 1-01-00". The
    // rows also pin the century of a two-digit year: 71 gives 2071 and 72 gives 1972. Blanking
    // every digit is accepted and stores 0, no date.
    struct Case {
        std::int32_t initial;
        std::vector<int> keys;  // Enter follows
        const char* shown;      // by the field after Enter
        std::optional<std::int32_t> stored;
    } cases[] = {
        {0, k("0101"), "01-01-  ", std::nullopt},
        {0, k("01012"), "01-01-2 ", std::nullopt},
        {0, k("1 0127"), "1 -01-27", std::nullopt},
        {0, k("  0127"), "  -01-27", std::nullopt},
        {0, k("01 127"), "01- 1-27", std::nullopt},
        {0, k("011 27"), "01-1 -27", std::nullopt},
        {0, k("0101 7"), "01-01- 7", std::nullopt},
        {kKept, {key::END, key::BACKSPACE}, "22-10-7 ", std::nullopt},
        {kKept, {key::RIGHT, key::DEL}, "2 -10-72", std::nullopt},
        {0, k(" 10127"), " 1-01-27", screen::day_number(2027, 1, 1)},
        {kKept, {key::DEL}, " 2-10-72", screen::day_number(1972, 10, 2)},
        {0, k("100127"), "10-01-27", screen::day_number(2027, 1, 10)},
        {0, k("010100"), " 1-01-00", screen::day_number(2000, 1, 1)},
        {0, k("311271"), "31-12-71", screen::day_number(2071, 12, 31)},
        {0, k("010172"), " 1-01-72", screen::day_number(1972, 1, 1)},
        {kKept, k("      "), "        ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // Each case gets its own terminal, so beeps and keys cannot carry over from one that ended
        // in a throw. The session is declared after the terminal it draws to and is therefore
        // destroyed first, as it may still send a last frame when it ends.
        term::Headless terminal;
        screen::Session session{terminal};
        std::int32_t day = c.initial;
        ScreenDef def{
            3,
            30,
            screen::Position{5, 5},
            0x1B,
            {},
            {},
            {},
            {EntryField{2, 3, Picture::date(), day, {}, 0x1C, 0x1E, {}}, StopField{2, 20}}};
        screen::Screen s(def);
        terminal.append(c.keys);
        terminal.append({kEnter});
        if (c.stored) {
            s.ACCEPT();
            EXPECT_EQ(day, *c.stored);
            EXPECT_EQ(terminal.beeps(), 0);
            EXPECT_EQ(s.CURRENT_FIELD(), 2);
            EXPECT_EQ(field_cells(session.frame(), 5, 6, 8), c.shown);
            continue;
        }
        // Enter was refused, so the field asks for another key and finds the script empty. The
        // exception is the proof that ACCEPT did not complete.
        EXPECT_THROW(s.ACCEPT(), term::ScriptEnded) << "the field waits for more keys";
        EXPECT_EQ(day, c.initial) << "nothing stored";
        EXPECT_EQ(terminal.beeps(), 1);
        const term::Frame& after = terminal.frame();
        EXPECT_EQ(field_cells(after, 5, 6, 8), c.shown) << "the typing is kept";
        EXPECT_EQ(after.at(5, 6).attr, 0x1E) << "still being edited";
        EXPECT_TRUE(after.cursor_visible);
        EXPECT_EQ(after.cursor_row, 5);
        EXPECT_GE(after.cursor_col, 6);
        // The date takes eight cells from frame column 6, so 14 is the cell just past the last
        // digit, where the cursor stands after a fully typed date.
        EXPECT_LE(after.cursor_col, 6 + 8);
    }
}

// The cursor after each key, counted from the field's first cell: the one
// past the last cell once everything is typed.
TEST_F(ScreenTest, TheCursorShowsWhereTheNextCharacterGoes) {
    // `cursor` has one entry more than `keys`, for the position before the first key. In the date,
    // the second 2 moves the cursor from 1 to 3 because cell 2 holds a hyphen, and the second
    // digit of the month moves it from 4 to 6 in the same way.
    struct Case {
        Picture picture;
        std::vector<int> keys;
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
        terminal.on_read([&](const term::Frame& f) { seen.push_back(f.cursor_col - 6); });
        keys(c.keys);
        // Ends the case whatever state the keys left the field in: Esc puts the starting value
        // back and Enter completes it.
        keys({key::ESC, key::ENTER});
        s.ACCEPT();
        // The two closing keys add one reading beyond those expected, the one taken when Enter is
        // asked for, and it is cut off here.
        seen.resize(c.cursor.size());
        EXPECT_EQ(seen, c.cursor) << c.picture.width;
    }
}

}  // namespace
