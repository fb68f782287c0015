// Direct reading, writing, duplicates and slot reuse on one station.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>

#include "runtime/files/integrity.hpp"
#include "tests/runtime/files/fixture.hpp"

namespace files::testing {
namespace {

// Each test starts with alice as record 1 and bob as record 2 in a file open for shared use, and
// TearDown checks the whole set afterwards, while s still has it open.
class Records : public ::testing::Test {
protected:
    void SetUp() override {
        s = fresh_station(dir);
        a = s->add("alice", 1, "first");
        b = s->add("bob", 2, "second");
    }
    void TearDown() override { EXPECT_TRUE(check_integrity(s->file.decl()).empty()); }
    // every name along the NAME key
    std::string names() {
        // Walking the key overwrites the buffer and moves the current record, so a test must GET
        // its record again before a PUT or DELETE that follows.
        SET(s->name);
        std::string out;
        for (NEXT(s->file); ERROR_CODE() == 0; NEXT(s->file)) out += s->name_text() + " ";
        return out;
    }

    TempDir dir;
    std::unique_ptr<Station> s;
    std::int32_t a = 0, b = 0;
};

TEST_F(Records, GetByKeyFoldsLatinLetters) {
    s->set("ALICE");
    GET(s->file, s->name);
    EXPECT_EQ(ERROR_CODE(), 0);
    EXPECT_EQ(s->name_text(), "alice");
    EXPECT_EQ(POINTER(s->file), a);
}

TEST_F(Records, NotFoundLeavesBufferAndNoCurrentRecord) {
    struct Case {
        const char* what;
        std::function<void()> get;
    };
    const Case cases[] = {
        {"key value absent", [&] { GET(s->file, s->name); }},
        {"record 0", [&] { GET(s->file, 0); }},
        {"past the end", [&] { GET(s->file, b + 1); }},
        {"negative", [&] { GET(s->file, -1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GET(s->file, a);
        ASSERT_EQ(POINTER(s->file), a);
        // No record is named carol, so a record copied into the buffer by the failed GET would
        // show. The PUT after it must be refused too, or it would write carol over alice, the
        // record read before.
        s->set("carol", 9);
        Rec before = s->rec;
        c.get();
        EXPECT_EQ(ERROR_CODE(), 35);
        EXPECT_EQ(ERROR_TEXT(), "RECORD NOT FOUND");
        EXPECT_EQ(std::memcmp(&before, &s->rec, sizeof before), 0);
        EXPECT_EQ(POINTER(s->file), 0);
        PUT(s->file);
        EXPECT_EQ(ERROR_CODE(), 33);
    }
}

TEST_F(Records, GetByNumberOfAFreedSlot) {
    GET(s->file, a);
    DELETE(s->file);
    ASSERT_EQ(ERROR_CODE(), 0);
    GET(s->file, a);
    EXPECT_EQ(ERROR_CODE(), 35);
}

TEST_F(Records, DuplicateUniqueKeyWritesNothing) {
    // ADD of a value another record has, in other letter case
    s->set("ALICE", 5);
    ADD(s->file);
    EXPECT_EQ(ERROR_CODE(), 40);
    EXPECT_EQ(ERROR_TEXT(), "CREATES DUPLICATE KEY");
    // PUT turning bob into alice
    GET(s->file, b);
    s->set("Alice", 2);
    PUT(s->file);
    EXPECT_EQ(ERROR_CODE(), 40);
    EXPECT_EQ(names(), "alice bob ");
    GET(s->file, b);
    EXPECT_EQ(s->num(), 2);
    // PUT keeping its own value is no duplicate
    s->set("bob", 20);
    PUT(s->file);
    EXPECT_EQ(ERROR_CODE(), 0);
    GET(s->file, b);
    EXPECT_EQ(s->num(), 20);
}

TEST_F(Records, DuplicateIgnoresTheCurrentRecord) {
    struct Case {
        const char* what;
        std::int32_t current;  // record read first; 0: none
        const char* value;
        bool expected;
    };
    const Case cases[] = {
        {"own value", 1, "alice", false},
        {"own value, other case", 1, "ALICE", false},
        {"another's value", 1, "bob", true},
        {"another's value, other case", 1, "BOB", true},
        {"no current record", 0, "alice", true},
        {"value nobody has", 1, "carol", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Record 0 never exists, so this GET leaves no current record and alice then counts as
        // taken by record 1. With record 1 current, the same value is its own and gives false,
        // while BOB folds to the value of record 2 and gives true.
        GET(s->file, c.current);
        s->set(c.value);
        EXPECT_EQ(DUPLICATE(s->name), c.expected);
    }
}

TEST_F(Records, PutChangesKeysAndRecord) {
    GET(s->file, a);
    s->set("zed", 1, "moved");
    PUT(s->file);
    ASSERT_EQ(ERROR_CODE(), 0);
    EXPECT_EQ(names(), "bob zed ");
    GET(s->file, a);
    EXPECT_EQ(std::string(s->rec.note, 5), "moved");
}

TEST_F(Records, FreedSlotsAreReusedBeforeTheFileGrows) {
    // Here a, b and c are 1, 2 and 3. Freed in the order 1, 3, the slots come back as 3 for dave
    // and 1 for erin; with none left, fay extends the file to 4.
    std::int32_t c = s->add("carol");
    GET(s->file, a);
    DELETE(s->file);
    EXPECT_EQ(POINTER(s->file), 0);
    GET(s->file, c);
    DELETE(s->file);
    // last freed, first reused
    EXPECT_EQ(s->add("dave"), c);
    EXPECT_EQ(s->add("erin"), a);
    EXPECT_EQ(s->add("fay"), c + 1);
    EXPECT_EQ(names(), "bob dave erin fay ");
}

TEST_F(Records, PutAndDeleteNeedACurrentRecord) {
    // The last ADD in SetUp left bob as the current record; asking for record 0 drops it, so PUT
    // and DELETE have nothing to act on.
    GET(s->file, 0);
    PUT(s->file);
    EXPECT_EQ(ERROR_CODE(), 33);
    DELETE(s->file);
    EXPECT_EQ(ERROR_CODE(), 33);
    EXPECT_EQ(names(), "alice bob ");
}

TEST_F(Records, ChangesOfAnotherStationAreSeenAndGuarded) {
    Station other(dir / "T.DAT");
    SHARE(other.file);
    ASSERT_EQ(ERROR_CODE(), 0);
    GET(s->file, a);
    GET(other.file, a);
    DELETE(other.file);
    ASSERT_EQ(ERROR_CODE(), 0);
    // the record this station read is gone: PUT must not write it back
    s->set("alice", 3);
    PUT(s->file);
    EXPECT_EQ(ERROR_CODE(), 33);
    // nor write over a new record given the same slot
    EXPECT_EQ(other.add("newcomer"), a);
    // Slot a is in use again, so a check that it holds some record would pass. PUT and DELETE must
    // notice that the record there is not the one s read.
    PUT(s->file);
    EXPECT_EQ(ERROR_CODE(), 33);
    DELETE(s->file);
    EXPECT_EQ(ERROR_CODE(), 33);
    EXPECT_EQ(names(), "bob newcomer ");
}

}  // namespace
}  // namespace files::testing

namespace files::testing {
namespace {

// With a cache far smaller than the set, every operation brings pages in and
// sends others out: nothing written may be lost or read back stale.
TEST(SmallCache, PagesGoingInAndOutLoseNothing) {
    // Both settings outlast the test, so they go in before the file is opened and are put back
    // after CLOSE at the end.
    set_cache_pages(16);
    set_sync_commits(false);
    TempDir dir;
    auto s = fresh_station(dir);
    std::map<std::int32_t, std::pair<std::string, std::int32_t>> model;  // by record number
    std::mt19937 rng(5);
    for (int i = 0; i < 3000; ++i) {
        // Below 50 records every step adds. From there on 0 and 1 add, 2 changes and 3 deletes, so
        // on average the set gains one record in four steps.
        const unsigned op = model.size() < 50 ? 0 : rng() % 4;
        if (op <= 1) {
            char name[16];
            // The step number makes each name different, so the unique NAME key never has cause to
            // refuse an ADD; step 42 gives n00042, which fits the 10-byte field.
            std::snprintf(name, sizeof name, "n%05d", i);
            auto num = static_cast<std::int32_t>(rng() % 1000);
            model[s->add(name, num)] = {name, num};
            continue;
        }
        auto it = std::next(model.begin(), static_cast<long>(rng() % model.size()));
        GET(s->file, it->first);
        ASSERT_EQ(s->name_text(), it->second.first);
        if (op == 2) {
            auto num = static_cast<std::int32_t>(rng() % 1000);
            s->set(it->second.first, num, "changed");
            PUT(s->file);
            it->second.second = num;
        } else {
            DELETE(s->file);
            model.erase(it);
        }
        ASSERT_EQ(ERROR_CODE(), 0);
    }
    for (const auto& [n, rec] : model) {
        GET(s->file, n);
        ASSERT_EQ(ERROR_CODE(), 0);
        EXPECT_EQ(s->name_text(), rec.first);
        EXPECT_EQ(s->num(), rec.second);
    }
    std::vector<std::string> along_key, want;
    SET(s->name);
    for (NEXT(s->file); ERROR_CODE() == 0; NEXT(s->file)) along_key.push_back(s->name_text());
    for (const auto& [n, rec] : model) want.push_back(rec.first);
    // The names share one width and one letter case, so plain byte sorting gives the order of the
    // folded key.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(along_key, want);
    // Comparing with an empty list, where empty() would give only true or false, makes a failure
    // print the findings.
    EXPECT_EQ(check_integrity(s->file.decl()), std::vector<std::string>{});
    CLOSE(s->file);
    set_sync_commits(true);
    set_cache_pages(500);
}

}  // namespace
}  // namespace files::testing
