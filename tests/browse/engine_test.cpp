// The browse engine on a list of its own: a small declared file of things by
// owner and name, three rows of the thing's name. Every behaviour runs twice:
// over a file of the user's things alone, and over the user's range of a file
// where other owners' things lie on both sides of it, whose ends must look
// exactly like the file's.

#include "browse/engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "data/globals.hpp"
#include "runtime/files/files.hpp"
#include "runtime/screen/screen.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/term/keys.hpp"
#include "tests/support/headless_run.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

using Rows = std::vector<std::string>;

// ---- The list -------------------------------------------------------------

struct Thing {
    char owner[4];
    char name[6];
};
Thing THING;
files::File THINGS({.label = "TH",
                    .file_name = "TH.DAT",
                    .record_length = sizeof(Thing),
                    .keys = {{.label = "OWNAME",
                              .parts = {{0, 4, files::PartType::String},
                                        {4, 6, files::PartType::String}}}},
                    .owner = "TEST"},
                   &THING);
const files::Key BY_OWNER(THINGS, 0);

struct Row {
    char owner[4];
    char name[6];
    std::int32_t ptr;
};
Row row;
std::uint8_t sel_row = 1;

const screen::ScreenDef kScreen{
    .rows = 7,
    .cols = 12,
    .at = screen::Position{1, 1},
    .colour = 0x1b,
    .help = {},
    .elements = {},
    .displays = {},
    .fields = {screen::StopField{1, 1}, screen::StopField{1, 1},
               screen::ListBarField{
                   .row = 3,
                   .col = 2,
                   .width = 8,
                   .rows = 3,
                   .var = screen::Var(sel_row),
                   .columns = {{3, screen::Picture::string(6), screen::Var(row.name),
                                std::nullopt}},
               }},
};

std::function<void()> g_form;  // the test's stand-in for the list's form

browse::ListDef list_of(files::Range range) {
    return {.file = THINGS,
            .key = BY_OWNER,
            .clear_record = [] { std::memset(&THING, ' ', sizeof THING); },
            .form = [] { g_form(); },
            .screen = kScreen,
            .page_size = 3,
            .area_rows = 3,
            .area_cols = 8,
            .sel_row = sel_row,
            .row = browse::row_buffer(row),
            .row_ptr = row.ptr,
            .row_from_record = [] { std::memcpy(&row, &THING, sizeof THING); },
            .key_from_row = [] { std::memcpy(&THING, &row, sizeof THING); },
            .range = range};
}

// ---- Running it -----------------------------------------------------------

// What the list shows: its rows (trimmed names, "" for a blank row), the
// bar's row (0: none) and whether its window is on the screen.
struct View {
    Rows rows;
    int bar = 0;
    bool open = false;
};

// The bar's rows are screen rows 2-4 (0-based), the name from column 2, the
// bar's left edge at column 1; the window's corner is blanked in its colour.
View view_of(const term::Frame& f) {
    View v;
    v.open = f.at(0, 0).attr == 0x1b;
    for (int r = 0; r < 3; ++r) {
        std::string name;
        for (int c = 2; c < 8; ++c) name += static_cast<char>(f.at(2 + r, c).ch);
        name.erase(name.find_last_not_of(' ') + 1);
        v.rows.push_back(name);
        if (f.at(2 + r, 1).attr != 0x1b) v.bar = r + 1;
    }
    return v;
}

std::string describe(const View& v) {
    std::string s = "[";
    for (const auto& r : v.rows) s += "'" + r + "' ";
    return s + "] bar " + std::to_string(v.bar);
}

// The user's things alone, or her range among other owners' things.
struct Setting {
    const char* name;
    bool ranged;
};

void PrintTo(const Setting& s, std::ostream* os) {
    *os << s.name;
}

const Setting kSettings[] = {{"AloneInTheFile", false}, {"ARangeAmongOthers", true}};

// The list over a fresh file; another station on the same file.
class ListOnFile : public ::testing::Test {
protected:
    virtual bool ranged() const = 0;

    void SetUp() override {
        dir_.emplace("engine", test_support::ScratchDir::Enter::kYes);
        files::CREATE(THINGS);
        files::CLOSE(THINGS);
        for (files::File* f : {&THINGS, &other_}) {
            files::SHARE(*f);
            ASSERT_EQ(files::ERROR_TEXT(), "");
        }
        if (ranged()) {
            for (const char* name : {"A", "M", "Z"}) {
                add_as("AAA", name);
                add_as("MEE", name);  // begins like the user's name, and is not hers
                add_as("ZZZ", name);
            }
        }
        ACTION = action::kDone;
    }
    void TearDown() override {
        files::CLOSE(other_);
        files::CLOSE(THINGS);
        dir_.reset();
    }

    // A thing of `owner`'s, added by another station; its record number.
    std::int32_t add_as(const std::string& owner, const std::string& name) {
        set(other_thing_, owner, name);
        files::ADD(other_);
        EXPECT_EQ(files::ERROR_TEXT(), "") << owner << " " << name;
        return files::POINTER(other_);
    }
    // The user's things (the user is ME; the key folds, so "me" is her too).
    std::int32_t add(const std::string& name) { return add_as("ME", name); }
    void add_all(const std::vector<std::string>& names) {
        for (const auto& n : names) add(n);
    }
    // Another station deletes record n.
    void remove(std::int32_t n) {
        files::GET(other_, n);
        files::DELETE(other_);
        ASSERT_EQ(files::ERROR_TEXT(), "");
    }
    static void set(Thing& t, const std::string& owner, const std::string& name) {
        std::memset(&t, ' ', sizeof t);
        std::memcpy(t.owner, owner.data(), std::min(owner.size(), sizeof t.owner));
        std::memcpy(t.name, name.data(), std::min(name.size(), sizeof t.name));
    }

    // Runs the list with each batch given when it waits for a key, `form`
    // standing in for its form. views[i] is the screen when batch i was due;
    // views.back() when the list returned.
    std::vector<View> run(
        const std::vector<std::vector<int>>& batches,
        std::function<void()> form = [] { ADD_FAILURE() << "a form called"; }) {
        term::Headless terminal;
        std::vector<View> views;
        test_support::Batches feed(terminal, batches,
                                   [&](std::size_t i, const term::Frame& screen) {
                                       views.push_back(view_of(screen));
                                       if (between) between(i);
                                   });
        g_form = std::move(form);
        const test_support::Outcome o = test_support::run_headless(terminal, [&] {
            browse::run(list_of(ranged() ? files::Range::prefix("ME  ") : files::Range()));
        });
        EXPECT_EQ(o.end, test_support::End::Returned)
            << (feed.asked_for_more() ? "the list still waits for a key" : o.message);
        EXPECT_TRUE(feed.all_given()) << "the list left before every batch was given";
        views.push_back(view_of(o.screen));
        return views;
    }

    // Called whenever a batch is due, before it is given (the batch's index).
    std::function<void(std::size_t)> between;

private:
    std::optional<test_support::ScratchDir> dir_;
    Thing other_thing_{};
    files::File other_{THINGS.decl(), &other_thing_};  // another station
};

// Each key its own batch, then Esc to leave.
std::vector<std::vector<int>> one_by_one(const std::vector<int>& keys) {
    std::vector<std::vector<int>> batches;
    for (int k : keys) batches.push_back({k});
    batches.push_back({key::ESC});
    return batches;
}

const std::vector<std::string> kSeven = {"A", "B", "C", "D", "E", "F", "G"};

// The tests of one behaviour in both settings.
class Engine : public ListOnFile, public ::testing::WithParamInterface<Setting> {
protected:
    bool ranged() const override { return GetParam().ranged; }
};

INSTANTIATE_TEST_SUITE_P(List, Engine, ::testing::ValuesIn(kSettings),
                         [](const auto& p) { return std::string(p.param.name); });

// A table of cases of one behaviour, each in both settings.
template <class Case>
class EngineCases : public ListOnFile,
                    public ::testing::WithParamInterface<std::tuple<Setting, Case>> {
protected:
    bool ranged() const override { return std::get<0>(this->GetParam()).ranged; }
    const Case& the_case() const { return std::get<1>(this->GetParam()); }
};

template <class Case>
std::string case_name(const ::testing::TestParamInfo<std::tuple<Setting, Case>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).what;
}

// A setting's case printed as the case alone: both are in the test's name.
template <class Case>
void PrintTo(const std::tuple<Setting, Case>& p, std::ostream* os) {
    PrintTo(std::get<1>(p), os);
}

void print_keys(const std::vector<int>& keys, std::ostream* os) {
    *os << "keys";
    for (int k : keys) *os << ' ' << key::name(k);
}

// ---- Moving, paging and both ends ---------------------------------------------

struct MoveCase {
    const char* what;
    std::vector<std::string> things;
    std::vector<int> keys;
    Rows rows;  // after the keys
    int bar;
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    print_keys(c.keys, os);
}

using EngineMoves = EngineCases<MoveCase>;

TEST_P(EngineMoves, StepAndPageUpToBothEndsOfTheList) {
    const MoveCase& c = the_case();
    add_all(c.things);
    auto views = run(one_by_one(c.keys));
    const View& v = views[c.keys.size()];
    EXPECT_EQ(v.rows, c.rows) << describe(v);
    EXPECT_EQ(v.bar, c.bar) << describe(v);
    EXPECT_FALSE(views.back().open) << "Esc leaves the list";
}

using namespace key;
const MoveCase kMoves[] = {
    {"one_opens", {"A"}, {}, {"A", "", ""}, 1},
    {"one_down_up_pgdn_pgup", {"A"}, {DOWN, UP, PGDN, PGUP}, {"A", "", ""}, 1},
    {"two_ctrl_pgdn", {"A", "B"}, {CTRL_PGDN}, {"A", "B", ""}, 2},
    {"two_down_on_the_last_goes_to_the_first", {"A", "B"}, {DOWN, DOWN}, {"A", "B", ""}, 1},
    {"opens_on_the_first_page", kSeven, {}, {"A", "B", "C"}, 1},
    {"down_on_the_bottom_row_scrolls", kSeven, {DOWN, DOWN, DOWN}, {"B", "C", "D"}, 3},
    {"down_past_the_last", kSeven, std::vector<int>(8, DOWN), {"E", "F", "G"}, 3},
    {"up_on_the_first", kSeven, {UP}, {"A", "B", "C"}, 1},
    {"up_on_the_top_row_scrolls_back", kSeven, {PGDN, UP}, {"C", "D", "E"}, 1},
    {"up_past_the_first", kSeven, {PGDN, UP, UP, UP, UP}, {"A", "B", "C"}, 1},
    {"pgdn_keeps_the_bars_row", kSeven, {DOWN, PGDN}, {"D", "E", "F"}, 2},
    {"pgdn_near_the_end_moves_less", kSeven, {PGDN, PGDN}, {"E", "F", "G"}, 1},
    {"pgdn_at_the_end", kSeven, {CTRL_PGDN, PGDN}, {"E", "F", "G"}, 3},
    {"pgup_near_the_start_moves_less", kSeven, {DOWN, DOWN, DOWN, PGUP}, {"A", "B", "C"}, 3},
    {"pgup_at_the_start", kSeven, {DOWN, PGUP}, {"A", "B", "C"}, 2},
    {"ctrl_pgdn_the_last_page_bar_on_the_last", kSeven, {CTRL_PGDN}, {"E", "F", "G"}, 3},
    {"ctrl_pgup_the_first_page_bar_on_the_first", kSeven, {PGDN, CTRL_PGUP}, {"A", "B", "C"}, 1},
};

INSTANTIATE_TEST_SUITE_P(List, EngineMoves,
                         ::testing::Combine(::testing::ValuesIn(kSettings),
                                            ::testing::ValuesIn(kMoves)),
                         case_name<MoveCase>);

TEST_P(Engine, TheKeysLatinLettersAreFoldedAsTheKeyFoldsThem) {
    add_as("me", "B");
    add_all({"A", "C"});
    auto views = run(one_by_one({}));
    EXPECT_EQ(views[0].rows, (Rows{"A", "B", "C"})) << describe(views[0]);
}

// ---- The form -------------------------------------------------------------

TEST_P(Engine, AnEmptyListOpensTheInsertFormAtOnce) {
    {
        SCOPED_TRACE("cancelled: the list leaves, ACTION as on entry");
        const std::int16_t kOther = 7;  // no action's value
        ACTION = kOther;
        int calls = 0;
        auto views = run({}, [&] {
            ++calls;
            EXPECT_EQ(ACTION, action::kInsert);
            EXPECT_EQ(files::POINTER(THINGS), 0) << "no current record for an insert";
            EXPECT_EQ(std::string(THING.owner, sizeof THING), std::string(sizeof THING, ' '));
        });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(ACTION, kOther);
        EXPECT_FALSE(views.back().open);
    }
    {
        SCOPED_TRACE("completed: the new record under the bar");
        ACTION = action::kDone;
        auto views = run({{key::ESC}}, [&] {
            set(THING, "ME", "NEW");
            files::ADD(THINGS);
            ACTION = action::kDone;
        });
        EXPECT_EQ(views[0].rows, (Rows{"NEW", "", ""})) << describe(views[0]);
        EXPECT_EQ(views[0].bar, 1);
    }
}

TEST_P(Engine, InsShowsTheNewRecordUnderTheBar) {
    add_all(kSeven);
    auto views = run({{key::INS}, {key::ESC}}, [&] {
        EXPECT_EQ(ACTION, action::kInsert);
        set(THING, "ME", "DD");
        files::ADD(THINGS);
        ACTION = action::kDone;
    });
    EXPECT_EQ(views[1].rows, (Rows{"DD", "E", "F"})) << describe(views[1]);
    EXPECT_EQ(views[1].bar, 1);
}

struct DeleteCase {
    const char* what;
    std::vector<int> keys;  // then Del
    std::string deleted;
    Rows rows;
    int bar;
};

void PrintTo(const DeleteCase& c, std::ostream* os) {
    print_keys(c.keys, os);
    *os << ", then Del";
}

using EngineDeletes = EngineCases<DeleteCase>;

TEST_P(EngineDeletes, ReloadThePageKeepingTheBarsRow) {
    const DeleteCase& c = the_case();
    add_all(kSeven);
    auto views = run({c.keys, {DEL}, {ESC}}, [&] {
        EXPECT_EQ(ACTION, action::kDelete);
        EXPECT_EQ(std::string(THING.name, c.deleted.size()), c.deleted) << "the row read";
        files::DELETE(THINGS);
        ACTION = action::kDone;
    });
    EXPECT_EQ(views[2].rows, c.rows) << describe(views[2]);
    EXPECT_EQ(views[2].bar, c.bar) << describe(views[2]);
}

const DeleteCase kDeletes[] = {
    {"middle_row", {DOWN}, "B", {"A", "C", "D"}, 2},
    {"top_row", {PGDN}, "D", {"E", "F", "G"}, 1},
    {"the_last", {CTRL_PGDN}, "G", {"D", "E", "F"}, 3},
};

INSTANTIATE_TEST_SUITE_P(List, EngineDeletes,
                         ::testing::Combine(::testing::ValuesIn(kSettings),
                                            ::testing::ValuesIn(kDeletes)),
                         case_name<DeleteCase>);

// A row another station deleted is no choice: Enter shows the first page
// again. The bar goes to the key's first record not below a blank key: the
// list's first row, or in a range where another owner's record is that one,
// none, and the bar keeps its row.
TEST_P(Engine, EnterOnARowGoneMeanwhileShowsTheFirstPage) {
    std::vector<std::int32_t> numbers;
    for (const auto& n : kSeven) numbers.push_back(add(n));
    between = [&](std::size_t batch) {
        if (batch == 2) remove(numbers[4]);  // E, under the bar
    };
    auto views = run(one_by_one({key::PGDN, key::DOWN, key::ENTER}),
                     [] { ADD_FAILURE() << "the form was offered a record gone"; });
    EXPECT_EQ(views[3].rows, (Rows{"A", "B", "C"})) << describe(views[3]);
    EXPECT_EQ(views[3].bar, GetParam().ranged ? 2 : 1);
}

// ---- Another station ----------------------------------------------------------

// The list holds nothing between keys: what another station adds next to the
// page comes in with the next step that reaches it, and what it adds beyond
// the list's range never does.
struct AddCase {
    const char* what;
    std::vector<int> before;  // keys before the other station adds
    const char* owner;
    const char* added;
    int step;
    Rows rows;  // after the step
    int bar;
};

void PrintTo(const AddCase& c, std::ostream* os) {
    print_keys(c.before, os);
    *os << ", then " << key::name(c.step);
}

using EngineAddsElsewhere = EngineCases<AddCase>;

TEST_P(EngineAddsElsewhere, ShowAtTheNextStepThatReachesThem) {
    const AddCase& c = the_case();
    add_all(kSeven);
    std::vector<std::vector<int>> batches;
    for (int k : c.before) batches.push_back({k});
    const std::size_t adding = batches.size();
    batches.push_back({c.step});
    batches.push_back({ESC});
    between = [&](std::size_t batch) {
        if (batch == adding) add_as(c.owner, c.added);
    };
    auto views = run(batches);
    const View& v = views[adding + 1];
    EXPECT_EQ(v.rows, c.rows) << describe(v);
    EXPECT_EQ(v.bar, c.bar) << describe(v);
}

const AddCase kAdds[] = {
    {"below_the_page", {DOWN, DOWN}, "ME", "CC", DOWN, {"B", "C", "CC"}, 3},
    {"above_the_page", {CTRL_PGDN, UP, UP}, "ME", "DD", UP, {"DD", "E", "F"}, 1},
    {"after_the_page", {}, "ME", "CC", PGDN, {"CC", "D", "E"}, 1},
    {"after_the_last", {CTRL_PGDN}, "ME", "H", DOWN, {"F", "G", "H"}, 3},
    {"before_the_first", {UP}, "ME", "0", UP, {"0", "A", "B"}, 1},
};

INSTANTIATE_TEST_SUITE_P(List, EngineAddsElsewhere,
                         ::testing::Combine(::testing::ValuesIn(kSettings),
                                            ::testing::ValuesIn(kAdds)),
                         case_name<AddCase>);

// Beyond the range's ends: what another owner gets next to the user's first
// and last things is never hers to see.
class EngineAddsBeyondTheRange : public ListOnFile {
protected:
    bool ranged() const override { return true; }
};

TEST_F(EngineAddsBeyondTheRange, NeverShow) {
    add_all(kSeven);
    between = [&](std::size_t batch) {
        if (batch == 1) {
            add_as("MD", "Z");
            add_as("MF", "A");
            add_as("ME0", "A");
        }
    };
    auto views = run(one_by_one({CTRL_PGDN, DOWN, CTRL_PGUP, UP}));
    EXPECT_EQ(views[2].rows, (Rows{"E", "F", "G"})) << describe(views[2]);
    EXPECT_EQ(views[2].bar, 3);
    EXPECT_EQ(views[4].rows, (Rows{"A", "B", "C"})) << describe(views[4]);
    EXPECT_EQ(views[4].bar, 1);
}

}  // namespace
