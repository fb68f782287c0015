// The member list beside another station working on the same files.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "data/lx_cust.hpp"
#include "runtime/files/files.hpp"
#include "runtime/term/keys.hpp"
#include "runtime/text/cp866.hpp"
#include "tests/browse/list_fixture.hpp"
#include "tests/support/file_station.hpp"

namespace browse_test {
namespace {

using Rows = std::vector<std::string>;

// A member with only a user name (UTF-8), made apart from the record buffer
// the list works in.
CST::Record member_named(const std::string& name) {
    CST::Record r{};
    data::blank(r.USRNAM);
    data::blank(r.FULLNAM);
    data::blank(r.ADDR);
    const std::string cp = cp866::from_utf8(name);
    std::memcpy(r.USRNAM, cp.data(), std::min(cp.size(), sizeof r.USRNAM));
    return r;
}

class BesideAnotherStation : public ListTest {
protected:
    void SetUp() override {
        make_directory();
        files::CREATE(LX_CUST);  // made, and closed again before the other station starts
        files::CLOSE(LX_CUST);
        other = std::make_unique<test_support::MemberStation>();
        ASSERT_EQ(other->share(), 0);
        open_files();
    }
    void TearDown() override {
        other.reset();
        ListTest::TearDown();
    }
    std::unique_ptr<test_support::MemberStation> other;
};

// A step positions strictly past the page's edge row by its key value and
// record number, so a row another station deleted or changed at the edge
// costs no row after it.
struct EdgeCase {
    const char* what;
    std::vector<int> before;  // keys before the other station's change
    const char* edge;         // the row it deletes, or renames to "ZED"
    bool rename;
    int step;
    Rows rows;  // after the step
};

void PrintTo(const EdgeCase& c, std::ostream* os) {
    *os << c.what;
}

class EdgeRowGoneElsewhere : public BesideAnotherStation,
                             public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(EdgeRowGoneElsewhere, TheStepShowsTheNextRecordsAllTheSame) {
    const EdgeCase& c = GetParam();
    add_all({"ALEX", "BORIS", "EGOR", "KOLYA", "MISHA", "NEWX", "OLEG"});
    std::vector<std::vector<int>> batches;
    for (int k : c.before) batches.push_back({k});
    const std::size_t changing = batches.size();
    batches.push_back({c.step});
    batches.push_back({key::ESC});
    const std::int32_t edge = record_number(c.edge);
    between = [&](std::size_t batch) {
        if (batch != changing) return;
        ASSERT_EQ(c.rename ? other->put(edge, member_named("ZED")) : other->remove(edge), 0);
    };
    auto views = run(batches);
    const View& v = views[changing + 1];
    EXPECT_EQ(v.rows, c.rows) << describe(v);
}

INSTANTIATE_TEST_SUITE_P(List, EdgeRowGoneElsewhere,
                         ::testing::Values(EdgeCase{"pgdn_after_bottom_row_deleted",
                                                    {},
                                                    "EGOR",
                                                    false,
                                                    key::PGDN,
                                                    {"KOLYA 1005", "MISHA 1005", "NEWX 1004"}},
                                           EdgeCase{"pgdn_after_bottom_row_renamed",
                                                    {},
                                                    "EGOR",
                                                    true,
                                                    key::PGDN,
                                                    {"KOLYA 1005", "MISHA 1005", "NEWX 1004"}},
                                           EdgeCase{"down_after_bottom_row_deleted",
                                                    {key::DOWN, key::DOWN},
                                                    "EGOR",
                                                    false,
                                                    key::DOWN,
                                                    {"BORIS 1005", "EGOR 1004", "KOLYA 1005"}},
                                           EdgeCase{"pgup_after_top_row_deleted",
                                                    {key::PGDN},
                                                    "KOLYA",
                                                    false,
                                                    key::PGUP,
                                                    {"ALEX 1004", "BORIS 1005", "EGOR 1004"}},
                                           EdgeCase{"up_after_top_row_deleted",
                                                    {key::PGDN},
                                                    "KOLYA",
                                                    false,
                                                    key::UP,
                                                    {"EGOR 1004", "KOLYA 1005", "MISHA 1005"}}),
                         [](const auto& p) { return std::string(p.param.what); });

}  // namespace
}  // namespace browse_test
