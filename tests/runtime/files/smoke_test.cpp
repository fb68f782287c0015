/*
 * Adds three records out of name order, walks them by the name key, checks the closed file's
 * integrity, then reopens it through a second station.
 */
#include <gtest/gtest.h>

#include "runtime/files/integrity.hpp"
#include "tests/runtime/files/fixture.hpp"

namespace files::testing {
namespace {

TEST(Smoke, AddNextAcrossReopen) {
    TempDir dir;
    auto s = fresh_station(dir);
    s->add("bob", 2);
    s->add("alice", 1);
    s->add("carol", 3);
    SET(s->name);
    std::string seen;
    for (NEXT(s->file); ERROR_CODE() == 0; NEXT(s->file)) seen += s->name_text() + ",";
    EXPECT_EQ(seen, "alice,bob,carol,");
    CLOSE(s->file);
    EXPECT_TRUE(check_integrity(test_decl(dir / "T.DAT")).empty());
    Station t(dir / "T.DAT");
    SHARE(t.file);
    ASSERT_EQ(ERROR_CODE(), 0);
    SET(t.name);
    // SET on the key alone leaves PREVIOUS to start from the high end.
    PREVIOUS(t.file);
    EXPECT_EQ(t.name_text(), "carol");
}

}  // namespace
}  // namespace files::testing
