// Read scopes: the reads of one list step under one shared lock, counted in
// the os calls a network file system would see (the FaultEnv without
// mapping), and that a scope adds nothing where reads take no lock at all.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>

#include "runtime/files/fault_env.hpp"
#include "runtime/files/integrity.hpp"
#include "runtime/files/locks.hpp"
#include "tests/runtime/files/fixture.hpp"

namespace files::testing {
namespace {

std::string name_of(int i) {
    return "r" + std::to_string(100 + i);
}

// Station w wrote 20 records r101.. (num i); station r reads them. The cache
// of r is warm: one pass along the name key.
class Scopes : public ::testing::Test {
protected:
    void TearDown() override {
        r.reset();
        w.reset();
        set_env(nullptr);
    }
    void open(bool mapping) {
        env.set_mapping(mapping);
        set_env(&env);
        w = fresh_station(dir);
        for (int i = 1; i <= 20; ++i) w->add(name_of(i), i);
        r = std::make_unique<Station>(dir / "T.DAT");
        SHARE(r->file);
        ASSERT_EQ(ERROR_CODE(), 0);
        SET(r->name);
        for (NEXT(r->file); ERROR_CODE() == 0; NEXT(r->file)) {
        }
        SET(r->name);
        probe = posix_env().open(dir / "T.DAT", OpenMode::ReadWrite);
    }
    // n NEXTs of r; the os calls they cost.
    OsCounts next_times(int n) {
        OsCounts before = env.counts();
        for (int i = 0; i < n; ++i) {
            NEXT(r->file);
            EXPECT_EQ(ERROR_CODE(), 0);
        }
        return env.counts() - before;
    }
    // Another station holds the set's operation lock (r's scope, say).
    bool lock_held() {
        if (!probe->lock(kTxnByte, 1, LockKind::Exclusive, false)) return true;
        probe->unlock(kTxnByte, 1);
        return false;
    }

    TempDir dir;
    FaultEnv env;
    std::unique_ptr<Station> w, r;
    std::unique_ptr<OsFile> probe;
};

TEST_F(Scopes, WithoutMappingAScopeTakesOneLockForAllItsReads) {
    open(false);
    const int n = 8;
    OsCounts outside = next_times(n);
    EXPECT_EQ(outside.lock_takes, n);
    EXPECT_EQ(outside.lock_drops, n);

    OsCounts inside, after;
    {
        OsCounts start = env.counts();
        ReadScope scope(r->file);
        inside = next_times(n);
        EXPECT_EQ(r->name_text(), name_of(2 * n));
        after = env.counts();
        EXPECT_EQ((after - start).lock_drops, 0);
    }
    EXPECT_EQ(inside.lock_takes, 1);
    EXPECT_EQ((env.counts() - after).lock_drops, 1);
    // revalidated once for the scope, not once for each read
    EXPECT_EQ(outside.reads, n * (inside.reads));
    EXPECT_EQ(inside.writes + inside.syncs, 0);
}

TEST_F(Scopes, WithMappingAScopeAddsNoLock) {
    open(true);
    EXPECT_EQ(next_times(8).lock_takes, 0);
    ReadScope scope(r->file);
    OsCounts inside = next_times(8);
    EXPECT_EQ(inside.lock_takes + inside.lock_drops, 0);
    EXPECT_FALSE(lock_held());
}

TEST_F(Scopes, TheScopesLockStaysUntilTheOuterScopeEnds) {
    open(false);
    std::optional<ReadScope> outer(r->file);
    EXPECT_FALSE(lock_held()) << "taken before a read needs it";
    NEXT(r->file);
    EXPECT_TRUE(lock_held());
    {
        ReadScope inner(r->file);
        EXPECT_TRUE(EOF_(r->file) == false);
    }
    EXPECT_TRUE(lock_held()) << "an inner scope gave the lock up";
    EXPECT_EQ(next_times(3).lock_takes, 0);
    outer.reset();
    EXPECT_FALSE(lock_held());
}

// Every kind of read shares the scope's lock.
TEST_F(Scopes, EveryReadSharesTheLock) {
    open(false);
    ReadScope scope(r->file);
    NEXT(r->file);
    const OsCounts before = env.counts();
    PREVIOUS(r->file);
    SKIP(r->file, 3);
    EXPECT_FALSE(BOF(r->file));
    EXPECT_FALSE(EOF_(r->file));
    r->set(name_of(7));
    EXPECT_TRUE(DUPLICATE(r->name));
    GET(r->file, r->name);
    EXPECT_EQ(ERROR_CODE(), 0);
    GET(r->file, 3);
    EXPECT_EQ(ERROR_CODE(), 0);
    SET(r->name, r->name);
    NEXT(r->file);
    EXPECT_EQ(r->name_text(), name_of(3));
    EXPECT_EQ(POINTER(r->file), 3);
    const OsCounts used = env.counts() - before;
    EXPECT_EQ(used.lock_takes + used.lock_drops, 0);
}

// A write inside a scope gives the scope's lock up first and takes its own;
// the next read takes the scope's lock again and sees the write.
TEST_F(Scopes, AWriteInsideAScopeGivesItsLockUpFirst) {
    open(false);
    ReadScope scope(r->file);
    NEXT(r->file);
    ASSERT_TRUE(lock_held());
    const OsCounts before = env.counts();
    r->set(name_of(1), 1, "changed");
    PUT(r->file);
    EXPECT_EQ(ERROR_CODE(), 0);
    EXPECT_FALSE(lock_held()) << "the scope kept its lock across the write";
    const OsCounts put = env.counts() - before;
    EXPECT_EQ(put.lock_drops, 2);  // the scope's, then the write's
    EXPECT_EQ(put.lock_takes, 1);
    NEXT(r->file);
    EXPECT_EQ(r->name_text(), name_of(2));
    EXPECT_TRUE(lock_held());
    PREVIOUS(r->file);
    EXPECT_EQ(std::string(r->rec.note, 7), "changed");
    // a held read too
    HOLD(r->file);
    NEXT(r->file);
    EXPECT_EQ(ERROR_CODE(), 0);
    EXPECT_EQ(r->name_text(), name_of(2));
    w->set(name_of(2), 2, "stolen");
    GET(w->file, 2);
    PUT(w->file);
    EXPECT_EQ(ERROR_CODE(), 33) << "the held read inside the scope did not hold";
    RELEASE(r->file);
    EXPECT_TRUE(check_integrity(r->file.decl()).empty());
}

// A station that stopped in the middle of a commit leaves a journal; the
// scope's lock finds it and rolls it back before reading: the lock of the
// scope's first read, or the one a read takes again after a write of its own
// inside the scope that stopped.
TEST_F(Scopes, AHotJournalFoundByTheScopesLockIsRolledBack) {
    open(false);
    auto stopped_delete = [](Station& s) {
        GET(s.file, 5);
        EXPECT_THROW(DELETE(s.file), FatalError);
    };
    for (bool own : {false, true}) {
        SCOPED_TRACE(own ? "its own write in the scope" : "another station's");
        ReadScope scope(r->file);
        if (own) {
            NEXT(r->file);
            ASSERT_TRUE(lock_held());
        }
        env.stop_after(3);  // the journal, page 0, and one page more
        stopped_delete(own ? *r : *w);
        env.clear_faults();
        std::ifstream journal(dir / "T.JNL", std::ios::binary);
        char magic[8] = {};
        journal.read(magic, sizeof magic);
        ASSERT_EQ(std::string(magic, 8), "LXJOURN2") << "no journal left to roll back";
        r->set(name_of(5));
        GET(r->file, r->name);
        EXPECT_EQ(ERROR_CODE(), 0) << "the stopped DELETE was not undone";
        EXPECT_EQ(POINTER(r->file), 5);
        SET(r->name);
        int seen = 0;
        for (NEXT(r->file); ERROR_CODE() == 0; NEXT(r->file)) ++seen;
        EXPECT_EQ(seen, 20);
        EXPECT_TRUE(lock_held());
    }
    EXPECT_TRUE(check_integrity(r->file.decl()).empty());
}

// The program's hook runs once before each wait on another station, never
// when nothing waits.
int hook_calls = 0;
void count_hook() {
    ++hook_calls;
}

class WaitHook : public Scopes {
protected:
    void SetUp() override {
        hook_calls = 0;
        set_before_wait(count_hook);
    }
    void TearDown() override {
        set_before_wait(nullptr);
        env.on_sleep(nullptr);
        Scopes::TearDown();
        SET_HOLD_EXPIRY(60);
        set_share_wait_ms(5000);
    }
};

std::optional<ReadScope> waited_on;

TEST_F(WaitHook, OnceBeforeWaitingForALock) {
    open(false);
    w->add("free");
    EXPECT_EQ(hook_calls, 0) << "the hook ran where nothing waited";
    // r's scope holds the shared lock, so w's ADD waits; this thread being
    // the only one, the hook ends r's scope, as r would at last
    waited_on.emplace(r->file);
    NEXT(r->file);
    ASSERT_TRUE(lock_held());
    set_before_wait([] {
        ++hook_calls;
        waited_on.reset();
    });
    w->add("waited");
    waited_on.reset();
    EXPECT_EQ(hook_calls, 1);
    EXPECT_FALSE(lock_held());
}

TEST_F(WaitHook, OnceBeforeWaitingForAHold) {
    env.use_manual_clock();
    set_hold_expiry_ms(1000);
    open(false);
    HOLD(w->file);
    GET(w->file, 1);
    int sleeps = 0;
    env.on_sleep([&] {
        ++sleeps;
        EXPECT_EQ(hook_calls, 1) << "sleep " << sleeps;
        if (sleeps == 5) RELEASE(w->file);
    });
    HOLD(r->file);
    GET(r->file, 1);
    EXPECT_EQ(ERROR_CODE(), 0);
    EXPECT_EQ(sleeps, 5);
    EXPECT_EQ(hook_calls, 1);
    // a held read that does not wait
    HOLD(w->file);
    GET(w->file, 2);
    EXPECT_EQ(hook_calls, 1);
}

TEST_F(WaitHook, OnceBeforeWaitingToOpen) {
    env.use_manual_clock();
    set_env(&env);
    set_share_wait_ms(200);
    Station creator(dir / "T.DAT");
    CREATE(creator.file);  // left open, the others only reading
    ASSERT_EQ(ERROR_CODE(), 0);
    int sleeps = 0;
    env.on_sleep([&] {
        ++sleeps;
        EXPECT_EQ(hook_calls, 1);
    });
    Station other(dir / "T.DAT");
    SHARE(other.file);
    EXPECT_EQ(ERROR_CODE(), 67);
    EXPECT_GT(sleeps, 1);
    EXPECT_EQ(hook_calls, 1);
}

// The notice: told once a wait on another station has lasted a second, and
// its end once when that wait ends; never for a shorter wait.
struct Notice {
    int shown = 0, ended = 0;
    std::int64_t shown_at = -1;
    std::function<void()> on_shown;  // another station's doings meanwhile
} notice;
FaultEnv* notice_clock = nullptr;

class WaitNotice : public WaitHook {
protected:
    void SetUp() override {
        WaitHook::SetUp();
        env.use_manual_clock();
        notice = {};
        notice_clock = &env;
        set_wait_notice(
            [] {
                ++notice.shown;
                notice.shown_at = notice_clock->monotonic_ms();
                if (notice.on_shown) notice.on_shown();
            },
            [] { ++notice.ended; });
    }
    void TearDown() override {
        set_wait_notice(nullptr, nullptr);
        notice = {};
        WaitHook::TearDown();
    }
};

TEST_F(WaitNotice, ForAnotherStationsLockOnceItHasLastedASecond) {
    open(false);
    waited_on.emplace(r->file);
    NEXT(r->file);
    ASSERT_TRUE(lock_held());
    notice.on_shown = [] {
        EXPECT_EQ(notice.ended, 0);
        waited_on.reset();  // as r would at last
    };
    const std::int64_t start = env.monotonic_ms();
    w->add("waited");
    EXPECT_EQ(ERROR_CODE(), 0);
    EXPECT_EQ(notice.shown, 1);
    EXPECT_EQ(notice.ended, 1);
    EXPECT_GE(notice.shown_at - start, 1000);
    EXPECT_LT(notice.shown_at - start, 1100);
}

TEST_F(WaitNotice, NeverForAShorterWait) {
    open(false);
    waited_on.emplace(r->file);
    NEXT(r->file);
    int sleeps = 0;
    env.on_sleep([&] {
        if (++sleeps == 3) waited_on.reset();
    });
    w->add("waited");
    EXPECT_EQ(sleeps, 3);
    EXPECT_EQ(hook_calls, 1) << "the wait happened";
    EXPECT_EQ(notice.shown, 0);
    EXPECT_EQ(notice.ended, 0);
}

TEST_F(WaitNotice, ForAHoldUntilItsExpiry) {
    set_hold_expiry_ms(3000);
    open(false);
    HOLD(w->file);
    GET(w->file, 1);
    const std::int64_t start = env.monotonic_ms();
    HOLD(r->file);
    GET(r->file, 1);
    EXPECT_EQ(ERROR_CODE(), 0);
    EXPECT_GE(env.monotonic_ms() - start, 3000) << "the hold was waited out";
    EXPECT_EQ(notice.shown, 1);
    EXPECT_GE(notice.shown_at - start, 1000);
    EXPECT_LT(notice.shown_at - start, 1100);
    EXPECT_EQ(notice.ended, 1);
}

}  // namespace
}  // namespace files::testing
