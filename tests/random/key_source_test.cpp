/*
 * Checks the key generator and its readable output without starting the program. The seeds are
 * fixed, so the checks on random content give the same answer on every run; a change to the
 * generator's table or its draws can still alter that answer.
 */
#include "tests/random/key_source.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "runtime/term/keys.hpp"

namespace random_keys {
namespace {

TEST(RandomKeySource, TheSeedAloneDecidesTheKeys) {
    EXPECT_EQ(make_keys(42, 3000), make_keys(42, 3000));
    EXPECT_NE(make_keys(42, 3000), make_keys(43, 3000));
    // The stations of a run differ from each other and from a run of the seed.
    const std::set<std::uint64_t> seeds = {42, station_seed(42, 1), station_seed(42, 2)};
    EXPECT_EQ(seeds.size(), 3u);
}

TEST(RandomKeySource, GivesOnlyKeysATerminalSendsAndEveryKeyTheScreensName) {
    const std::vector<int> keys = make_keys(7, 50'000);
    ASSERT_EQ(keys.size(), 50'000u);
    // Codes below 256 must be characters other than 127; from 256 up a code must have a name.
    for (int k : keys) {
        const bool character = k >= 32 && k < 256 && k != 127;
        ASSERT_TRUE(character || (k >= 256 && std::string(key::name(k)) != "unknown key"))
            << "key code " << k;
    }
    for (int named :
         {key::ENTER,     key::ESC,       key::CTRL_ENTER, key::CTRL_ESC, key::INS,  key::DEL,
          key::UP,        key::DOWN,      key::LEFT,       key::RIGHT,    key::PGUP, key::PGDN,
          key::CTRL_PGUP, key::CTRL_PGDN, key::HOME,       key::END,      key::TAB,  key::BACKSPACE,
          key::F1,        key::F12,       0x80 /* А */,    0xEF /* я */})
        EXPECT_NE(std::count(keys.begin(), keys.end(), named), 0) << key::name(named);
    // Every user name of the pool is typed whole and completed.
    for (std::string_view name : name_pool()) {
        // Building from char may sign-extend CP866 letters, so each code is brought back to 0 to
        // 255 before the search.
        std::vector<int> typed(name.begin(), name.end());
        for (int& k : typed) k = static_cast<unsigned char>(k);
        typed.push_back(key::ENTER);
        EXPECT_NE(std::search(keys.begin(), keys.end(), typed.begin(), typed.end()), keys.end())
            << describe(typed);
    }
}

TEST(RandomKeySource, DescribesKeysAsTheyAreRead) {
    // Covers both changes between text and named keys, two named keys in a row, and text that ends
    // the list.
    EXPECT_EQ(describe({'I', 'V', key::ENTER, key::CTRL_ESC, 0x8F, 'a'}),
              "\"IV\" Enter Ctrl+Esc \"Пa\"");
    EXPECT_EQ(describe({}), "");
}

}  // namespace
}  // namespace random_keys
