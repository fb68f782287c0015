// The member list beside another station working on the same files.

#include <memory>

#include "data/lx_cust.hpp"
#include "runtime/files/files.hpp"
#include "runtime/term/keys.hpp"
#include "tests/browse/list_fixture.hpp"

namespace browse_test {
namespace {

using Rows = std::vector<std::string>;

class BesideAnotherStation : public ListTest {
protected:
    void SetUp() override {
        make_directory();
        files::CREATE(LX_CUST);  // made, and closed again before the other station starts
        files::CLOSE(LX_CUST);
        other = std::make_unique<OtherStation>();
        open_files();
    }
    void TearDown() override {
        other.reset();
        ListTest::TearDown();
    }
    std::unique_ptr<OtherStation> other;
};

// The list re-reads the file at every step: a member the other station added
// next to the page comes in with the next step in its direction.
TEST_F(BesideAnotherStation, AMemberAddedElsewhereShowsUpAtTheNextStep) {
    add_all({"A", "C", "E", "G"});
    struct Case {
        const char* what;
        std::vector<int> before;  // keys before the other station adds
        const char* added;
        int step;
        Rows rows;
    };
    const std::vector<Case> cases = {
        {"below_the_page",
         {key::DOWN, key::DOWN},
         "F",
         key::DOWN,
         {"C 1001", "E 1001", "F отсутствует"}},
        {"above_the_page",
         {key::CTRL_PGDN, key::UP, key::UP},
         "D",
         key::UP,
         {"D отсутствует", "E 1001", "F отсутствует"}},
        {"after_the_page", {}, "DD", key::PGDN, {"DD отсутствует", "E 1001", "F отсутствует"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<int>> batches;
        for (int k : c.before) batches.push_back({k});
        std::size_t adding = batches.size();
        batches.push_back({c.step});
        batches.push_back({key::ESC});
        between = [&](std::size_t batch) {
            if (batch == adding) {
                ASSERT_TRUE(other->add(c.added));
            }
        };
        auto views = run(batches);
        const View& v = views[adding + 1];
        EXPECT_EQ(v.rows, c.rows) << describe(v);
    }
}

}  // namespace
}  // namespace browse_test
