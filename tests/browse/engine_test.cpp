// The engine's parameters the member list leaves unused, as the loan lists
// use them: a filter over the records and no locator.

#include "data/lx_cust.hpp"
#include "runtime/term/keys.hpp"
#include "tests/browse/list_fixture.hpp"

namespace browse_test {
namespace {

using Rows = std::vector<std::string>;

// Judges the record in the shared CST buffer, so it answers for whichever record was read into it
// last: phone 12 is kept, 13 is not.
bool even_phone() {
    return CST::PHONE.get() % 2 == 0;
}

class FilteredList : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        // Even phones belong to the list.
        for (int i = 0; i < 12; ++i) add({std::string(1, static_cast<char>('A' + i)), 10 + i});
        adjust = [](browse::ListDef& list) {
            list.filter = &even_phone;
            list.locator = std::nullopt;
        };
    }
};

TEST_F(FilteredList, StepsAndPagesOverTheRecordsItKeeps) {
    struct Case {
        const char* what;
        std::vector<int> keys;
        Rows rows;
        int bar;
    };
    // Steps count kept records: a page down from A, C, E lands on G, I, K, and Up on the top row
    // there brings in E, not F.
    const std::vector<Case> cases = {
        {"opens", {}, {"A 10", "C 12", "E 14"}, 1},
        {"down_on_bottom", {key::DOWN, key::DOWN, key::DOWN}, {"C 12", "E 14", "G 16"}, 3},
        {"pgdn", {key::PGDN}, {"G 16", "I 18", "K 20"}, 1},
        {"pgdn_at_end", {key::PGDN, key::PGDN}, {"G 16", "I 18", "K 20"}, 1},
        {"ctrl_pgdn", {key::CTRL_PGDN}, {"G 16", "I 18", "K 20"}, 3},
        {"up_on_top", {key::PGDN, key::UP}, {"E 14", "G 16", "I 18"}, 1},
        {"pgup", {key::PGDN, key::PGUP}, {"A 10", "C 12", "E 14"}, 1},
        {"printable_and_backspace_do_nothing",
         {key::DOWN, 'k', key::BACKSPACE},
         {"A 10", "C 12", "E 14"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<int>> batches;
        for (int k : c.keys) batches.push_back({k});
        // Esc ends the run. A view is taken before each batch, so the view after n keys stands at
        // index n.
        batches.push_back({key::ESC});
        auto views = run(batches);
        const View& v = views[c.keys.size()];
        EXPECT_EQ(v.rows, c.rows) << describe(v);
        EXPECT_EQ(v.bar, c.bar) << describe(v);
        EXPECT_EQ(v.locator, "");
        EXPECT_FALSE(frames[c.keys.size()].cursor_visible) << "no locator, no cursor";
    }
}

}  // namespace
}  // namespace browse_test
