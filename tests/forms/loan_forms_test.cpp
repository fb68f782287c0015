// The two loan forms: their windows, the current user's side and the start
// of every loan written, the friend looked up or picked from the member
// list, the due-date range, the run-through, and another station's change.

#include "forms/loan_forms.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "browse/friends.hpp"
#include "data/fields.hpp"
#include "data/globals.hpp"
#include "data/lx_cust.hpp"
#include "data/lx_data.hpp"
#include "runtime/screen/dates.hpp"
#include "runtime/term/keys.hpp"
#include "runtime/text/cp866.hpp"
#include "tests/forms/form_run.hpp"
#include "tests/forms/member_files.hpp"
#include "tests/support/file_station.hpp"

namespace forms_test {
namespace {

using namespace key;

// Window rows of the fields and of the message line.
constexpr int kThingRow = 3, kOwnerRow = 4, kUserRow = 5, kStartRow = 6, kDueRow = 7,
              kMessageRow = 9;

// Takes the parts in the order the form shows them, day first, and hands them to day_number year
// first.
std::int32_t day(int d, int m, int y) {
    return screen::day_number(y, m, d);
}

// Differs from the start dates the tests put on file, so a start rewritten by the form can be told
// from one left alone.
const std::int32_t kToday = day(25, 12, 2026);

// The record is value-initialised, since tests compare whole records and each field needs a
// definite value. A start of 0 stands for a loan with no start given.
DAT::Record loan(std::string_view thing, std::string_view owner, std::string_view user,
                 std::int32_t due, std::int32_t start = 0) {
    DAT::Record r{};
    data::put_text(r.SUBJ, thing);
    data::put_text(r.OWNER, owner);
    data::put_text(r.USER, user);
    r.BEGTIME.set(start);
    r.ENDTIME.set(due);
    return r;
}

// One of the two forms, with the loan field that is the current user's.
struct Form {
    const char* name;
    void (*procedure)();
    // Holds two member pointers, self and partner. For give_up self is OWNER, for take_up it is
    // USER; the tests compare it with OWNER to tell the forms apart.
    DAT::Sides sides;
    // Either 4 or 5; the current user's name is on the other of these two rows.
    int friend_row;
    std::uint8_t thing_colour;
};

// Each handed the member list's pick, as the loan lists hand it.
const Form kGiveUp{"give_up", [] { GIVE_UP(&pick_member); }, DAT::kLent, kUserRow, 0x1F};
const Form kTakeUp{"take_up", [] { TAKE_UP(&pick_member); }, DAT::kBorrowed, kOwnerRow, 0x1C};

// GoogleTest finds this by argument-dependent lookup and prints the form's name where it would
// otherwise print a pointer.
void PrintTo(const Form* f, std::ostream* os) {
    *os << f->name;
}

// LX_CUST with members ANNA, BORIS and VIKA, and LX_DATA, both open for
// shared use; the current user ALEX, today 25-12-26.
class LoanForms : public ::testing::TestWithParam<const Form*> {
protected:
    // LX_DATA is created only when absent, because the two-station fixture below has already made
    // it and let the other station share it before it calls this SetUp.
    void SetUp() override {
        members_file.emplace();
        if (!std::filesystem::exists("LX_DATA.DAT")) {
            files::CREATE(LX_DATA);
            files::CLOSE(LX_DATA);
        }
        files::SHARE(LX_DATA);
        ASSERT_EQ(files::ERROR_TEXT(), "");
        for (const char* name : {"ANNA", "BORIS", "VIKA"}) add(member(name, "x"));
        // These globals live as long as the test process, so each test sets them afresh and does
        // not inherit what the test before left.
        data::put_text(MY_NAME, "ALEX");
        TODAY_DATE = kToday;
        data::blank(MESSAGE);
    }
    void TearDown() override {
        files::CLOSE(LX_DATA);
        members_file.reset();
    }

    const Form& f() const { return *GetParam(); }

    // A loan of ALEX's (on the form's side) with `partner`.
    DAT::Record mine(std::string_view thing, std::string_view partner, std::int32_t due,
                     std::int32_t start = 0) const {
        // For give_up a loan with BORIS has OWNER ALEX and USER BORIS, for take_up the reverse.
        // ALEX is written out and not taken from MY_NAME, so a test may change MY_NAME and see
        // which name the form writes.
        const bool lent = f().sides.self == &DAT::Record::OWNER;
        return lent ? loan(thing, "ALEX", partner, due, start)
                    : loan(thing, partner, "ALEX", due, start);
    }

    // Overwrites the shared buffer DAT::RECORD, so call it before prepare_loan. The number
    // returned is what prepare_loan and the other station use to name this loan.
    static std::int32_t add_loan(const DAT::Record& r) {
        DAT::RECORD = r;
        files::ADD(LX_DATA);
        EXPECT_EQ(files::ERROR_TEXT(), "");
        return files::POINTER(LX_DATA);
    }

    // Walks the file in the order of the key DAT::GTK until a NEXT reports any error, the end of
    // the file included. Each record passes through DAT::RECORD, so a test that needs a certain
    // loan in the buffer must read it after this call.
    static std::vector<DAT::Record> loans() {
        std::vector<DAT::Record> all;
        files::SET(DAT::GTK);
        for (files::NEXT(LX_DATA); files::ERROR_CODE() == 0; files::NEXT(LX_DATA))
            all.push_back(DAT::RECORD);
        return all;
    }

    // The buffer as the list leaves it before calling the form.
    static void prepare_loan(int request, std::int32_t number = 0) {
        // An insert starts from a cleared buffer and record number 0, which names no loan; hence
        // no error check here. The other requests need a number that add_loan returned.
        if (request == action::kInsert) {
            DAT::clear();
            files::GET(LX_DATA, 0);
        } else {
            files::GET(LX_DATA, number);
            EXPECT_EQ(files::ERROR_TEXT(), "");
        }
        // The form takes its request from ACTION and reports through it as well: kDone after a
        // write or delete, while an abandoned insert leaves kInsert.
        ACTION = static_cast<std::int16_t>(request);
    }

    // FormRun appends its whole script at each run, so this shared one serves a single run per
    // test; tests with several rounds make a local FormRun for each.
    void run() { form.run(f().procedure); }

    // Declared first and so destroyed last, after the members that work with files.
    ScratchDir dir;
    std::optional<MemberFile> members_file;
    FormRun form;
};

// Ten rows of 40 cells are the whole window, frame included. A window that was not found gives ten
// empty lines, so the comparison fails with a readable difference.
std::string picture(const WindowView& w) {
    std::string p;
    for (int row = 1; row <= 10; ++row) p += cp866::to_utf8(w.cells(row, 1, 40)) + "\n";
    return p;
}

TEST_P(LoanForms, ShowTheLoanInTheirWindow) {
    // The stored start is 1 January 2027, yet the picture below expects 25-12-26: the form shows
    // today in its place.
    auto n = add_loan(mine("Лыжи"_cp, "BORIS", day(1, 3, 2027), day(1, 1, 2027)));
    prepare_loan(action::kChange, n);
    form.keys({ENTER});
    // Enter has just accepted the thing, so this is the screen at the next field's request for a
    // key.
    int after_thing = form.mark();
    form.keys({CTRL_ESC});
    run();

    const bool lent = f().sides.self == &DAT::Record::OWNER;
    WindowView w(form.at(after_thing));
    ASSERT_TRUE(w.found());
    // Both names are padded to five characters, which keeps the right border of the expected
    // picture in line for either form.
    const std::string owner = lent ? "ALEX " : "BORIS", user = lent ? "BORIS" : "ALEX ";
    EXPECT_EQ(picture(w),
              "╔══════════════════════════════════════╗\n"
              "║                                      ║\n"
              "║  Предмет         :  Лыжи             ║\n"
              "║  Владелец        :  " +
                  owner +
                  "            ║\n"
                  "║  Пользователь    :  " +
                  user +
                  "            ║\n"
                  "║  Начало проката  :  25-12-26         ║\n"
                  "║  Срок возврата   :   1-03-27         ║\n"
                  "║                                      ║\n"
                  "║        Изменение полей записи        ║\n"
                  "╚══════════════════════════════════════╝\n");
    struct Colour {
        int row, col;
        std::uint8_t attr;
    };
    // For give_up the friend is on row 5 and so the user on row 4; for take_up the other way
    // round.
    const int self_row = f().friend_row == kUserRow ? kOwnerRow : kUserRow;
    // Samples the first and last cells of fields that begin at column 23: a thing of 15 characters
    // ends at 23 + 15 - 1 = 37, a name of 10 at 32, a date of 8 at 30. The message line takes
    // columns 6 to 35. A wrong field width would thus show as a wrong colour at one of the ends.
    for (auto [row, col, attr] :
         {Colour{1, 1, 0x1F}, Colour{6, 40, 0x1F}, Colour{10, 30, 0x1F}, Colour{2, 2, 0x1B},
          Colour{kThingRow, 4, 0x1B}, Colour{kDueRow, 20, 0x1B},
          Colour{kThingRow, 23, f().thing_colour}, Colour{kThingRow, 37, f().thing_colour},
          Colour{f().friend_row, 23, 0x1E}, Colour{self_row, 23, 0x1F}, Colour{self_row, 32, 0x1F},
          Colour{kStartRow, 23, 0x1F}, Colour{kDueRow, 30, 0x1A}, Colour{kMessageRow, 6, 0x17},
          Colour{kMessageRow, 35, 0x17}})
        EXPECT_EQ(w.attr(row, col), attr) << "row " << row << " col " << col;
    EXPECT_EQ(w.cursor(), std::make_pair(f().friend_row, 23)) << "the friend's field is next";
}

// The whole screen as the user sees it: a new loan's form over a blank
// screen, the thing typed, the cursor on the friend.
TEST_P(LoanForms, TheWholeScreen) {
    prepare_loan(action::kInsert);
    form.type("Палатка"_cp).keys({ENTER});
    int typed = form.mark();
    // Leaves the form without writing. A key has to follow the mark, or run would report a
    // procedure still waiting.
    form.keys({CTRL_ESC});
    run();
    // One blank line, the ten of the window and fourteen blank ones make the 25 rows of the
    // screen. Rows are expected without trailing blanks, which is why the window's lines end at
    // its border.
    const std::string lent =
        "\n"
        "                    ╔══════════════════════════════════════╗\n"
        "                    ║                                      ║\n"
        "                    ║  Предмет         :  Палатка          ║\n"
        "                    ║  Владелец        :  ALEX             ║\n"
        "                    ║  Пользователь    :                   ║\n"
        "                    ║  Начало проката  :  25-12-26         ║\n"
        "                    ║  Срок возврата   :                   ║\n"
        "                    ║                                      ║\n"
        "                    ║       Добавление новой записи        ║\n"
        "                    ╚══════════════════════════════════════╝\n"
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
        "\n"
        "\n"
        "\n"
        "\n";
    const std::string borrowed =
        "\n"
        "                    ╔══════════════════════════════════════╗\n"
        "                    ║                                      ║\n"
        "                    ║  Предмет         :  Палатка          ║\n"
        "                    ║  Владелец        :                   ║\n"
        "                    ║  Пользователь    :  ALEX             ║\n"
        "                    ║  Начало проката  :  25-12-26         ║\n"
        "                    ║  Срок возврата   :                   ║\n"
        "                    ║                                      ║\n"
        "                    ║       Добавление новой записи        ║\n"
        "                    ╚══════════════════════════════════════╝\n"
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
        "\n"
        "\n"
        "\n"
        "\n";
    EXPECT_EQ(term::render_text(form.at(typed)),
              f().sides.self == &DAT::Record::OWNER ? lent : borrowed);
}

// Every loan written is the current user's, as typed, and starts today:
// also a change in which no field was edited.
TEST_P(LoanForms, WriteTheCurrentUserAndTodayIntoEveryLoan) {
    // The loan on file says ALEX, so finding "alex" afterwards proves that the form wrote the
    // name, and wrote it without capitals.
    data::put_text(MY_NAME, "alex");
    auto n = add_loan(mine("Лыжи"_cp, "BORIS", day(1, 3, 2027), day(1, 1, 2027)));
    prepare_loan(action::kChange, n);
    // The only key of the script: the form must fill in the user and the start even though no
    // field was visited.
    form.keys({CTRL_ENTER});
    run();

    ASSERT_EQ(ACTION, action::kDone);
    auto all = loans();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(text(all[0].*f().sides.self), "alex");
    EXPECT_EQ(text(all[0].*f().sides.partner), "BORIS");
    EXPECT_EQ(all[0].BEGTIME.get(), kToday) << "today, read back through the date field";
    EXPECT_EQ(all[0].ENDTIME.get(), day(1, 3, 2027));
    EXPECT_EQ(files::POINTER(LX_DATA), n) << "the written loan is current";
}

TEST_P(LoanForms, AFriendTypedInSmallLatinLettersIsShownInCapitalsAndFound) {
    prepare_loan(action::kInsert);
    form.type("Мяч"_cp).keys({ENTER}).type("boris");
    int typed = form.mark();
    form.keys({ENTER});
    int found = form.mark();
    // Only the digits are typed, day, month and year: 010327 is 1 March 2027. Enter on this last
    // field writes the loan.
    form.type("010327").keys({ENTER});
    run();

    EXPECT_EQ(WindowView(form.at(typed)).trimmed(f().friend_row, 23, 10), "BORIS");
    EXPECT_EQ(WindowView(form.at(found)).cursor().first, kDueRow) << "no member list opened";
    ASSERT_EQ(ACTION, action::kDone);
    auto all = loans();
    ASSERT_EQ(all.size(), 1u);
    // Compares the whole record, so the start date and the user's side, neither of them typed, are
    // checked too.
    EXPECT_EQ(all[0], mine("Мяч"_cp, "BORIS", day(1, 3, 2027), kToday));
}

// Recognises the list by its title, which must be on the screen in full.
bool member_list_open(const term::Frame& frame) {
    return shows(frame, "Члены клуба проката");
}

TEST_P(LoanForms, AFriendWhoIsNoMemberIsPickedFromTheMemberList) {
    {
        SCOPED_TRACE("picked");
        prepare_loan(action::kInsert);
        FormRun local;
        local.type("Мяч"_cp).keys({ENTER}).type("B").keys({ENTER});
        int listed = local.mark();
        local.keys({ENTER});  // BORIS, the first member not below "B"
        int picked = local.mark();
        local.keys({CTRL_ESC});
        local.run(f().procedure);
        EXPECT_TRUE(member_list_open(local.at(listed)));
        WindowView w(local.at(picked));
        EXPECT_FALSE(member_list_open(local.at(picked)));
        EXPECT_EQ(w.trimmed(f().friend_row, 23, 10), "BORIS");
        EXPECT_EQ(w.cursor().first, kDueRow);
        EXPECT_EQ(ACTION, action::kInsert) << "kept around the member list";
    }
    {
        SCOPED_TRACE("none picked");
        prepare_loan(action::kInsert);
        FormRun local;
        // The first Enter accepts the thing, the second opens the list for CAT, and Esc closes it
        // without a pick.
        local.type("Мяч"_cp).keys({ENTER}).type("CAT").keys({ENTER, ESC});
        int back = local.mark();
        local.keys({CTRL_ESC});
        local.run(f().procedure);
        WindowView w(local.at(back));
        EXPECT_FALSE(member_list_open(local.at(back)));
        EXPECT_EQ(w.trimmed(f().friend_row, 23, 10), "CAT") << "the typed name is kept";
        EXPECT_EQ(w.cursor().first, f().friend_row) << "the cursor on it";
        // Both rounds work on the same files, so this also shows that the first one, left after
        // its pick, wrote nothing.
        EXPECT_TRUE(loans().empty());
    }
}

struct DueCase {
    const char* label;
    const char* typed;  // over the due-date field; "" leaves it blank
    bool accepted;
    std::int32_t stored;
    // A name before :: is looked up among namespaces and types only, so key::ENTER still means the
    // namespace although the field has the same name.
    int key = key::ENTER;  // after the typing
};

TEST_P(LoanForms, TakeWholeDueDatesFrom22October1972To31December2071) {
    // The two-digit years 72 to 99 are taken as 19yy and 00 to 71 as 20yy, so 311271 is the last
    // day of 2071 and 221072 the first day accepted, in 1972. That day's number is written as a
    // literal, which keeps the case independent of day_number. Refused cases carry 0, which is not
    // looked at.
    const DueCase cases[] = {
        {"last_of_1999", "311299", true, day(31, 12, 1999)},
        {"first_of_2000", "010100", true, day(1, 1, 2000)},
        {"last_of_2071", "311271", true, day(31, 12, 2071)},
        {"first_day", "221072", true, 62755},
        {"blank", "", false, 0},
        {"day_before_the_first", "211072", false, 0},
        {"the_first_of_1972", "010172", false, 0},
        // A blank digit is a digit not typed, but for the day's first.
        {"day_and_month_only", "0101", false, 0},
        {"half_a_year", "01012", false, 0},
        {"day_s_second_digit_blank", "1 0127", false, 0},
        {"month_s_first_digit_blank", "01 127", false, 0},
        {"day_s_first_digit_blank", " 10127", true, day(1, 1, 2027)},
        // Ctrl+Enter stores the fields and runs through them: the same refusal.
        {"half_a_year_then_ctrl_enter", "01012", false, 0, CTRL_ENTER},
        {"every_digit_then_ctrl_enter", "100127", true, day(10, 1, 2027), CTRL_ENTER},
    };
    for (const DueCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Loans accepted in earlier cases stay on file, so each case is judged by the growth of
        // the count and not by the count itself.
        const auto before = loans().size();
        prepare_loan(action::kInsert);
        FormRun local;
        local.type("Мяч"_cp).keys({ENTER}).type("BORIS").keys({ENTER}).type(c.typed).keys({c.key});
        // After an accepted date the form returns at once and this request never comes, so the
        // mark is read only in the refused branch.
        int checked = local.mark();
        // A refused date leaves the form open, and it needs one more key to end.
        if (!c.accepted) local.keys({CTRL_ESC});
        local.run(f().procedure);
        if (c.accepted) {
            EXPECT_EQ(ACTION, action::kDone);
            ASSERT_EQ(loans().size(), before + 1);
            EXPECT_EQ(local.beeps(), 0);
        } else {
            EXPECT_EQ(ACTION, action::kInsert);
            EXPECT_EQ(local.beeps_at(checked), 1);
            EXPECT_EQ(WindowView(local.at(checked)).cursor().first, kDueRow);
            EXPECT_EQ(loans().size(), before);
        }
        if (c.accepted) {
            bool stored = false;
            // The new loan may be anywhere in the list, so all are searched. The accepted cases
            // have different due dates, so a match cannot come from an earlier case.
            for (auto& r : loans()) stored = stored || r.ENDTIME.get() == c.stored;
            EXPECT_TRUE(stored);
        }
    }
}

TEST_P(LoanForms, CtrlEnterLooksTheFriendUpOnItsWayThroughTheFields) {
    {
        SCOPED_TRACE("insert, from the thing field");
        prepare_loan(action::kInsert);
        FormRun local;
        // The friend's field is still empty, so the run through the fields stops there and opens
        // the member list.
        local.type("Мяч"_cp).keys({CTRL_ENTER});
        int ran = local.mark();
        // The first closes the member list, the second the form.
        local.keys({CTRL_ESC, CTRL_ESC});
        local.run(f().procedure);
        EXPECT_TRUE(member_list_open(local.at(ran)));
    }
    {
        SCOPED_TRACE("change, before the friend's field was reached");
        // add_loan writes straight to the file, past the form's lookup, which is how a partner who
        // is no member gets there.
        auto n = add_loan(mine("Лыжи"_cp, "GHOST", day(1, 3, 2027)));
        prepare_loan(action::kChange, n);
        FormRun local;
        local.keys({CTRL_ENTER});
        int ran = local.mark();
        local.keys({ESC, CTRL_ESC});
        local.run(f().procedure);
        EXPECT_TRUE(member_list_open(local.at(ran))) << "GHOST is no member";
        // The insert round above was abandoned, so GHOST's loan is the only one and index 0 is
        // sure to be it.
        EXPECT_EQ(text(loans().at(0).*f().sides.partner), "GHOST") << "nothing written";
    }
}

TEST_P(LoanForms, DeleteWaitsForEnterAndDeletes) {
    auto keep = add_loan(mine("Лыжи"_cp, "BORIS", day(1, 3, 2027)));
    auto n = add_loan(mine("Мяч"_cp, "VIKA", day(2, 3, 2027)));
    prepare_loan(action::kDelete, n);
    // Any key but Enter should be refused: one beep, and the form goes on waiting.
    form.keys({'x'});
    int refused = form.mark();
    form.keys({ENTER});
    run();
    EXPECT_EQ(form.beeps_at(refused), 1);
    EXPECT_EQ(ACTION, action::kDone);
    auto all = loans();
    ASSERT_EQ(all.size(), 1u);
    // Read after loans(), which uses the same buffer. Comparing with the loan fetched by its
    // number shows that the right one of the two was kept.
    files::GET(LX_DATA, keep);
    EXPECT_EQ(all[0], DAT::RECORD);
}

// The parameters are pointers to constants of static storage, valid whenever the tests run. The
// form's name becomes the suffix of the test's name, so it must keep to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Both, LoanForms, ::testing::Values(&kGiveUp, &kTakeUp),
                         [](const auto& p) { return std::string(p.param->name); });

// ---- Beside another station -----------------------------------------------

class LoanFormsBesideAnotherStation : public LoanForms {
protected:
    // The other station is forked before this process opens LX_DATA.
    void SetUp() override {
        // Created and closed again before the fork: the other station needs a file to share, and
        // the base SetUp then finds it there and leaves it as it is.
        files::CREATE(LX_DATA);
        files::CLOSE(LX_DATA);
        other.emplace();
        ASSERT_EQ(other->share(), 0);
        LoanForms::SetUp();
    }
    void TearDown() override {
        // The reverse of SetUp: this station closes its files first, then the other one ends.
        LoanForms::TearDown();
        other.reset();
    }
    std::optional<test_support::LoanStation> other;
};

TEST_P(LoanFormsBesideAnotherStation, AChangeOfALoanChangedMeanwhileShowsTheOtherValues) {
    auto n = add_loan(mine("Лыжи"_cp, "BORIS", day(1, 3, 2027), day(1, 1, 2027)));
    const DAT::Record theirs = mine("Лыжи горные"_cp, "VIKA", day(9, 3, 2027), day(1, 1, 2027));
    prepare_loan(action::kChange, n);
    // Filed under key 0, so it runs when the form first asks for a key. By then the form has been
    // called with the old record in the buffer, and the change falls between that read and the
    // write.
    form.then([&] { ASSERT_EQ(other->put(n, theirs), 0); });
    // Edits the thing to "Лыжи!" and tries to write it, which must run into the other station's
    // change.
    form.keys({END}).type("!").keys({CTRL_ENTER});
    int conflict = form.mark();
    form.keys({CTRL_ENTER});  // completed again on their values
    run();

    WindowView w(form.at(conflict));
    EXPECT_EQ(w.trimmed(kMessageRow, 6, 30), "Значение изменено другой станцией"_cp.substr(0, 30));
    EXPECT_EQ(w.trimmed(kThingRow, 23, 15), "Лыжи горные"_cp) << "their values, the edit dropped";
    EXPECT_EQ(w.trimmed(f().friend_row, 23, 10), "VIKA");
    EXPECT_EQ(w.cursor().first, kThingRow);
    EXPECT_EQ(form.beeps_at(conflict), 1);
    ASSERT_EQ(ACTION, action::kDone);
    auto all = loans();
    ASSERT_EQ(all.size(), 1u);
    // The other station's thing, friend and due date are kept, but the start is today and not
    // their 1 January: the second Ctrl+Enter wrote the record through the form.
    EXPECT_EQ(all[0], mine("Лыжи горные"_cp, "VIKA", day(9, 3, 2027), kToday));
}

TEST_P(LoanFormsBesideAnotherStation, ADeleteOfALoanDeletedMeanwhileIsDone) {
    auto n = add_loan(mine("Лыжи"_cp, "BORIS", day(1, 3, 2027)));
    prepare_loan(action::kDelete, n);
    // The loan vanishes while the form waits for its confirmation, so Enter finds nothing left to
    // delete. That counts as done, since the loan is gone as the user asked.
    form.then([&] { ASSERT_EQ(other->remove(n), 0); });
    form.keys({ENTER});
    run();
    EXPECT_EQ(ACTION, action::kDone);
    EXPECT_TRUE(loans().empty());
    EXPECT_FALSE(shows(form.final_frame(), "Program Stop"));
}

// A TEST_P belongs to the fixture it names, so this suite needs an instantiation of its own; the
// tests of LoanForms are not repeated with the second station.
INSTANTIATE_TEST_SUITE_P(Both, LoanFormsBesideAnotherStation, ::testing::Values(&kGiveUp, &kTakeUp),
                         [](const auto& p) { return std::string(p.param->name); });

}  // namespace
}  // namespace forms_test
