// Key files with many entries: splits and removals down to an empty tree,
// with small nodes so that the tree grows deep from few records.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "runtime/files/integrity.hpp"
#include "runtime/files/key_tree.hpp"
#include "tests/runtime/files/fixture.hpp"

namespace files::testing {
namespace {

// Checks the key trees against a plain model of which records should exist, for several limits on
// entries per node. One test adds shuffled names, deletes them in two passes and refills the set,
// walking the name key and running the integrity check along the way. The other rebuilds the key
// files from the records and then adds more. The node limit and commit syncing are settings
// outside the fixture, so TearDown puts them back for later tests.
class Tree : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        set_max_node_entries(GetParam());
        set_sync_commits(false);
    }
    void TearDown() override {
        set_max_node_entries(0);
        set_sync_commits(true);
    }
};

// Zero padding makes string order equal numeric order: 7 gives "k000007", before "k000010". Holds
// for 0 to 999999; a seventh digit would wrap the padding count.
std::string name_of(int i) {
    std::string digits = std::to_string(i);
    return "k" + std::string(6 - digits.size(), '0') + digits;
}

TEST_P(Tree, GrowsAndShrinksInOrder) {
    TempDir dir;
    auto s = fresh_station(dir);
    constexpr int kCount = 600;
    std::vector<int> order(kCount);
    for (int i = 0; i < kCount; ++i) order[static_cast<std::size_t>(i)] = i;
    // The fixed seed repeats the same orders on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<std::int32_t> number(kCount);
    // The second field takes only 17 values, so each is shared by 35 or 36 records.
    for (int i : order) number[static_cast<std::size_t>(i)] = s->add(name_of(i), i % 17);
    auto problems = check_integrity(s->file.decl());
    // The message is evaluated only on failure, so front() is never called on an empty list.
    EXPECT_TRUE(problems.empty()) << problems.front();

    auto expect_walk = [&](const std::vector<bool>& alive) {
        SET(s->name);
        int expected = 0;
        for (NEXT(s->file); ERROR_CODE() == 0; NEXT(s->file)) {
            while (expected < kCount && !alive[static_cast<std::size_t>(expected)]) ++expected;
            ASSERT_EQ(s->name_text(), name_of(expected));
            ++expected;
        }
        while (expected < kCount && !alive[static_cast<std::size_t>(expected)]) ++expected;
        // Trailing deleted names were skipped above, so a walk that ended too early stops short of
        // kCount.
        EXPECT_EQ(expected, kCount);
    };
    std::vector<bool> alive(kCount, true);
    expect_walk(alive);

    // delete all but every tenth, in random order, then the rest
    std::shuffle(order.begin(), order.end(), rng);
    for (int pass = 0; pass < 2; ++pass) {
        for (int i : order) {
            // Pass 0 spares the 60 multiples of ten; pass 1 finds only those alive and empties the
            // tree.
            if (!alive[static_cast<std::size_t>(i)] || (pass == 0 && i % 10 == 0)) continue;
            GET(s->file, number[static_cast<std::size_t>(i)]);
            DELETE(s->file);
            ASSERT_EQ(ERROR_CODE(), 0);
            alive[static_cast<std::size_t>(i)] = false;
        }
        problems = check_integrity(s->file.decl());
        EXPECT_TRUE(problems.empty()) << problems.front();
        expect_walk(alive);
    }
    SET(s->numname);
    NEXT(s->file);
    EXPECT_EQ(ERROR_CODE(), 33);
    // the freed pages serve the tree again
    for (int i = 0; i < kCount; ++i) s->add(name_of(i), i);
    problems = check_integrity(s->file.decl());
    EXPECT_TRUE(problems.empty()) << problems.front();
}

TEST_P(Tree, BuildMatchesTheRecords) {
    TempDir dir;
    auto s = fresh_station(dir);
    // 7 and 500 share no factor, so each name comes exactly once but out of order: 0, 7, ... 497,
    // 4.
    for (int i = 0; i < 500; ++i) s->add(name_of(i * 7 % 500), i % 5);
    CLOSE(s->file);
    BUILD(s->file);
    ASSERT_EQ(ERROR_CODE(), 0);
    auto problems = check_integrity(s->file.decl());
    EXPECT_TRUE(problems.empty()) << problems.front();
    // and the built tree takes changes like any other
    for (int i = 500; i < 700; ++i) s->add(name_of(i), 1);
    problems = check_integrity(s->file.decl());
    EXPECT_TRUE(problems.empty()) << problems.front();
}

INSTANTIATE_TEST_SUITE_P(NodeSizes, Tree, ::testing::Values(3, 5, 0),
                         [](const ::testing::TestParamInfo<std::size_t>& p) {
                             // entries a node holds at most (0: as many as fit)
                             return p.param == 0 ? std::string("AsManyAsFit")
                                                 : std::to_string(p.param) + "Entries";
                         });

}  // namespace
}  // namespace files::testing
