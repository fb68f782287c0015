// The key and the owner check come from the secret, the salt and the cost
// together: a process keeps its derivations, and none of the three may be
// left out of what it keeps them by.

#include "runtime/files/owner_key.hpp"

#include <gtest/gtest.h>

#include <string>

namespace files::testing {
namespace {

TEST(OwnerKey, SecretSaltAndCostEachGiveAnotherKeyAndCheck) {
    const Salt salt = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    Salt other_salt = salt;
    other_salt[15] ^= 1;
    const KeyCost cost{1, 8192};
    const OwnerKey base = derive_owner_key("TEST", salt, cost, "T.DAT");
    const struct {
        const char* what;
        std::string secret;
        Salt salt;
        KeyCost cost;
    } cases[] = {
        {"another secret", "TESU", salt, cost},
        {"a longer secret of the same start", "TEST ", salt, cost},
        {"another salt", "TEST", other_salt, cost},
        {"more passes", "TEST", salt, {2, 8192}},
        {"more memory", "TEST", salt, {1, 16384}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const OwnerKey k = derive_owner_key(c.secret, c.salt, c.cost, "T.DAT");
        EXPECT_NE(k.page_key, base.page_key);
        EXPECT_NE(k.check, base.check);
        EXPECT_NE(PageKey{}, k.page_key);
    }
    const OwnerKey again = derive_owner_key("TEST", salt, cost, "T.DAT");
    EXPECT_EQ(again.page_key, base.page_key);
    EXPECT_EQ(again.check, base.check);
}

}  // namespace
}  // namespace files::testing
