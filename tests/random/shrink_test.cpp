/*
 * Drives shrink with predicates whose right answer is known beforehand: one that needs certain
 * keys in order, one that fails on anything, and one that must not be asked at all because the
 * deadline has passed.
 */
#include "tests/random/shrink.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace random_keys {
namespace {

using Clock = std::chrono::steady_clock;

// The keys hold `wanted` in order, with anything between.
bool holds_in_order(const std::vector<int>& keys, const std::vector<int>& wanted) {
    auto at = keys.begin();
    for (int w : wanted) {
        at = std::find(at, keys.end(), w);
        if (at == keys.end()) return false;
        // Steps past the match, so a key wanted twice must occur twice.
        ++at;
    }
    return true;
}

std::vector<int> numbers(int count) {
    std::vector<int> v(static_cast<std::size_t>(count));
    std::iota(v.begin(), v.end(), 0);
    return v;
}

TEST(Shrink, KeepsOnlyTheKeysTheFailureNeeds) {
    // 400 and 401 are neighbours while 17 and 999 lie near the ends, so no single part short of
    // nearly the whole sequence holds them all, and the keys between must go by dropping parts.
    const std::vector<int> needed = {17, 400, 401, 999};
    auto fails = [&](const std::vector<int>& keys) { return holds_in_order(keys, needed); };
    Shrunk s = shrink(numbers(1000), fails, Clock::now() + std::chrono::minutes(1));
    EXPECT_EQ(s.keys, needed);
    EXPECT_TRUE(s.minimal);
}

TEST(Shrink, EndsWithNoKeysWhenTheFailureNeedsNone) {
    Shrunk s = shrink(
        numbers(50), [](const std::vector<int>&) { return true; },
        Clock::now() + std::chrono::minutes(1));
    EXPECT_TRUE(s.keys.empty());
    EXPECT_TRUE(s.minimal);
}

TEST(Shrink, StopsAtItsDeadlineWithTheKeysItHad) {
    int asked = 0;
    auto fails = [&](const std::vector<int>&) { return ++asked, true; };
    Shrunk s = shrink(numbers(50), fails, Clock::now() - std::chrono::seconds(1));
    EXPECT_EQ(s.keys, numbers(50));
    EXPECT_FALSE(s.minimal);
    EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace random_keys
