// The two loan lists on real files: the current user's range of the key,
// its order, paging and scrolling, the form calls, and both lists seeing one
// loan from its two sides.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "browse/loan_lists.hpp"
#include "data/globals.hpp"
#include "data/lx_cust.hpp"
#include "data/lx_data.hpp"
#include "runtime/files/fault_env.hpp"
#include "runtime/files/files.hpp"
#include "runtime/screen/dates.hpp"
#include "runtime/screen/screen.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/term/keys.hpp"
#include "runtime/text/cp866.hpp"
#include "tests/support/file_station.hpp"
#include "tests/support/headless_run.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

using Rows = std::vector<std::string>;

// Where a list stands on the screen (0-based): its rows at screen rows
// 15-19, the bar from `bar_col`, the thing, the friend and the due date.
struct Geometry {
    int bar_col, thing_col, partner_col, due_col;
    const char* title;
};

// One of the two lists, with the loan field that is the current user's.
struct Side {
    const char* name;
    const browse::ListDef& (*list)();
    DAT::Sides sides;
    Geometry at;
};

const Side kLent{"lent", &browse::lent_list, DAT::kLent, {14, 15, 35, 54, "Мои вещи у друзей"}};
const Side kBorrowed{
    "borrowed", &browse::borrowed_list, DAT::kBorrowed, {15, 16, 36, 53, "Вещи друзей у меня"}};

void PrintTo(const Side* s, std::ostream* os) {
    *os << s->name;
}

std::string cells(const term::Frame& f, int row, int col, int count) {
    std::string cp;
    for (int c = col; c < col + count; ++c) cp += static_cast<char>(f.at(row, c).ch);
    cp.erase(cp.find_last_not_of(' ') + 1);
    return cp866::to_utf8(cp);
}

// What a loan list shows: its five rows as "thing|friend|due" ("" for a
// blank row) and the bar's row (0: none).
struct View {
    Rows rows;
    int bar = 0;
    bool open = false;
};

View view_of(const term::Frame& f, const Geometry& g) {
    View v;
    v.open = cells(f, 11, 0, 80).find(g.title) != std::string::npos;
    for (int r = 0; r < 5; ++r) {
        std::string thing = cells(f, 15 + r, g.thing_col, 15);
        std::string partner = cells(f, 15 + r, g.partner_col, 10);
        std::string due = cells(f, 15 + r, g.due_col, 8);
        v.rows.push_back(thing.empty() && partner.empty() ? "" : thing + "|" + partner + "|" + due);
        if (((f.at(15 + r, g.bar_col).attr >> 4) & 7) != 1) v.bar = r + 1;
    }
    return v;
}

std::string describe(const View& v) {
    std::string s = "[";
    for (const auto& r : v.rows) s += "'" + r + "' ";
    return s + "] bar " + std::to_string(v.bar);
}

template <std::size_t N>
void put(char (&field)[N], const std::string& utf8) {
    data::put_text(field, cp866::from_utf8(utf8));
}

std::int32_t day(int d, int m, int y) {
    return screen::day_number(y, m, d);
}

class LoanLists : public ::testing::TestWithParam<const Side*> {
protected:
    void SetUp() override {
        dir_.emplace("loans", test_support::ScratchDir::Enter::kYes);
        for (files::File* f : {&LX_CUST, &LX_DATA}) {
            files::CREATE(*f);
            files::CLOSE(*f);
        }
        before_opening();
        for (files::File* f : {&LX_CUST, &LX_DATA}) {
            files::SHARE(*f);
            ASSERT_EQ(files::ERROR_TEXT(), "");
        }
        ACTION = action::kDone;
        set_user("ALEX");
        DAT::clear();
        CST::clear();
    }
    void TearDown() override {
        files::CLOSE(LX_CUST);
        files::CLOSE(LX_DATA);
        dir_.reset();
    }

    // Between making the files and opening them here (another station's
    // process must not inherit them open).
    virtual void before_opening() {}

    const Side& side() const { return *GetParam(); }

    static void set_user(const std::string& utf8) { put(MY_NAME, utf8); }

    // A loan of anyone's; returns its record number.
    static std::int32_t add_loan(const std::string& thing, const std::string& owner,
                                 const std::string& user, std::int32_t due) {
        DAT::clear();
        put(DAT::SUBJ, thing);
        put(DAT::OWNER, owner);
        put(DAT::USER, user);
        DAT::ENDTIME.set(due);
        files::ADD(LX_DATA);
        EXPECT_EQ(files::ERROR_TEXT(), "") << thing;
        std::int32_t n = files::POINTER(LX_DATA);
        DAT::clear();
        return n;
    }

    // A loan whose current-user side is `self` and whose friend is `partner`
    // in the list under test.
    std::int32_t add_mine(const std::string& thing, const std::string& partner, std::int32_t due,
                          const std::string& self = "ALEX") {
        const bool lent = side().sides.self == &DAT::Record::OWNER;
        return lent ? add_loan(thing, self, partner, due) : add_loan(thing, partner, self, due);
    }

    // Runs the list with each batch given when the list waits for a key.
    // views[i] is the screen when batch i was due; views.back() when the list
    // returned. A form of the test's own stands in for the list's when given.
    std::vector<View> run(const std::vector<std::vector<int>>& batches,
                          std::function<void()> form = {}) {
        term::Headless terminal;
        std::vector<View> views;
        frames.clear();
        beeps.clear();
        test_support::Batches feed(terminal, batches,
                                   [&](std::size_t i, const term::Frame& screen) {
                                       views.push_back(view_of(screen, side().at));
                                       frames.push_back(screen);
                                       beeps.push_back(terminal.beeps());
                                       if (between) between(i);
                                   });
        browse::ListDef list = side().list();
        static std::function<void()> stand_in;
        stand_in = std::move(form);
        if (stand_in) list.form = [] { stand_in(); };
        const test_support::Outcome o =
            test_support::run_headless(terminal, [&] { browse::run(list); });
        EXPECT_EQ(o.end, test_support::End::Returned)
            << (feed.asked_for_more() ? "the list still waits for a key" : o.message);
        EXPECT_TRUE(feed.all_given()) << "the list left before every batch was given";
        views.push_back(view_of(o.screen, side().at));
        frames.push_back(o.screen);
        beeps.push_back(terminal.beeps());
        return views;
    }

    std::vector<int> beeps;           // the bells rung by the time each view was taken
    std::vector<term::Frame> frames;  // the screens behind the views
    // Called whenever a batch is due, before it is given (the batch's index).
    std::function<void(std::size_t)> between;

private:
    std::optional<test_support::ScratchDir> dir_;
};

std::vector<std::vector<int>> one_by_one(const std::vector<int>& keys) {
    std::vector<std::vector<int>> batches;
    for (int k : keys) batches.push_back({k});
    batches.push_back({key::ESC});
    return batches;
}

// ---- What the list holds --------------------------------------------------

TEST_P(LoanLists, ShowTheUsersLoansByDueDateThenFriendAndNoOthers) {
    const std::int32_t d1 = day(1, 3, 2027), d2 = day(5, 3, 2027);
    add_mine("Зонт", "VIKA", d2);
    add_mine("Лыжи", "BORIS", d1);
    add_mine("Книга о путешествиях", "ANNA", d1);  // cut to 15 characters
    add_mine("Книга о путешествиях", "ANNA", d1);  // the same loan twice: both are listed
    add_mine("Мяч", "OLGA", d1, "alex");           // Latin case is the key's: ALEX's too
    // Not ALEX's in this list: other members' loans, ALEX on the other side,
    // and a name that only begins like the user's.
    add_loan("Чайник", "BORIS", "VIKA", d1);
    add_loan("Пила", "ALEXEY", "ALEXEY", d1);
    add_loan("Весло", "AAAA", "ZZZZ", d1);
    if (side().sides.self == &DAT::Record::OWNER)
        add_loan("Гитара", "OLGA", "ALEX", d1);
    else
        add_loan("Гитара", "ALEX", "OLGA", d1);

    auto views = run(one_by_one({}));
    EXPECT_EQ(views[0].rows,
              (Rows{"Книга о путешес|ANNA|" + screen::format_date(d1),
                    "Книга о путешес|ANNA|" + screen::format_date(d1),
                    "Лыжи|BORIS|" + screen::format_date(d1), "Мяч|OLGA|" + screen::format_date(d1),
                    "Зонт|VIKA|" + screen::format_date(d2)}))
        << describe(views[0]);
    EXPECT_EQ(views[0].bar, 1);
    EXPECT_FALSE(views.back().open) << "Esc leaves the list";
}

// The whole screen as the user sees it, over a blank screen: the window at
// its place, the user's loans, the bar moved to the second, the legend in its
// colours.
TEST_P(LoanLists, TheWholeScreen) {
    add_mine("Палатка двухместная", "BORIS", day(1, 3, 2027));
    add_mine("Лыжи", "ANNA", day(9, 3, 2027));
    add_mine("Мяч", "VIKA", day(28, 12, 2030));
    run(one_by_one({key::DOWN}));
    struct Picture {
        std::string screen, bar, legend;
    };
    const Picture lent{
        "\n"
        "\n"
        "\n"
        "\n"
        "\n"
        "\n"
        "\n"
        "\n"
        "\n"
        "         ╔══════════════════════════════════════════════════════════╗\n"
        "         ║                                                          ║\n"
        "         ║                  Мои вещи у друзей :                     ║\n"
        "         ║                                                          ║\n"
        "         ║          Вещь            Кто взял        Когда вернет    ║\n"
        "         ║                                                          ║\n"
        "         ║     Палатка двухмес     BORIS               1-03-27      ║\n"
        "         ║     Лыжи                ANNA                9-03-27      ║\n"
        "         ║     Мяч                 VIKA               28-12-30      ║\n"
        "         ║                                                          ║\n"
        "         ║                                                          ║\n"
        "         ║ ┌─────────────────┬─────────────────┬──────────────────┐ ║\n"
        "         ║ │ INS - Добавить  │  DEL - Удалить  │  ENTER - Детали  │ ║\n"
        "         ║ └─────────────────┴─────────────────┴──────────────────┘ ║\n"
        "         ╚══════════════════════════════════════════════════════════╝\n"
        "\n",
        "1F 1B 1B 1B 1B B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 "
        "B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 "
        "B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 1B 1B 1B 1B 1B 1F",
        "1F 1B 1F 1B 1D 1D 1D 1D 17 17 17 17 17 17 17 17 17 17 1B 1B "
        "1F 1B 1D 1D 1D 1D 17 17 17 17 17 17 17 17 17 17 1B 1B 1F 1B "
        "1D 1D 1D 1D 1D 1D 1B 17 17 17 17 17 17 17 17 1B 1B 1F 1B 1F"};
    const Picture borrowed{
        "\n"
        "\n"
        "\n"
        "\n"
        "\n"
        "\n"
        "\n"
        "\n"
        "\n"
        "          ╔═══════════════════════════════════════════════════════════╗\n"
        "          ║                                                           ║\n"
        "          ║                 Вещи друзей у меня                        ║\n"
        "          ║                                                           ║\n"
        "          ║         Вещь             Владелец      Когда вернуть      ║\n"
        "          ║                                                           ║\n"
        "          ║     Палатка двухмес     BORIS             1-03-27         ║\n"
        "          ║     Лыжи                ANNA              9-03-27         ║\n"
        "          ║     Мяч                 VIKA             28-12-30         ║\n"
        "          ║                                                           ║\n"
        "          ║                                                           ║\n"
        "          ║ ┌──────────────────┬─────────────────┬──────────────────┐ ║\n"
        "          ║ │  INS - Вставить  │  DEL - Удалить  │  ENTER - Детали  │ ║\n"
        "          ║ └──────────────────┴─────────────────┴──────────────────┘ ║\n"
        "          ╚═══════════════════════════════════════════════════════════╝\n"
        "\n",
        "1F 1B 1B 1B 1B B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 "
        "B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 "
        "B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 B1 1B 1B 1B 1B 1B 1B 1B 1B "
        "1F",
        "1F 1B 1F 1B 1D 1D 1D 1D 1D 17 17 17 17 17 17 17 17 17 17 1B "
        "1B 1F 1B 1D 1D 1D 1D 1D 17 17 17 17 17 17 17 17 17 17 1B 1F "
        "1B 1D 1D 1D 1D 1D 1D 1B 17 17 17 17 17 17 17 17 17 1B 1F 1B "
        "1F"};
    const bool is_lent = side().sides.self == &DAT::Record::OWNER;
    const Picture& want = is_lent ? lent : borrowed;
    const int left = side().at.bar_col - 5, cols = is_lent ? 60 : 61;  // the window's
    EXPECT_EQ(term::render_text(frames[1]), want.screen);
    EXPECT_EQ(term::render_attrs(frames[1], 16, left, cols), want.bar) << "the bar's row";
    EXPECT_EQ(term::render_attrs(frames[1], 21, left, cols), want.legend) << "the legend";
}

TEST_P(LoanLists, TheUsersNameTypedInSmallLatinLettersFindsTheSameLoans) {
    add_mine("Лыжи", "BORIS", day(1, 3, 2027));
    add_mine("Мяч", "OLGA", day(2, 3, 2027), "alex");
    for (const char* typed : {"ALEX", "alex", "Alex"}) {
        SCOPED_TRACE(typed);
        set_user(typed);
        auto views = run(one_by_one({}));
        ASSERT_EQ(views[0].rows.size(), 5u);
        EXPECT_EQ(views[0].rows[0].substr(0, 8), "Лыжи") << describe(views[0]);
        EXPECT_EQ(views[0].rows[1].substr(0, 6), "Мяч") << describe(views[0]);
    }
}

// The list's own bound of the user's range folds Latin letters up to 'z',
// as the key does: the key alone would find where her loans begin, and the
// list would then take each of them for one below her range.
TEST_P(LoanLists, AUserNameWithAZInSmallLettersFindsTheLoansInCapitals) {
    add_mine("Лыжи", "BORIS", day(1, 3, 2027), "LIZZY");
    add_mine("Мяч", "OLGA", day(2, 3, 2027), "Lizzy");
    add_mine("Зонт", "VIKA", day(3, 3, 2027), "LIZZY");
    add_mine("Пила", "ANNA", day(1, 3, 2027), "LIZZX");
    add_mine("Весло", "ANNA", day(1, 3, 2027), "LIZZZ");
    const Rows want{"Лыжи|BORIS|" + screen::format_date(day(1, 3, 2027)),
                    "Мяч|OLGA|" + screen::format_date(day(2, 3, 2027)),
                    "Зонт|VIKA|" + screen::format_date(day(3, 3, 2027)), "", ""};
    for (const char* typed : {"lizzy", "LIZZY", "lIzZy"}) {
        SCOPED_TRACE(typed);
        set_user(typed);
        auto views = run(one_by_one({key::CTRL_PGDN}),
                         [] { ADD_FAILURE() << "the list found none of her loans"; });
        ASSERT_EQ(views.size(), 3u);
        EXPECT_EQ(views[0].rows, want) << describe(views[0]);
        EXPECT_EQ(views[1].rows, want) << describe(views[1]);
        EXPECT_EQ(views[1].bar, 3) << describe(views[1]);
    }
}

// A name of all ten characters fills the key's first component: the range
// is that whole field, with no blank after it to stop at.
TEST_P(LoanLists, AUserNameOfAllTenCharactersHasHerLoansAndNoOthers) {
    const std::string kName = "ALEXANDROV";
    ASSERT_EQ(kName.size(), sizeof MY_NAME);
    for (int i = 1; i <= 6; ++i)
        add_mine("loan" + std::to_string(i), "BORIS", day(i, 4, 2027), kName);
    add_mine("shorter", "BORIS", day(1, 4, 2027), "ALEXANDRO");
    add_mine("below", "BORIS", day(2, 4, 2027), "ALEXANDROU");
    add_mine("above", "BORIS", day(3, 4, 2027), "ALEXANDROW");
    set_user(kName);
    auto views = run(one_by_one({key::PGDN, key::CTRL_PGUP, key::CTRL_PGDN, key::DOWN}));
    auto rows = [](int first, int last) {
        Rows r;
        for (int i = first; i <= last; ++i)
            r.push_back("loan" + std::to_string(i) + "|BORIS|" +
                        screen::format_date(day(i, 4, 2027)));
        return r;
    };
    EXPECT_EQ(views[0].rows, rows(1, 5)) << describe(views[0]);
    EXPECT_EQ(views[1].rows, rows(2, 6)) << "PgDn: " << describe(views[1]);
    EXPECT_EQ(views[2].rows, rows(1, 5)) << "Ctrl+PgUp: " << describe(views[2]);
    EXPECT_EQ(views[3].rows, rows(2, 6)) << "Ctrl+PgDn: " << describe(views[3]);
    EXPECT_EQ(views[3].bar, 5);
    EXPECT_EQ(views[4].rows, rows(2, 6)) << "Down past her last: " << describe(views[4]);
}

TEST_P(LoanLists, CyrillicNamesOfAnotherCaseAreAnotherMember) {
    add_mine("Лыжи", "BORIS", day(1, 3, 2027), "ПЕТЯ");
    add_mine("Мяч", "OLGA", day(2, 3, 2027), "петя");
    set_user("ПЕТЯ");
    auto views = run(one_by_one({}));
    EXPECT_EQ(views[0].rows,
              (Rows{"Лыжи|BORIS|" + screen::format_date(day(1, 3, 2027)), "", "", "", ""}))
        << describe(views[0]);
}

// ---- Moving over it ---------------------------------------------------------

struct MoveCase {
    const char* what;
    std::vector<int> keys;
    std::vector<int> things;  // the loans shown after the keys, by number
    int bar;
};

// ALEX's loans 1..8 due on consecutive days, between other owners' loans
// before and after them in both keys.
class LoanListMoves : public LoanLists {
protected:
    void SetUp() override {
        LoanLists::SetUp();
        for (int i = 1; i <= 8; ++i) {
            add_loan("before" + std::to_string(i), "AAAA", "AAAA", day(i, 1, 2027));
            add_mine("loan" + std::to_string(i), "BORIS", day(i, 4, 2027));
            add_loan("after" + std::to_string(i), "ZZZZ", "ZZZZ", day(i, 1, 2027));
        }
    }
    static std::int32_t number_of(const std::string& thing) {
        files::SET(DAT::GTK);
        for (files::NEXT(LX_DATA); files::ERROR_CODE() == 0; files::NEXT(LX_DATA))
            if (std::string(DAT::SUBJ, thing.size()) == thing && DAT::SUBJ[thing.size()] == ' ')
                return files::POINTER(LX_DATA);
        ADD_FAILURE() << thing;
        return 0;
    }
    static std::string row(int i) {
        return "loan" + std::to_string(i) + "|BORIS|" + screen::format_date(day(i, 4, 2027));
    }
};

TEST_P(LoanListMoves, StepAndPageWithinTheUsersLoans) {
    using namespace key;
    const std::vector<MoveCase> cases = {
        {"opens_on_the_first_five", {}, {1, 2, 3, 4, 5}, 1},
        {"down_on_the_bottom_row_scrolls_by_one", {END, DOWN}, {2, 3, 4, 5, 6}, 5},
        {"down_past_the_last_changes_nothing", {END, DOWN, DOWN, DOWN, DOWN}, {4, 5, 6, 7, 8}, 5},
        {"up_on_the_top_row_scrolls_by_one", {PGDN, UP}, {3, 4, 5, 6, 7}, 1},
        {"up_before_the_first_changes_nothing", {UP}, {1, 2, 3, 4, 5}, 1},
        {"pgdn_near_the_end_shows_the_last", {PGDN}, {4, 5, 6, 7, 8}, 1},
        {"pgdn_keeps_the_bars_row", {DOWN, DOWN, PGDN}, {4, 5, 6, 7, 8}, 3},
        {"pgup_back_to_the_first", {PGDN, PGUP}, {1, 2, 3, 4, 5}, 1},
        {"ctrl_pgdn_the_last_five_bar_on_the_last", {CTRL_PGDN}, {4, 5, 6, 7, 8}, 5},
        {"ctrl_pgup_the_first_five_bar_on_the_first", {CTRL_PGDN, CTRL_PGUP}, {1, 2, 3, 4, 5}, 1},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto views = run(one_by_one(c.keys));
        Rows want;
        for (int i : c.things) want.push_back(row(i));
        const View& v = views[c.keys.size()];
        EXPECT_EQ(v.rows, want) << describe(v);
        EXPECT_EQ(v.bar, c.bar) << describe(v);
    }
}

TEST_P(LoanListMoves, PrintableKeysAndBackspaceChangeNothing) {
    auto views = run(
        one_by_one({key::DOWN, 'k', static_cast<unsigned char>("Ж"_cp[0]), key::BACKSPACE, ' '}));
    for (std::size_t i = 1; i < views.size() - 1; ++i) {
        EXPECT_EQ(views[i].rows, views[1].rows) << i;
        EXPECT_EQ(views[i].bar, 2) << i;
    }
    EXPECT_EQ(beeps.back(), 0);
}

// ---- Its form --------------------------------------------------------------

// The stand-in for the loan form records a loan of ALEX's with OLGA, due
// on `due`, as the real form would.
std::function<void()> form_adding(const Side& side, const std::string& thing, std::int32_t due) {
    return [&side, thing, due] {
        EXPECT_EQ(ACTION, action::kInsert);
        EXPECT_EQ(files::POINTER(LX_DATA), 0) << "no current record for an insert";
        put(DAT::SUBJ, thing);
        put(DAT::RECORD.*side.sides.self, "ALEX");
        put(DAT::RECORD.*side.sides.partner, "OLGA");
        DAT::ENDTIME.set(due);
        files::ADD(LX_DATA);
        ACTION = action::kDone;
    };
}

TEST_P(LoanLists, InsShowsTheNewLoanUnderTheBar) {
    for (int i = 1; i <= 7; ++i) add_mine("loan" + std::to_string(i), "BORIS", day(i, 4, 2027));
    auto views = run({{key::INS}, {key::ESC}}, form_adding(side(), "new", day(9, 4, 2027)));
    EXPECT_EQ(views[1].rows.back(), "new|OLGA|" + screen::format_date(day(9, 4, 2027)))
        << describe(views[1]);
    EXPECT_EQ(views[1].bar, 5) << "the last page, the bar on the new loan";
}

INSTANTIATE_TEST_SUITE_P(Both, LoanLists, ::testing::Values(&kLent, &kBorrowed),
                         [](const auto& p) { return std::string(p.param->name); });
INSTANTIATE_TEST_SUITE_P(Both, LoanListMoves, ::testing::Values(&kLent, &kBorrowed),
                         [](const auto& p) { return std::string(p.param->name); });

// ---- On a network file system ---------------------------------------------

// Without mapping every read takes the set's lock, as on a network file
// system, where each take is a trip to the server: the reads of one key's
// step share one.
class LoanListUnmapped : public LoanListMoves {
protected:
    void SetUp() override {
        env.set_mapping(false);
        files::set_env(&env);
        LoanListMoves::SetUp();
    }
    void TearDown() override {
        LoanListMoves::TearDown();
        files::set_env(nullptr);
    }
    files::FaultEnv env;
};

TEST_P(LoanListUnmapped, EachPageKeyTakesTheLockOnce) {
    std::vector<files::OsCounts> at;  // when each batch was due
    between = [&](std::size_t) { at.push_back(env.counts()); };
    const std::vector<int> keys = {key::PGDN, key::PGUP, key::CTRL_PGDN, key::CTRL_PGUP};
    auto views = run(one_by_one(keys));
    ASSERT_EQ(at.size(), keys.size() + 1);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        const files::OsCounts used = at[i + 1] - at[i];
        EXPECT_EQ(used.lock_takes, 1);
        EXPECT_EQ(used.lock_drops, 1);
        EXPECT_GT(used.reads, 0) << "the key read nothing";
    }
    Rows last, first;
    for (int i : {4, 5, 6, 7, 8}) last.push_back(row(i));
    for (int i : {1, 2, 3, 4, 5}) first.push_back(row(i));
    EXPECT_EQ(views[1].rows, last) << describe(views[1]);
    EXPECT_EQ(views[2].rows, first) << describe(views[2]);
    EXPECT_EQ(views[3].rows, last) << describe(views[3]);
    EXPECT_EQ(views[4].rows, first) << describe(views[4]);
}

INSTANTIATE_TEST_SUITE_P(Both, LoanListUnmapped, ::testing::Values(&kLent, &kBorrowed),
                         [](const auto& p) { return std::string(p.param->name); });

// ---- One loan, two lists -------------------------------------------------

class OneLoan : public LoanLists {};

TEST_P(OneLoan, IsTheOwnersLentThingAndTheUsersBorrowedThing) {
    add_loan("Палатка", "ALEX", "BORIS", day(3, 5, 2027));
    const bool lent = side().sides.self == &DAT::Record::OWNER;
    set_user(lent ? "ALEX" : "BORIS");
    auto views = run(one_by_one({}));
    EXPECT_EQ(views[0].rows[0], std::string("Палатка|") + (lent ? "BORIS" : "ALEX") + "|" +
                                    screen::format_date(day(3, 5, 2027)))
        << describe(views[0]);
    set_user(lent ? "BORIS" : "ALEX");
    int calls = 0;
    run({}, [&] { ++calls; });
    EXPECT_EQ(calls, 1) << "not the other member's loan in this list: the form opens at once";
}

INSTANTIATE_TEST_SUITE_P(Both, OneLoan, ::testing::Values(&kLent, &kBorrowed),
                         [](const auto& p) { return std::string(p.param->name); });

// ---- Beside another station -----------------------------------------------

class LoanListBesideAnotherStation : public LoanListMoves {
protected:
    void before_opening() override {
        other.emplace();
        ASSERT_EQ(other->share(), 0);
    }
    void TearDown() override {
        LoanListMoves::TearDown();
        other.reset();
    }
    std::optional<test_support::LoanStation> other;
};

// A page step goes on strictly after the page's last row: the row the other
// station deleted there costs no row after it (loan5 stays shown until the
// page is rebuilt; loan6 is not skipped).
TEST_P(LoanListBesideAnotherStation, APageStepAfterARowDeletedThereSkipsNone) {
    between = [&](std::size_t batch) {
        if (batch == 0) {
            ASSERT_EQ(other->remove(number_of("loan5")), 0);
        }
    };
    auto views = run(one_by_one({key::PGDN}));
    EXPECT_EQ(views[1].rows, (Rows{row(4), row(5), row(6), row(7), row(8)})) << describe(views[1]);
}

INSTANTIATE_TEST_SUITE_P(Both, LoanListBesideAnotherStation, ::testing::Values(&kLent, &kBorrowed),
                         [](const auto& p) { return std::string(p.param->name); });

}  // namespace
