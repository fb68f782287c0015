// Holds between stations, with a clock that moves only while a station
// waits (the FaultEnv's), so that expiry is exact and nothing sleeps.

#include <gtest/gtest.h>

#include <functional>

#include "runtime/files/fault_env.hpp"
#include "runtime/files/integrity.hpp"
#include "tests/runtime/files/fixture.hpp"

namespace files::testing {
namespace {

class Holds : public ::testing::Test {
protected:
    void SetUp() override {
        env.use_manual_clock();
        set_env(&env);
        set_hold_expiry_ms(1000);
        a = fresh_station(dir);
        a->add("alice", 1);
        a->add("bob", 2);
        b = std::make_unique<Station>(dir / "T.DAT");
        SHARE(b->file);
        ASSERT_EQ(ERROR_CODE(), 0);
    }
    void TearDown() override {
        env.on_sleep(nullptr);
        b.reset();
        a.reset();
        set_env(nullptr);
        SET_HOLD_EXPIRY(60);
    }
    // a holds record n
    void a_holds(std::int32_t n) {
        HOLD(a->file);
        GET(a->file, n);
        ASSERT_EQ(ERROR_CODE(), 0);
    }

    FaultEnv env;
    TempDir dir;
    std::unique_ptr<Station> a, b;
};

TEST_F(Holds, AnotherStationCannotChangeAHeldRecord) {
    a_holds(1);
    GET(b->file, 1);  // reading without a hold does not wait
    EXPECT_EQ(ERROR_CODE(), 0);
    EXPECT_EQ(env.slept_ms(), 0);
    b->set("alicia", 1);
    PUT(b->file);
    EXPECT_EQ(ERROR_CODE(), 33);
    DELETE(b->file);
    EXPECT_EQ(ERROR_CODE(), 33);
    // the holder itself writes
    GET(a->file, 1);
    a->set("alice", 5);
    PUT(a->file);
    EXPECT_EQ(ERROR_CODE(), 0);
}

TEST_F(Holds, EachWayOfEndingAHoldLetsTheNextHolderInAtOnce) {
    struct End {
        const char* what;
        std::function<void(Station&)> end;
    };
    const End ends[] = {
        {"RELEASE", [](Station& s) { RELEASE(s.file); }},
        {"PUT", [](Station& s) { PUT(s.file); }},
        {"CLOSE",
         [](Station& s) {
             CLOSE(s.file);
             SHARE(s.file);
         }},
    };
    for (const auto& e : ends) {
        SCOPED_TRACE(e.what);
        a_holds(2);
        e.end(*a);
        ASSERT_EQ(ERROR_CODE(), 0);
        std::int64_t slept = env.slept_ms();
        HOLD(b->file);
        GET(b->file, 2);
        EXPECT_EQ(ERROR_CODE(), 0);
        EXPECT_EQ(env.slept_ms(), slept);
        RELEASE(b->file);
    }
    // DELETE ends it with the record
    a_holds(2);
    DELETE(a->file);
    EXPECT_EQ(ERROR_CODE(), 0);
    HOLD(b->file);
    GET(b->file, 2);
    EXPECT_EQ(ERROR_CODE(), 35);
}

TEST_F(Holds, AHeldReadWaitsUntilTheHolderLetsGo) {
    a_holds(1);
    int sleeps = 0;
    env.on_sleep([&] {
        if (++sleeps == 3) RELEASE(a->file);
    });
    HOLD(b->file);
    GET(b->file, 1);
    EXPECT_EQ(ERROR_CODE(), 0);
    EXPECT_EQ(sleeps, 3);
    EXPECT_LT(env.slept_ms(), 1000);
    // b holds it now
    a->set("alice", 9);
    PUT(a->file);
    EXPECT_EQ(ERROR_CODE(), 33);
}

TEST_F(Holds, AfterTheExpiryTheWaiterTakesTheRecord) {
    a_holds(1);
    SET(b->name);
    HOLD(b->file);
    NEXT(b->file);  // alice, held by a
    EXPECT_EQ(ERROR_CODE(), 0);
    EXPECT_EQ(b->name_text(), "alice");
    EXPECT_GE(env.slept_ms(), 1000);
    EXPECT_LT(env.slept_ms(), 1100);
    PUT(a->file);
    EXPECT_EQ(ERROR_CODE(), 33);
    b->set("alice", 7);
    PUT(b->file);
    EXPECT_EQ(ERROR_CODE(), 0);
}

// A station that is gone (its descriptors closed without clearing its mark)
// holds nothing: no wait, and a write without a hold goes through.
TEST_F(Holds, AHoldOfAStationThatIsGoneIsClearedAtOnce) {
    a_holds(2);
    env.stop_after(0);  // a dies: it cannot clear its mark on the way out
    a.reset();
    env.clear_faults();
    GET(b->file, 2);
    b->set("bob", 3);
    PUT(b->file);
    EXPECT_EQ(ERROR_CODE(), 0);
    HOLD(b->file);
    GET(b->file, 2);
    EXPECT_EQ(ERROR_CODE(), 0);
    EXPECT_EQ(env.slept_ms(), 0);
    EXPECT_TRUE(check_integrity(b->file.decl()).empty());
}

// A station whose hold another waited out and cleared cannot write the record
// it read under that hold, even when the other let go of it since; read
// again, it can.
TEST_F(Holds, AClearedHoldCannotWriteWhatItRead) {
    a_holds(1);
    HOLD(b->file);
    GET(b->file, 1);  // waits a's hold out
    ASSERT_EQ(ERROR_CODE(), 0);
    b->set("alicia", 8);
    PUT(b->file);
    ASSERT_EQ(ERROR_CODE(), 0);
    for (auto op : {+[](File& f) { PUT(f); }, +[](File& f) { DELETE(f); }}) {
        a->set("alice", 9);
        op(a->file);
        EXPECT_EQ(ERROR_CODE(), 33);
    }
    GET(b->file, 1);
    EXPECT_EQ(b->name_text(), "alicia");
    RELEASE(a->file);
    GET(a->file, 1);
    a->set("alice", 9);
    PUT(a->file);
    EXPECT_EQ(ERROR_CODE(), 0);
}

// A station whose hold was waited out and taken over clears only its own
// mark when it lets go: the new holder's hold stands against a third station.
TEST_F(Holds, LettingGoOfAHoldTakenOverClearsNotTheNewHolders) {
    struct End {
        const char* what;
        std::function<void(Station&)> end;
    };
    const End ends[] = {
        {"RELEASE", [](Station& s) { RELEASE(s.file); }},
        {"CLOSE",
         [](Station& s) {
             CLOSE(s.file);
             SHARE(s.file);
         }},
        {"a hold of another record",
         [](Station& s) {
             HOLD(s.file);
             GET(s.file, 2);
         }},
    };
    for (const auto& e : ends) {
        SCOPED_TRACE(e.what);
        a_holds(1);
        const std::int64_t slept = env.slept_ms();
        HOLD(b->file);
        GET(b->file, 1);  // waits a's hold out and takes the record
        ASSERT_EQ(ERROR_CODE(), 0);
        ASSERT_GE(env.slept_ms() - slept, 1000) << "b did not wait the hold out";
        e.end(*a);
        ASSERT_EQ(ERROR_CODE(), 0);

        Station c(dir / "T.DAT");
        SHARE(c.file);
        ASSERT_EQ(ERROR_CODE(), 0);
        GET(c.file, 1);
        c.set("alice", 3);
        PUT(c.file);
        EXPECT_EQ(ERROR_CODE(), 33) << "b's hold was cleared";
        const std::int64_t before_c = env.slept_ms();
        HOLD(c.file);
        GET(c.file, 1);
        EXPECT_GE(env.slept_ms() - before_c, 1000) << "c's held read did not wait for b";
        RELEASE(c.file);
        RELEASE(b->file);
    }
}

TEST_F(Holds, ANewHoldGivesUpTheOldOne) {
    a_holds(1);
    a_holds(2);
    HOLD(b->file);
    GET(b->file, 1);
    EXPECT_EQ(env.slept_ms(), 0);
}

}  // namespace
}  // namespace files::testing
