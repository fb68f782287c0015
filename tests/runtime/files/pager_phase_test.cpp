// The pager's phases (pager.hpp): a write is Writing while its journal is
// made and Committing once the files' pages go to disk; every operation
// leaves the pager Known, or Unknown when it gave up what it had; a read
// without the lock that meets a page it cannot trust is given no page from
// then on (Stale), keeps what it was given, and is made again under the lock.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/files/fault_env.hpp"
#include "runtime/files/file_state.hpp"
#include "runtime/files/pager.hpp"
#include "runtime/files/transaction.hpp"
#include "tests/runtime/files/fixture.hpp"

namespace files::testing {
namespace {

using Phase = Pager::Phase;

class PagerPhases : public ::testing::Test {
protected:
    void SetUp() override {
        set_env(&env);
        w = fresh_station(dir);
        for (const char* name : {"alice", "bob", "carol"}) w->add(name);
    }
    void TearDown() override {
        env.on_write(nullptr);
        env.on_read(nullptr);
        set_env(nullptr);
    }
    Pager& pager_of(Station& s) { return *s.file.state().pager; }

    TempDir dir;
    FaultEnv env;
    std::unique_ptr<Station> w;
};

TEST_F(PagerPhases, AWriteIsWritingUntilItsFirstPageThenCommittingAndEndsKnown) {
    Pager& p = pager_of(*w);
    EXPECT_EQ(p.phase(), Phase::Known);
    std::vector<Phase> journal, pages;
    env.on_write([&](const std::string& path, std::uint64_t, std::size_t size) {
        if (path == dir / "T.JNL")
            journal.push_back(p.phase());
        else if (size == kPageSize)
            pages.push_back(p.phase());
    });
    w->add("dave");
    env.on_write(nullptr);
    ASSERT_FALSE(journal.empty());
    ASSERT_GE(pages.size(), 4u);  // the data file's page 0, a record's page, three leaves
    for (Phase at : pages) EXPECT_EQ(at, Phase::Committing);
    EXPECT_EQ(journal.front(), Phase::Writing) << "the journal is made before any page changes";
    EXPECT_EQ(journal.back(), Phase::Committing) << "made idle once the pages are written";
    EXPECT_EQ(p.phase(), Phase::Known);

    // a write refused before it changed anything ends as it began
    w->set("alice");
    ADD(w->file);
    ASSERT_EQ(ERROR_CODE(), 40);
    EXPECT_EQ(p.phase(), Phase::Known);
}

TEST_F(PagerPhases, AnOperationGivenUpLeavesItUnknownUntilTheNextOneRevalidates) {
    FileState& s = w->file.state();
    {
        Transaction t(s, Transaction::Mode::Read);
        EXPECT_EQ(s.pager->phase(), Phase::Known);
        s.pager->abandon();
        EXPECT_EQ(s.pager->phase(), Phase::Unknown);
    }
    EXPECT_EQ(s.pager->phase(), Phase::Unknown);
    EXPECT_FALSE(s.pager->begin_unlocked()) << "nothing known is trusted without the lock";
    GET(w->file, 2);
    ASSERT_EQ(ERROR_CODE(), 0);
    EXPECT_EQ(w->name_text(), "bob");
    EXPECT_EQ(s.pager->phase(), Phase::Known);
}

TEST_F(PagerPhases, AnUnlockedReadGetsNoPageItCannotTrustAndIsMadeAgainUnderTheLock) {
    Station r(dir / "T.DAT");
    SHARE(r.file);
    ASSERT_EQ(ERROR_CODE(), 0);
    Pager& p = pager_of(r);

    // directly: a page read after another station committed is refused,
    // and so is every page not yet given; what was given stays
    ASSERT_TRUE(p.begin_unlocked());
    EXPECT_EQ(p.phase(), Phase::Unlocked);
    const unsigned char* head = p.read(0, 0);
    ASSERT_NE(head, nullptr);
    w->add("dave");
    EXPECT_EQ(p.read(0, 1), nullptr);
    EXPECT_TRUE(p.stale());
    const int reads_before = env.counts().reads;
    EXPECT_EQ(p.read(1, 1), nullptr);
    EXPECT_EQ(env.counts().reads, reads_before) << "a stale read reads nothing more";
    EXPECT_EQ(p.read(0, 0), head);
    p.end_unlocked();
    EXPECT_EQ(p.phase(), Phase::Known);

    // through an operation: the record's page read beside a commit is not
    // trusted; the read made again under the lock finds the record as
    // committed. (A read of the key alone first takes the lock, as the
    // epoch moved, and leaves the data file's pages uncached.)
    r.set("zed");
    EXPECT_FALSE(DUPLICATE(r.name));
    std::vector<Phase> reads;
    bool committed = false;
    env.on_read([&](const std::string& path, std::uint64_t offset) {
        if (path != dir / "T.DAT" || offset == 0) return;
        reads.push_back(p.phase());
        if (committed) return;
        committed = true;
        GET(w->file, 2);
        w->set("bert");
        PUT(w->file);
        ASSERT_EQ(ERROR_CODE(), 0);
    });
    GET(r.file, 2);
    env.on_read(nullptr);
    ASSERT_EQ(ERROR_CODE(), 0);
    EXPECT_EQ(r.name_text(), "bert");
    ASSERT_GE(reads.size(), 2u);
    EXPECT_EQ(reads.front(), Phase::Unlocked);
    EXPECT_EQ(reads.back(), Phase::Known) << "under the lock, revalidated";
    EXPECT_EQ(p.phase(), Phase::Known);
}

}  // namespace
}  // namespace files::testing
