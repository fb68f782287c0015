// The member form on one station: its window, the user-name check, the
// run-through, the cut of the long texts, the three modes and leaving.

#include "forms/fri_up.hpp"

#include <gtest/gtest.h>

#include "data/globals.hpp"
#include "data/lx_cust.hpp"
#include "runtime/term/keys.hpp"
#include "runtime/text/cp866.hpp"
#include "tests/forms/form_run.hpp"
#include "tests/forms/member_files.hpp"

namespace forms_test {
namespace {

using namespace key;

// Window rows of the fields and of the message line.
constexpr int kNameRow = 3, kFullNameRow = 4, kAddressRow = 5, kPhoneRow = 6, kMessageRow = 8;

std::string message_line(const term::Frame& frame) {
    // The message line covers window columns 5 to 34. Shorter messages stand in it with blanks
    // around them, so these are trimmed before comparing.
    return WindowView(frame).trimmed(kMessageRow, 5, 30);
}

// The text as the 30-character message line holds it.
std::string as_message(std::string_view text) {
    // CP866 has one byte for a character, so 30 bytes are 30 characters. The delete prompt,
    // "Нажмите Enter для удаления записи", has 33 and loses its last three; the other messages
    // expected here are shorter and stay whole.
    return std::string(text.substr(0, 30));
}

class MemberForm : public ::testing::Test {
protected:
    // MESSAGE is a global and keeps its text from one test to the next; a leftover would show up
    // in the message line checks.
    void SetUp() override { data::blank(MESSAGE); }

    // Plays everything queued so far, so a test lines up all its keys and marks before this call
    // and looks at the frames after it.
    void run() { form.run(FRI_UP); }

    // Home, then Del over the whole field.
    void clear_field(int width) {
        // Typed text goes in front of what the field holds (X typed on IVAN gives XIVAN), so a
        // name can be replaced only after the old one is deleted.
        form.keys({HOME});
        for (int i = 0; i < width; ++i) form.keys({DEL});
    }

    // Members are built in this order and destroyed in the reverse one: the directory is there
    // before the member file object and goes after it.
    ScratchDir dir;
    MemberFile file;
    FormRun form;
};

TEST_F(MemberForm, ShowsTheMemberInItsWindow) {
    auto n = add(member("IVAN", "Иван Петров"_cp, "Москва"_cp, 123456));
    prepare(action::kChange, n);
    // Marked before any key is queued, so this is the screen at the first key read: the form as it
    // opens.
    int opened = form.mark();
    form.keys({ENTER});
    int editing_full_name = form.mark();
    // The form has to be left within the script. Without this key it would go on waiting at the
    // full name, and run() reports that as a failure.
    form.keys({CTRL_ESC});
    run();

    WindowView w(form.at(opened));
    ASSERT_TRUE(w.found());
    std::string picture;
    // The window is 37 columns by 9 rows. Its cells are CP866 and the expected picture is UTF-8,
    // so each row is converted before it is joined.
    for (int row = 1; row <= 9; ++row) picture += cp866::to_utf8(w.cells(row, 1, 37)) + "\n";
    EXPECT_EQ(picture,
              "╔═══════════════════════════════════╗\n"
              "║                                   ║\n"
              "║ Пользов. имя  :  IVAN             ║\n"
              "║ Полное имя    :  Иван Петров      ║\n"
              "║ Адрес         :  Москва           ║\n"
              "║ Телефон       :  12-34-56         ║\n"
              "║                                   ║\n"
              "║       Изменение полей записи      ║\n"
              "╚═══════════════════════════════════╝\n");
    struct Colour {
        int row, col;
        std::uint8_t attr;
    };
    // Samples single cells of each area. On opening, the field with the cursor has 0x1E and the
    // fields after it 0x1A. Columns 34 and 35 of the message row lie on either side of the message
    // line's end: the first has the line's 0x17, the second already the window's 0x1B.
    for (auto [row, col, attr] :
         {Colour{1, 1, 0x1F}, Colour{5, 37, 0x1F}, Colour{9, 20, 0x1F}, Colour{2, 2, 0x1B},
          Colour{3, 3, 0x1B}, Colour{6, 17, 0x1B}, Colour{kNameRow, 20, 0x1E},
          Colour{kFullNameRow, 34, 0x1A}, Colour{kAddressRow, 20, 0x1A},
          Colour{kPhoneRow, 27, 0x1A}, Colour{kMessageRow, 5, 0x17}, Colour{kMessageRow, 34, 0x17},
          Colour{kMessageRow, 35, 0x1B}})
        EXPECT_EQ(w.attr(row, col), attr) << "row " << row << " col " << col;
    EXPECT_EQ(w.cursor().first, kNameRow);

    WindowView later(form.at(editing_full_name));
    // After Enter the current colour 0x1E has moved to the full name, and the name left behind
    // turns 0x1C, not back to the 0x1A of a field still to come.
    EXPECT_EQ(later.attr(kNameRow, 20), 0x1C);
    EXPECT_EQ(later.attr(kFullNameRow, 20), 0x1E);
    EXPECT_EQ(later.cursor().first, kFullNameRow);
}

struct NameCase {
    const char* label;
    std::vector<std::string_view> others;  // members already in the file
    int action;                            // insert, or change the first of `others`
    std::string_view typed;                // the user name typed over the field
    bool taken;
    // GoogleTest finds this function by argument lookup and prints the label instead of the raw
    // bytes of the struct.
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }
};

class UserNameCheck : public MemberForm, public ::testing::WithParamInterface<NameCase> {};

TEST_P(UserNameCheck, RefusesAnotherMembersName) {
    const NameCase& c = GetParam();
    std::int32_t first = 0;
    for (auto name : c.others) {
        auto n = add(member(name, "x"));
        // Keeps the number of the first member added, which is the record a change case edits.
        // Zero means that none has been added yet.
        if (!first) first = n;
    }
    // Compared again at the end: the form is left with Ctrl+Esc in each case, so even an accepted
    // name must not reach the file.
    auto before = members();
    prepare(c.action, first);
    // Ten is the width of the user-name field. In an insert the field is empty and the Dels find
    // nothing, which must not beep, because the count checked below covers the run from its start.
    clear_field(10);
    form.type(c.typed).keys({ENTER});
    int checked = form.mark();
    form.keys({CTRL_ESC});
    run();

    WindowView w(form.at(checked));
    EXPECT_EQ(message_line(form.at(checked)),
              c.taken ? "Это имя уже занято"_cp
                      : forms_test::as_message(c.action == action::kInsert
                                                   ? "Добавление новой записи"_cp
                                                   : "Изменение полей записи"_cp));
    EXPECT_EQ(form.beeps_at(checked), c.taken ? 1 : 0);
    // A refused name holds the cursor on its own row; an accepted one lets Enter go on to the full
    // name.
    EXPECT_EQ(w.cursor().first, c.taken ? kNameRow : kFullNameRow);
    EXPECT_EQ(ACTION, c.action);
    EXPECT_EQ(members(), before);
}

// Latin letters are compared without regard to case, Cyrillic ones with it: "petr" meets PETR and
// is refused, while "иван" beside "ИВАН" is a new name. In a change the record being edited does
// not count as a rival. With IVAN and PETR in the file and IVAN edited, typing IVAN passes and
// typing PETR is refused.
INSTANTIATE_TEST_SUITE_P(
    Members, UserNameCheck,
    ::testing::Values(
        NameCase{"AddSameName", {"IVAN"}, action::kInsert, "IVAN", true},
        NameCase{"AddLatinCaseVariant", {"ivan"}, action::kInsert, "IVAN", true},
        NameCase{"AddTypedInLowerCase", {"PETR"}, action::kInsert, "petr", true},
        NameCase{"AddCyrillicOtherCase", {"ИВАН"_cp}, action::kInsert, "иван"_cp, false},
        NameCase{"AddNewName", {"IVAN"}, action::kInsert, "PETR", false},
        NameCase{"ChangeKeepsOwnName", {"IVAN", "PETR"}, action::kChange, "IVAN", false},
        NameCase{"ChangeOwnNameOtherLatinCase", {"ivan", "PETR"}, action::kChange, "IVAN", false},
        NameCase{"ChangeToOthersName", {"IVAN", "PETR"}, action::kChange, "PETR", true}),
    [](const auto& tp) { return std::string(tp.param.label); });

TEST_F(MemberForm, BlankRequiredFieldStopsTheRunThrough) {
    struct Case {
        const char* label;
        std::string_view name;  // typed before Ctrl+Enter
        int stop_row;
    };
    for (auto c :
         {Case{"blank user name", "", kNameRow}, Case{"blank full name", "IVAN", kFullNameRow}}) {
        SCOPED_TRACE(c.label);
        // A fresh FormRun for each case, because a script only grows and run() appends the whole
        // of it to the terminal: a second run on the same object would replay the first case's
        // keys.
        FormRun run_through;
        prepare(action::kInsert);
        run_through.type(c.name).keys({CTRL_ENTER});
        int stopped = run_through.mark();
        // The missing texts, then Ctrl+Enter again runs through to the write.
        if (c.name.empty()) run_through.type("IVAN").keys({ENTER});
        run_through.type("Иван"_cp).keys({CTRL_ENTER});
        run_through.run(FRI_UP);

        EXPECT_EQ(WindowView(run_through.at(stopped)).cursor().first, c.stop_row);
        EXPECT_EQ(ACTION, action::kDone);
        auto all = members();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(text(all[0].USRNAM), "IVAN");
        EXPECT_EQ(text(all[0].FULLNAM), "Иван"_cp);
        // Deletes the one record again, so that the next case also starts from an empty file and
        // may expect exactly one member.
        files::GET(LX_CUST, files::POINTER(LX_CUST));
        files::DELETE(LX_CUST);
    }
}

TEST_F(MemberForm, LongTextsAreCutToWhatTheFieldShows) {
    // Both texts fill the 40 characters of their fields, but the form shows 15. What must remain
    // is "Александр Серге" and "Санкт-Петербург", padded with 25 blanks to 40.
    const std::string_view full = "Александр Сергеевич Пушкин-Гончаров 1799"_cp;
    const std::string_view address = "Санкт-Петербург, набережная Мойки, 12/40"_cp;
    for (bool run_through : {false, true}) {
        SCOPED_TRACE(run_through ? "Ctrl+Enter" : "Enter through the fields");
        auto n = add(member("POET", full, address, 111111));
        prepare(action::kChange, n);
        FormRun change;
        if (run_through)
            change.keys({CTRL_ENTER});
        else
            change.keys({ENTER, ENTER, ENTER, ENTER});
        change.run(FRI_UP);

        EXPECT_EQ(ACTION, action::kDone);
        files::GET(LX_CUST, n);
        // The length is given because the field is compared at its full width of 40, trailing
        // blanks included.
        EXPECT_EQ(std::string_view(CST::FULLNAM, 40),
                  std::string(full.substr(0, 15)) + std::string(25, ' '));
        EXPECT_EQ(std::string_view(CST::ADDR, 40),
                  std::string(address.substr(0, 15)) + std::string(25, ' '));
        EXPECT_EQ(CST::PHONE.get(), 111111);
        // The second pass adds POET again and must not find the first one in the file.
        files::DELETE(LX_CUST);
    }
}

struct WriteCase {
    const char* label;
    int action;
    std::vector<int> keys;
    // In the order members() returns them, which is by name: ANNA is expected before IVAN although
    // it is added last.
    std::vector<std::string_view> names_after;
    friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.label; }
};

class Writes : public MemberForm, public ::testing::WithParamInterface<WriteCase> {};

// IVAN and PETR in the file; change and delete work on IVAN.
TEST_P(Writes, WriteTheRecordAndReportDone) {
    const WriteCase& c = GetParam();
    auto ivan = add(member("IVAN", "Иван"_cp, "Тверь"_cp, 10203));
    add(member("PETR", "Пётр"_cp));
    prepare(c.action, ivan);
    for (int k : c.keys) form.keys({k});
    run();

    EXPECT_EQ(ACTION, action::kDone);
    // The buffer and the current record number are saved as the form left them, before the reads
    // below replace them.
    CST::Record written = CST::RECORD;
    std::int32_t current = files::POINTER(LX_CUST);
    std::vector<std::string> names;
    for (auto& r : members()) names.emplace_back(text(r.USRNAM));
    EXPECT_EQ(names, std::vector<std::string>(c.names_after.begin(), c.names_after.end()));
    // A deleted record has nothing to compare; fetching its old number must fail with "not found".
    if (c.action == action::kDelete) {
        files::GET(LX_CUST, ivan);
        EXPECT_EQ(files::ERROR_CODE(), files::kRecordNotFound);
        return;
    }
    ASSERT_NE(current, 0);
    // A change rewrites the record in place: even with the new name ZOYA it keeps IVAN's number.
    if (c.action == action::kChange) {
        EXPECT_EQ(current, ivan);
    }
    files::GET(LX_CUST, current);
    EXPECT_EQ(CST::RECORD, written) << "the buffer holds the record as written";
}

// Turns a text and the keys after it into one list of codes: "PETR" with Enter, Up and Esc gives
// seven.
std::vector<int> keys(std::string_view cp866_text, std::vector<int> then) {
    std::vector<int> k = term::keys_of(cp866_text);
    k.insert(k.end(), then.begin(), then.end());
    return k;
}

// Found only because the callers are in this namespace; argument lookup for std::vector<int> would
// search std alone. The left list is taken by value, so appending leaves the caller's list as it
// was.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The round brackets in vector<int>(10, DEL) make ten Dels; braces would make a list of two codes.
// A delete needs just one Enter, because that form opens at its confirmation.
INSTANTIATE_TEST_SUITE_P(
    Modes, Writes,
    ::testing::Values(WriteCase{"Add",
                                action::kInsert,
                                keys("SIDOR", {ENTER}) + keys("Сидор"_cp, {ENTER}) +
                                    keys("Омск"_cp, {ENTER}) + keys("654321", {ENTER}),
                                {"IVAN", "PETR", "SIDOR"}},
                      WriteCase{"AddByRunThrough",
                                action::kInsert,
                                keys("ANNA", {ENTER}) + keys("Анна"_cp, {CTRL_ENTER}),
                                {"ANNA", "IVAN", "PETR"}},
                      WriteCase{"ChangeUserName",
                                action::kChange,
                                std::vector<int>{HOME} + std::vector<int>(10, DEL) +
                                    keys("ZOYA", {CTRL_ENTER}),
                                {"PETR", "ZOYA"}},
                      WriteCase{"ChangeEveryField",
                                action::kChange,
                                {ENTER, ENTER, ENTER, '9', '8', ENTER},
                                {"IVAN", "PETR"}},
                      WriteCase{"Delete", action::kDelete, {ENTER}, {"PETR"}}),
    [](const auto& tp) { return std::string(tp.param.label); });

TEST_F(MemberForm, ChangeStoresThePhoneTyped) {
    auto n = add(member("IVAN", "Иван"_cp, "", 10203));
    prepare(action::kChange, n);
    // Three Enters lead to the phone. Unlike a text field it needs no Dels first: the six digits
    // take the place of 10203.
    form.keys({ENTER, ENTER, ENTER}).type("987654").keys({ENTER});
    run();
    EXPECT_EQ(ACTION, action::kDone);
    files::GET(LX_CUST, n);
    EXPECT_EQ(CST::PHONE.get(), 987654);
}

TEST_F(MemberForm, DeleteWaitsAtTheConfirmation) {
    auto n = add(member("IVAN", "Иван"_cp));
    prepare(action::kDelete, n);
    int opened = form.mark();
    // Ctrl+Enter must not count as the confirmation, so a run-through cannot delete by accident.
    // It beeps like any wrong key, and only a plain Enter deletes.
    form.keys({CTRL_ENTER});
    int after_ctrl_enter = form.mark();
    form.keys({'x'});
    int after_other_key = form.mark();
    form.keys({UP});  // back to the first field, and on to the confirmation again
    int after_up = form.mark();
    form.keys({ENTER});
    run();

    WindowView w(form.at(opened));
    // The phone picture takes columns 20 to 27, so the cursor waits in the column just behind it.
    EXPECT_EQ(w.cursor(), std::make_pair(kPhoneRow, 28));
    EXPECT_EQ(message_line(form.at(opened)), as_message("Нажмите Enter для удаления записи"_cp));
    EXPECT_EQ(form.beeps_at(opened), 0);
    EXPECT_EQ(form.beeps_at(after_ctrl_enter), 1);
    EXPECT_EQ(form.beeps_at(after_other_key), 2);
    EXPECT_EQ(WindowView(form.at(after_up)).cursor(), std::make_pair(kPhoneRow, 28));
    // Still two beeps at the end: neither Up nor the confirming Enter added one.
    EXPECT_EQ(form.beeps(), 2);
    EXPECT_EQ(ACTION, action::kDone);
    EXPECT_TRUE(members().empty());
}

TEST_F(MemberForm, EscRestoresAChangedTextBeforeLeaving) {
    auto n = add(member("IVAN", "Иван"_cp));
    prepare(action::kChange, n);
    form.type("X");
    int typed = form.mark();
    // The first Esc only takes back the edit; a second is needed to leave, because the field's
    // text had been changed.
    form.keys({ESC});
    int restored = form.mark();
    form.keys({ESC});
    run();

    EXPECT_EQ(WindowView(form.at(typed)).trimmed(kNameRow, 20, 10), "XIVAN");
    WindowView w(form.at(restored));
    EXPECT_EQ(w.trimmed(kNameRow, 20, 10), "IVAN");
    EXPECT_EQ(w.cursor().first, kNameRow);
    EXPECT_FALSE(WindowView(form.final_frame()).found()) << "the second Esc leaves";
    // ACTION still holds the request, which tells the caller that nothing was written; a completed
    // form sets kDone.
    EXPECT_EQ(ACTION, action::kChange);
    ASSERT_EQ(members().size(), 1u);
    EXPECT_EQ(text(members()[0].USRNAM), "IVAN");
}

struct CancelCase {
    const char* label;
    int action;
    std::vector<int> keys;
    friend void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.label; }
};

class Cancel : public MemberForm, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(Cancel, LeavesWithoutWriting) {
    const CancelCase& c = GetParam();
    auto n = add(member("IVAN", "Иван"_cp, "Тверь"_cp, 10203));
    auto before = members();
    prepare(c.action, n);
    for (int k : c.keys) form.keys({k});
    run();
    // Leaving must show in all three places: the request stays in ACTION, the file is as before,
    // and the window is gone from the screen.
    EXPECT_EQ(ACTION, c.action);
    EXPECT_EQ(members(), before);
    EXPECT_FALSE(WindowView(form.final_frame()).found());
}

// Ctrl+Esc leaves at once, even with a half-edited field. After Up from the full name one Esc is
// enough, since Enter has already accepted the name. In the case with two Ups the second one, on
// the first field, must not close the form, or the Esc after it would remain unread.
INSTANTIATE_TEST_SUITE_P(
    Modes, Cancel,
    ::testing::Values(
        CancelCase{"AddCtrlEsc", action::kInsert,
                   keys("PETR", {ENTER}) + keys("Пётр"_cp, {CTRL_ESC})},
        CancelCase{"AddEscFromEmptyName", action::kInsert, {ESC}},
        CancelCase{"AddBackFromFullName", action::kInsert, keys("PETR", {ENTER, UP, ESC})},
        CancelCase{"ChangeCtrlEsc", action::kChange, keys("Z", {ENTER}) + keys("Z", {CTRL_ESC})},
        CancelCase{"ChangeUpToFirstField", action::kChange, {ENTER, UP, UP, ESC}},
        CancelCase{"DeleteEsc", action::kDelete, {ESC}},
        CancelCase{"DeleteCtrlEsc", action::kDelete, {CTRL_ESC}}),
    [](const auto& tp) { return std::string(tp.param.label); });

}  // namespace
}  // namespace forms_test
