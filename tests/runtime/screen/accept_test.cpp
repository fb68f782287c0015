// The order in which ACCEPT works fields: going back, stop fields, disabled
// fields, run-throughs and armed keys.

#include "screen_fixture.hpp"

namespace {

using namespace screen_test;
using screen::EntryField;
using screen::FieldDef;
using screen::ListBarField;
using screen::MenuField;
using screen::MenuItem;
using screen::PauseField;
using screen::Picture;
using screen::Screen;
using screen::ScreenDef;
using screen::StopField;

// The variables that the fields read and store into. Each test declares them before its Screen, so
// they outlive it.
struct Vars {
    Vars() {
        set(name, "");
        set(full, "");
        set(menu, "");
        set(menu10, "");
    }
    char name[10];
    char full[10];
    char menu[20];
    // Serves as a third entry's variable: entry() accepts only arrays of exactly 10 characters,
    // which menu is not.
    char menu10[10];
    std::uint8_t row = 1;
};

FieldDef stop() {
    return StopField{1, 1};
}
// The picture's length matches the variable's 10 characters. Of the flags only the first varies,
// which makes a blank field stop a run-through.
FieldDef entry(char (&var)[10], int row, bool required = false) {
    return EntryField{
        row, 3, Picture::string(10), var, {required, false, false, false, false}, 0x1A, {}, {}};
}
FieldDef pause() {
    return PauseField{8, 3, {}};
}
FieldDef menu(Vars& v) {
    return MenuField{v.menu,
                     {MenuItem{5, 3, "One", 0x1E, 0x21}, MenuItem{6, 3, "Two", 0x1E, 0x21}}};
}
FieldDef bar(Vars& v) {
    return ListBarField{3, 2, 10, 2, v.row, {}};
}

// The form sits at screen row 2, column 2, so its own row 2, column 3 is screen row 3, column 4.
// Values shown or read by screen position need this shift.
ScreenDef form(std::vector<FieldDef> fields) {
    return {10, 40, screen::Position{2, 2}, 0x1B, {}, {}, {}, std::move(fields)};
}

// The last two have the same fields; they differ in that the test disables both entries of
// kDeleteForm.
enum Layout { kStopEntryStopMenu, kStopStopBar, kDeleteForm, kForm };

std::vector<FieldDef> layout(Layout l, Vars& v) {
    switch (l) {
        case kStopEntryStopMenu:
            return {stop(), entry(v.name, 2), stop(), menu(v)};
        case kStopStopBar:
            return {stop(), stop(), bar(v)};
        case kDeleteForm:
        case kForm:
            return {stop(), entry(v.name, 2), entry(v.full, 3), stop(), pause()};
    }
    // Reached only by a value outside the enumerators; it keeps control from running off the end.
    return {};
}

// Field numbers count from 1. last_key is 0 where the field completed without a key, and current
// is the field the next ACCEPT would start from.
struct WayCase {
    const char* name;
    Layout layout;
    int start;  // GO_TO_FIELD before ACCEPT
    std::vector<int> keys;
    int accepted, last_key, current;
};

// Printed as its keys (its name is the test's).
void PrintTo(const WayCase& c, std::ostream* out) {
    *out << "keys";
    for (int k : c.keys) *out << ' ' << key::name(k);
}

class GoingBack : public ScreenTest, public ::testing::WithParamInterface<WayCase> {};

TEST_P(GoingBack, EndsAtTheRightField) {
    const WayCase& c = GetParam();
    Vars v;
    Screen s(form(layout(c.layout, v)));
    if (c.layout == kStopStopBar) {
        // The bar starts at form row 3, so its two rows lie at screen rows 4 and 5.
        screen::SHOW_VALUE(4, 3, "row one");
        screen::SHOW_VALUE(5, 3, "row two");
    }
    if (c.layout == kDeleteForm) {
        s.ENABLE_FIELD(2, false);
        s.ENABLE_FIELD(3, false);
    }
    s.GO_TO_FIELD(c.start);
    keys(c.keys);
    s.ACCEPT();
    EXPECT_EQ(s.ACCEPTED_FIELD(), c.accepted);
    EXPECT_EQ(s.LAST_KEY(), c.last_key);
    EXPECT_EQ(s.CURRENT_FIELD(), c.current);
    // A key left over would mean that ACCEPT returned too early, even if the field numbers
    // happened to agree.
    EXPECT_EQ(terminal.keys_left(), 0u);
}

// Esc in the menu, field 4, passes stop 3 and works entry 2, whose Enter then completes it:
// accepted 2, current 3. From entry 2 there is no earlier entry, so stop 1 is returned with the
// key that led there. In kDeleteForm the pause goes back to stop 1, and current becomes 4 because
// 2 and 3 are disabled. A pause completed as the last field stays current.
INSTANTIATE_TEST_SUITE_P(
    Keys, GoingBack,
    ::testing::Values(
        WayCase{"EscInMenuWorksTheEntry",
                kStopEntryStopMenu,
                4,
                {key::ESC, key::ENTER},
                2,
                key::ENTER,
                3},
        WayCase{"UpOnFirstItemWorksTheEntry",
                kStopEntryStopMenu,
                4,
                {key::UP, key::TAB},
                2,
                key::TAB,
                3},
        WayCase{"EscInUnchangedEntryReturnsTheFirstStop",
                kStopEntryStopMenu,
                2,
                {key::ESC},
                1,
                key::ESC,
                2},
        WayCase{"UpInEntryReturnsTheFirstStop", kStopEntryStopMenu, 2, {key::UP}, 1, key::UP, 2},
        WayCase{"ShiftTabAsUp", kStopEntryStopMenu, 2, {'x', key::SHIFT_TAB}, 1, key::SHIFT_TAB, 2},
        WayCase{"StopReachedForwardCompletesAtOnce", kStopEntryStopMenu, 3, {}, 3, 0, 4},
        WayCase{"EscOnBarReturnsTheStopBeforeIt", kStopStopBar, 3, {key::ESC}, 2, key::ESC, 3},
        WayCase{"LeftOnRowOneLeavesTheBarBackwards", kStopStopBar, 3, {key::LEFT}, 2, key::LEFT, 3},
        WayCase{"PauseEscPassesStopAndDisabledEntries", kDeleteForm, 5, {key::ESC}, 1, key::ESC, 4},
        WayCase{"PauseUpWorksTheLastEntry", kForm, 5, {key::UP, key::ENTER}, 3, key::ENTER, 4},
        WayCase{"PauseOtherKeyCompletes", kForm, 5, {'y'}, 5, 'y', 5}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ScreenTest, RunThroughCompletesFieldsWithoutKeysAndStopsOnARequiredBlank) {
    Vars v;
    Screen s(form({stop(), entry(v.name, 2, true), entry(v.full, 3, true), stop(), pause()}));
    s.ARM_KEY(key::CTRL_ENTER);
    s.GO_TO_FIELD(2);
    keys({'a', 'b', key::CTRL_ENTER});
    s.ACCEPT();
    ASSERT_EQ(s.LAST_KEY(), key::CTRL_ENTER);
    EXPECT_EQ(s.ACCEPTED_FIELD(), 2);
    EXPECT_EQ(str(v.name), std::string(10, ' '));  // an armed key stores nothing
    // The armed key left "ab" on the screen only; this call copies it into the variable.
    s.STORE_FIELDS();
    EXPECT_EQ(str(v.name), "ab        ");
    // The field is chosen before the run is started with the call that takes no number, because
    // choosing the field just accepted during a run ends the run.
    s.GO_TO_FIELD(Screen::kFieldJustLeft);
    s.GO_TO_FIELD();
    s.ACCEPT();
    EXPECT_EQ(s.ACCEPTED_FIELD(), 2);
    EXPECT_EQ(s.LAST_KEY(), 0);
    EXPECT_EQ(s.CURRENT_FIELD(), 3);
    // Field 3 is required and blank: the run stops there and it waits for keys.
    keys({'c', key::ENTER});
    s.ACCEPT();
    EXPECT_EQ(s.ACCEPTED_FIELD(), 3);
    EXPECT_EQ(s.LAST_KEY(), key::ENTER);
    // Beeps are counted over the whole test, so neither the typing nor the armed key has beeped.
    EXPECT_EQ(terminal.beeps(), 1);
    EXPECT_EQ(str(v.full), "c         ");
    // One key serves two calls: the stop takes none, so 'z' is still there for the pause.
    keys({'z'});  // the run is over: the stop field completes, the pause waits
    s.ACCEPT();
    EXPECT_EQ(s.ACCEPTED_FIELD(), 4);
    s.ACCEPT();
    EXPECT_EQ(s.ACCEPTED_FIELD(), 5);
    EXPECT_EQ(s.LAST_KEY(), 'z');
}

TEST_F(ScreenTest, RunThroughGoesToTheLastFieldAndEnds) {
    Vars v;
    set(v.name, "n");
    set(v.full, "f");
    set(v.menu, "Two");
    // The menu's variable holds "Two", so its second item is highlighted when the run reaches it.
    Screen s(form({stop(), entry(v.name, 2, true), stop(), menu(v), pause()}));
    s.GO_TO_FIELD(2);
    s.GO_TO_FIELD();
    std::vector<int> accepted;
    // No keys are scripted, so an ACCEPT that waited for one would throw instead of returning.
    for (int i = 0; i < 4; ++i) {
        s.ACCEPT();
        EXPECT_EQ(s.LAST_KEY(), 0);
        accepted.push_back(s.ACCEPTED_FIELD());
    }
    EXPECT_EQ(accepted, (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(s.CHOSEN_ITEM(), 2);  // the highlighted item
    EXPECT_EQ(s.CURRENT_FIELD(), 5);
    EXPECT_THROW(s.ACCEPT(), term::ScriptEnded);  // the last field waits for a key
}

TEST_F(ScreenTest, ChoosingTheFieldJustAcceptedOrAnEarlierOneStopsTheRun) {
    struct Case {
        int go_to;
        bool keeps_running;
    } cases[] = {{2, false}, {1, false}, {3, true}};
    for (const auto& c : cases) {
        Vars v;
        // Field 1 is an entry and not a stop, because a stop completes without a key and would
        // hide that the run had ended. None of the entries is required, so blanks do not end a run
        // here.
        Screen s(form({entry(v.menu10, 4), entry(v.name, 2), entry(v.full, 3), pause()}));
        s.GO_TO_FIELD(2);
        s.GO_TO_FIELD();
        s.ACCEPT();
        ASSERT_EQ(s.ACCEPTED_FIELD(), 2);
        s.GO_TO_FIELD(c.go_to);
        if (c.keeps_running) {
            s.ACCEPT();
            EXPECT_EQ(s.ACCEPTED_FIELD(), 3);
            EXPECT_EQ(s.LAST_KEY(), 0);
        } else {
            // The script is empty, so the exception shows that ACCEPT waited for a key, as it does
            // outside a run.
            EXPECT_THROW(s.ACCEPT(), term::ScriptEnded) << c.go_to;
        }
    }
}

TEST_F(ScreenTest, ArmedKeysEndAcceptFromEveryKindOfField) {
    Vars v;
    set(v.name, "keep");
    // Starts past the end of the one-row list set below, so the stored row has to come back as 1.
    v.row = 2;
    Screen s(form({entry(v.name, 2), menu(v), pause(), bar(v)}));
    screen::SHOW_VALUE(4, 3, "listed");  // the bar's row 1, the only one the list holds
    s.SET_BAR_ROWS(4, 1);
    s.ARM_KEY(key::CTRL_ESC);
    // Keys sent before the armed one, by field: typing in the entry and a move in the menu, so
    // that there is something unfinished which must not be stored or count as chosen.
    const std::vector<int> before[] = {{'q'}, {key::DOWN}, {}, {}};
    for (int field = 1; field <= 4; ++field) {
        s.GO_TO_FIELD(field);
        keys(before[field - 1]);
        keys({key::CTRL_ESC});
        s.ACCEPT();
        EXPECT_EQ(s.ACCEPTED_FIELD(), field);
        EXPECT_EQ(s.CURRENT_FIELD(), field);
        EXPECT_EQ(s.LAST_KEY(), key::CTRL_ESC);
    }
    EXPECT_EQ(str(v.name), "keep      ");      // not stored
    // Screen row 3, column 4 is the entry's form row 2, column 3. Typing inserts, so 'q' goes
    // before "keep".
    EXPECT_EQ(chars(3, 4, 10), "qkeep     ");  // still shown, for STORE_FIELDS
    EXPECT_EQ(s.CHOSEN_ITEM(), 0);
    EXPECT_EQ(v.row, 1);  // a bar stores its row
}

TEST_F(ScreenTest, ArmingHoldsSixteenKeysAndEmptiesWithNoKey) {
    Vars v;
    Screen s(form({entry(v.name, 2)}));
    // Seventeen consecutive codes, F3 + 0 to F3 + 16: the first sixteen fill the list and the last
    // finds no room.
    for (int code = key::F3; code < key::F3 + 17; ++code) s.ARM_KEY(code);
    keys({key::F3 + 16, key::F3 + 15});  // the seventeenth was not armed: it only beeps
    s.ACCEPT();
    EXPECT_EQ(s.LAST_KEY(), key::F3 + 15);
    EXPECT_EQ(terminal.beeps(), 1);
    s.ARM_KEY();
    // F3 ended ACCEPT while it was armed; now it only adds the second beep, and Enter is what
    // completes the entry.
    keys({key::F3, key::ENTER});
    s.ACCEPT();
    EXPECT_EQ(s.LAST_KEY(), key::ENTER);
    EXPECT_EQ(terminal.beeps(), 2);
}

TEST_F(ScreenTest, EscFirstUndoesTypingThenGoesBack) {
    Vars v;
    set(v.name, "ivan");
    Screen s(form(layout(kStopEntryStopMenu, v)));
    // Completes the stop, field 1, without a key, so that the next call starts in the entry.
    s.ACCEPT();
    ASSERT_EQ(s.ACCEPTED_FIELD(), 1);
    std::vector<std::string> shown;
    // Called with the screen as it stands at each key read, so three keys give three rows: before
    // 'x', after it, and after the first Esc has put the old text back. The second Esc then leaves
    // the entry.
    terminal.on_read([&](const term::Frame& f) {
        std::string row;
        // Frame positions count from 0, so screen row 3, columns 4 to 13 are row 2, columns 3 to
        // 12 here.
        for (int c = 3; c < 13; ++c) row += static_cast<char>(f.at(2, c).ch);
        shown.push_back(row);
    });
    keys({'x', key::ESC, key::ESC});
    s.ACCEPT();
    EXPECT_EQ(s.ACCEPTED_FIELD(), 1);
    EXPECT_EQ(s.LAST_KEY(), key::ESC);
    EXPECT_EQ(shown, (std::vector<std::string>{"ivan      ", "xivan     ", "ivan      "}));
    EXPECT_EQ(str(v.name), "ivan      ");
}

TEST_F(ScreenTest, DisabledFieldsArePassedGoingForward) {
    Vars v;
    Screen s(form({stop(), entry(v.name, 2), entry(v.full, 3), pause()}));
    s.ENABLE_FIELD(2, false);
    s.ACCEPT();
    EXPECT_EQ(s.CURRENT_FIELD(), 3);
    keys({key::ENTER});
    s.ACCEPT();
    EXPECT_EQ(s.ACCEPTED_FIELD(), 3);
    // Choosing a disabled field moves on to the next enabled one, so the typed 'k' lands in field
    // 3.
    s.GO_TO_FIELD(2);
    keys({'k', key::ENTER});
    s.ACCEPT();
    EXPECT_EQ(s.ACCEPTED_FIELD(), 3);
    EXPECT_EQ(str(v.full), "k         ");
}

// A menu or list bar reached by going back from an entry has no cursor: the
// cursor is what PLACE_CURSOR set (hidden here), not the entry's.
TEST_F(ScreenTest, GoingBackFromAnEntryLeavesNoCursorInTheFieldWorkedNext) {
    Vars v;
    for (const FieldDef& before : {menu(v), bar(v)}) {
        Screen s(form({before, entry(v.name, 9)}));
        screen::SHOW_VALUE(4, 5, "row");
        s.GO_TO_FIELD(2);
        std::vector<bool> cursor;
        terminal.on_read([&](const term::Frame& f) { cursor.push_back(f.cursor_visible); });
        // Up is read in the entry, where the cursor shows, and Enter in the menu or bar, where it
        // must not; hence true, then false.
        keys({key::UP, key::ENTER});
        s.ACCEPT();
        EXPECT_EQ(s.ACCEPTED_FIELD(), 1);
        EXPECT_EQ(cursor, (std::vector<bool>{true, false})) << before.index();
        // The callback refers to this pass's vector, so it is removed before the vector goes out
        // of scope.
        terminal.on_read(nullptr);
    }
}

}  // namespace
