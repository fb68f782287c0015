// Batches: many writes of one file as one operation. Their writes are seen
// inside the batch and by no other station before the commit; a refused write
// fails the whole batch; the commit costs what one write's costs, and the
// journal grows with the pages the batch touches, not with its writes.
// (Stopped at every write of its commit: crash_test.cpp; another process
// reading throughout: files_stations/batch_test.cpp.)

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "runtime/files/fault_env.hpp"
#include "runtime/files/integrity.hpp"
#include "tests/runtime/files/fixture.hpp"

namespace files::testing {
namespace {

class Batches : public ::testing::Test {
protected:
    void SetUp() override {
        a = fresh_station(dir);
        for (int i = 0; i < 5; ++i) a->add("r" + std::to_string(i), i, "orig");
        b = std::make_unique<Station>(dir / "T.DAT");
        SHARE(b->file);
        ASSERT_EQ(ERROR_CODE(), 0);
        before = dump(*b);  // b's cache is warm: it reads beside the batch without the lock
    }
    void TearDown() override {
        b.reset();
        a.reset();
        set_env(nullptr);
    }
    void sound() {
        auto problems = check_integrity(test_decl(dir / "T.DAT"));
        EXPECT_TRUE(problems.empty()) << problems.front();
    }

    TempDir dir;
    std::unique_ptr<Station> a, b;
    std::string before;
};

TEST_F(Batches, WritesAreSeenInsideTheBatchAndByOthersOnlyOnceCommitted) {
    Batch batch(a->file);
    ASSERT_EQ(ERROR_CODE(), 0);
    a->add("new1", 7, "added");
    GET(a->file, 2);
    a->set("r1", 9, "changed");
    PUT(a->file);
    ASSERT_EQ(ERROR_CODE(), 0);
    GET(a->file, 4);
    DELETE(a->file);
    ASSERT_EQ(ERROR_CODE(), 0);

    // along a key, a step goes on from the entry it read although the batch
    // has since added one before it (the tree changed, the epoch did not)
    a->set("r1");
    SET(a->name, a->name);
    NEXT(a->file);
    ASSERT_EQ(a->name_text(), "r1");
    a->add("r00", 1, "added");
    NEXT(a->file);
    EXPECT_EQ(a->name_text(), "r2");
    a->set("new1");
    GET(a->file, a->name);
    EXPECT_EQ(ERROR_CODE(), 0);
    EXPECT_EQ(batch.writes(), 4u);

    const std::string inside = dump(*a);
    EXPECT_NE(inside, before);
    EXPECT_EQ(dump(*b), before);  // nothing of it is there yet for another station
    batch.commit();
    ASSERT_EQ(ERROR_CODE(), 0);
    EXPECT_EQ(batch.failed_write(), 0u);
    EXPECT_EQ(dump(*b), inside);
    EXPECT_EQ(dump(*a), inside);
    sound();
}

TEST_F(Batches, ARefusedWriteFailsTheBatchAndLaterWritesAreRefused) {
    struct Refusal {
        const char* what;
        std::function<void(Station&)> write;
        int code;
    };
    const Refusal refusals[] = {
        {"ADD of a name taken (Latin case aside)",
         [](Station& s) {
             s.set("R3");
             ADD(s.file);
         },
         40},
        {"ADD of a name the batch added",
         [](Station& s) {
             s.set("x1");
             ADD(s.file);
         },
         40},
        {"PUT to a name taken",
         [](Station& s) {
             GET(s.file, 1);
             s.set("r2");
             PUT(s.file);
         },
         40},
        {"PUT of a record another station holds",
         [](Station& s) {
             GET(s.file, 5);
             PUT(s.file);
         },
         33},
        {"DELETE of a record another station holds",
         [](Station& s) {
             GET(s.file, 5);
             DELETE(s.file);
         },
         33},
    };
    HOLD(b->file);
    GET(b->file, 5);
    ASSERT_EQ(ERROR_CODE(), 0);
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        {
            Batch batch(a->file);
            a->add("x1", 1, "first");
            r.write(*a);
            EXPECT_EQ(ERROR_CODE(), r.code);
            EXPECT_EQ(POINTER(a->file), 0);
            a->set("x2");
            ADD(a->file);
            EXPECT_EQ(ERROR_CODE(), kBatchFailed);
            batch.commit();
            EXPECT_EQ(ERROR_CODE(), r.code);
            EXPECT_EQ(batch.failed_write(), 2u);
            EXPECT_EQ(batch.failed_code(), r.code);
            ADD(a->file);  // still refused while the batch is alive
            EXPECT_EQ(ERROR_CODE(), kBatchFailed);
        }
        EXPECT_EQ(dump(*a), before);
        // the lock went with the failure: the other station writes at once
        b->set("r4", 4, "by b");
        PUT(b->file);
        EXPECT_EQ(ERROR_CODE(), 0);
        HOLD(b->file);
        GET(b->file, 5);
        before = dump(*a);
    }
    sound();
}

TEST_F(Batches, ABatchEndedWithoutItsCommitLeavesTheSetAsBefore) {
    {
        Batch batch(a->file);
        a->add("gone", 1);
        GET(a->file, 1);
        DELETE(a->file);
    }
    EXPECT_EQ(dump(*a), before);
    // writes after it are single writes again
    a->add("single", 3);
    EXPECT_NE(dump(*b), before);
    sound();
}

// One journal and one commit for the whole batch: its syncs are those of a
// single write, and the journal holds each page it changed once, however
// often the batch wrote it.
TEST_F(Batches, TheCommitCostsOneWritesSyncsAndJournalsEachPageOnce) {
    FaultEnv env;
    set_env(&env);
    Station c(dir / "T.DAT");
    SHARE(c.file);
    ASSERT_EQ(ERROR_CODE(), 0);
    std::size_t journal_bytes = 0;
    env.on_write([&](const std::string& path, std::uint64_t, std::size_t size) {
        if (path.ends_with(".JNL")) journal_bytes = std::max(journal_bytes, size);
    });
    const OsCounts start = env.counts();
    GET(c.file, 1);
    c.set("r0", 100, "single");
    PUT(c.file);
    ASSERT_EQ(ERROR_CODE(), 0);
    const int single_syncs = (env.counts() - start).syncs;
    const std::size_t single_journal = journal_bytes;

    const OsCounts batch_start = env.counts();
    {
        Batch batch(c.file);
        for (int i = 0; i < 500; ++i) {
            GET(c.file, 1);
            c.set("r0", i, "batch");  // the same record, its num key moving
            PUT(c.file);
            ASSERT_EQ(ERROR_CODE(), 0);
        }
        batch.commit();
        ASSERT_EQ(ERROR_CODE(), 0);
    }
    EXPECT_EQ((env.counts() - batch_start).syncs, single_syncs);
    EXPECT_EQ(journal_bytes, single_journal);
    set_env(nullptr);
    GET(a->file, 1);
    EXPECT_EQ(a->num(), 499);
    sound();
}

TEST_F(Batches, ABatchOnAFileThisStationMayOnlyReadFailsAtItsStart) {
    // a closed file is opened with the others only reading, as ADD opens it,
    // which the stations that have it open for all to write refuse
    set_share_wait_ms(0);
    Station reader(dir / "T.DAT");
    Batch batch(reader.file);
    set_share_wait_ms(5000);
    EXPECT_EQ(ERROR_CODE(), kAccessDenied);
    reader.set("x");
    ADD(reader.file);
    EXPECT_EQ(ERROR_CODE(), kBatchFailed);
    batch.commit();
    EXPECT_EQ(ERROR_CODE(), kAccessDenied);
    EXPECT_EQ(batch.failed_write(), 1u);
    EXPECT_EQ(dump(*a), before);
}

}  // namespace
}  // namespace files::testing
