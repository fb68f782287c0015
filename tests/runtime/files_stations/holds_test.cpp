// Record holds between stations: waiting, ending, refusing and expiring.

#include <gtest/gtest.h>

#include "runtime/files/fault_env.hpp"
#include "station.hpp"
#include "test_set.hpp"

namespace stations {
namespace {

using namespace std::chrono_literals;

// While a station is expected to wait, it is given this long to answer
// wrongly: a correct station never answers inside it.
constexpr auto kWaitWindow = 300ms;
constexpr int kShortExpiryMs = 300;

// A set holding the one record H1 (group 1, text "original") and two stations
// sharing it.
struct HeldSet {
    TempDir dir;
    Station a, b;
    HeldSet() {
        {
            OpenSet set;
            files::CREATE(set.file);
            Rec r{.id = "H1", .group = 1, .text = "original"};
            encode(r, set.buffer);
            files::ADD(set.file);
            EXPECT_EQ(files::ERROR_CODE(), 0);
            files::CLOSE(set.file);
        }
        EXPECT_TRUE(a.call("share").ok());
        EXPECT_TRUE(b.call("share").ok());
    }
};

struct HoldEnd {
    const char* name;
    const char* command;  // the holder's
    int waiter_code;      // what the waiting held read then gives
    const char* waiter_reads;
    friend std::ostream& operator<<(std::ostream& os, const HoldEnd& c) { return os << c.name; }
};

class StationHoldEnds : public testing::TestWithParam<HoldEnd> {};

TEST_P(StationHoldEnds, AWaitingHeldReadGetsTheRecordWhenTheHolderEndsItsHold) {
    const HoldEnd& end = GetParam();
    HeldSet set;
    ASSERT_TRUE(set.b.call("expiry 60000").ok());  // far beyond the test's bound
    ASSERT_TRUE(set.a.call("hold").ok());
    ASSERT_TRUE(set.a.call("get H1").ok());
    ASSERT_TRUE(set.b.call("hold").ok());
    set.b.send("get H1");
    ASSERT_FALSE(set.b.answers_within(kWaitWindow))
        << "a held read did not wait: " << to_string(set.b.reply());
    Reply ended = set.a.call(end.command);
    EXPECT_TRUE(ended.ok()) << to_string(ended);
    Reply got = set.b.reply();
    ASSERT_EQ(got.kind, "ok") << to_string(got);
    EXPECT_EQ(got.code, end.waiter_code);
    if (*end.waiter_reads) {
        EXPECT_EQ(got.rest, end.waiter_reads);
    }
}

INSTANTIATE_TEST_SUITE_P(Stations, StationHoldEnds,
                         testing::Values(HoldEnd{"Put", "put 7 changed", 0, "H1 7 changed"},
                                         HoldEnd{"Delete", "delete", 35, ""},
                                         HoldEnd{"Release", "release", 0, "H1 1 original"}),
                         [](const auto& p) { return std::string(p.param.name); });

struct HoldTaking {
    const char* name;
    std::vector<const char*> commands;  // after HOLD; the last reads H1
    friend std::ostream& operator<<(std::ostream& os, const HoldTaking& c) { return os << c.name; }
};

class StationHoldTakings : public testing::TestWithParam<HoldTaking> {};

// A record another station holds can be read but not rewritten or deleted,
// whichever read took the hold; RELEASE lets the write through.
TEST_P(StationHoldTakings, PutOrDeleteOfARecordAnotherStationHoldsGives33) {
    HeldSet set;
    ASSERT_TRUE(set.a.call("hold").ok());
    for (const char* command : GetParam().commands) {
        Reply r = set.a.call(command);
        ASSERT_TRUE(r.ok()) << command << ": " << to_string(r);
    }
    Reply read = set.b.call("get H1");
    ASSERT_TRUE(read.ok()) << "a plain read of a held record: " << to_string(read);
    EXPECT_EQ(set.b.call("put 2 stolen").code, 33);
    EXPECT_EQ(set.b.call("delete").code, 33);
    EXPECT_EQ(set.a.call("get H1").rest, "H1 1 original") << "a refused write changed the record";
    ASSERT_TRUE(set.a.call("release").ok());
    EXPECT_TRUE(set.b.call("put 2 mine").ok());
    EXPECT_EQ(set.a.call("get H1").rest, "H1 2 mine");
}

INSTANTIATE_TEST_SUITE_P(Stations, StationHoldTakings,
                         testing::Values(HoldTaking{"Get", {"get H1"}},
                                         HoldTaking{"Next", {"set 1", "next"}},
                                         HoldTaking{"Previous", {"set 2", "prev"}}),
                         [](const auto& p) { return std::string(p.param.name); });

// A hold in the way is honoured until the waiting station has waited the
// expiry; then the waiter clears it and holds the record itself, and the
// station whose hold was cleared writes nothing.
TEST(StationHolds, AHeldReadTakesTheRecordOnceItHasWaitedTheExpiry) {
    HeldSet set;
    ASSERT_TRUE(set.a.call("hold").ok());
    ASSERT_TRUE(set.a.call("get H1").ok());
    ASSERT_TRUE(set.b.call("expiry " + std::to_string(kShortExpiryMs)).ok());
    ASSERT_TRUE(set.b.call("get H1").ok());
    EXPECT_EQ(set.b.call("put 3 early").code, 33) << "the hold mark is gone before its expiry";
    ASSERT_TRUE(set.b.call("hold").ok());
    Reply taken = set.b.call("get H1");
    ASSERT_TRUE(taken.ok()) << to_string(taken);
    EXPECT_EQ(taken.rest, "H1 1 original");
    EXPECT_GE(taken.ms, kShortExpiryMs) << "the hold was cleared before the expiry";
    EXPECT_EQ(set.a.call("put 4 late").code, 33) << "the cleared holder still wrote";
    EXPECT_TRUE(set.b.call("put 5 taken").ok());
    EXPECT_EQ(set.b.call("get H1").rest, "H1 5 taken");
}

// A station killed while it holds a record holds nothing: the others read it
// under a hold at once (the expiry is far beyond the test's bound), and write
// it without one.
TEST(StationHolds, AStationKilledHoldingHoldsNothing) {
    HeldSet set;
    ASSERT_TRUE(set.a.call("hold").ok());
    ASSERT_TRUE(set.a.call("get H1").ok());
    set.a.kill();
    ASSERT_TRUE(set.b.call("expiry 60000").ok());
    ASSERT_TRUE(set.b.call("get H1").ok());
    EXPECT_TRUE(set.b.call("put 3 plain").ok()) << "written over the dead station's mark";
    ASSERT_TRUE(set.b.call("hold").ok());
    Reply taken = set.b.call("get H1");
    ASSERT_TRUE(taken.ok()) << to_string(taken);
    EXPECT_EQ(taken.rest, "H1 3 plain");
    Station c;
    ASSERT_TRUE(c.call("share").ok());
    ASSERT_TRUE(c.call("get H1").ok());
    EXPECT_EQ(c.call("put 4 stolen").code, 33) << "the living holder's hold is honoured";
    EXPECT_TRUE(set.b.call("put 5 held").ok());
    EXPECT_EQ(c.call("check").kind, "ok");
}

// A station stopped between its held re-read and its write (in a debugger,
// say) while another waits its hold out, clears it, writes and closes: when it
// goes on, its write is refused and the other's change stays.
TEST(StationHolds, AStationWhoseHoldWasClearedCannotWriteOverTheRecord) {
    HeldSet set;
    ASSERT_TRUE(set.a.call("hold").ok());
    ASSERT_TRUE(set.a.call("get H1").ok());
    {
        files::FaultEnv env;  // this process is the other station, its clock stepped
        env.use_manual_clock();
        files::set_env(&env);
        files::set_hold_expiry_ms(60'000);
        OpenSet other;
        files::SHARE(other.file);
        ASSERT_EQ(files::ERROR_CODE(), 0);
        files::HOLD(other.file);
        put_id("H1", other.buffer);
        files::GET(other.file, other.by_id);
        ASSERT_EQ(files::ERROR_CODE(), 0);
        EXPECT_GE(env.slept_ms(), 60'000) << "the living holder's hold was waited out";
        encode(Rec{.id = "H1", .group = 2, .text = "theirs"}, other.buffer);
        files::PUT(other.file);
        ASSERT_EQ(files::ERROR_CODE(), 0);
        files::CLOSE(other.file);
        files::set_env(nullptr);
        files::SET_HOLD_EXPIRY(60);
    }
    EXPECT_EQ(set.a.call("put 9 mine").code, 33);
    EXPECT_EQ(set.a.call("delete").code, 33);
    EXPECT_EQ(set.b.call("get H1").rest, "H1 2 theirs");
    ASSERT_TRUE(set.a.call("release").ok());
    ASSERT_TRUE(set.a.call("get H1").ok());
    EXPECT_TRUE(set.a.call("put 9 mine").ok())
        << "read again, the record is the station's to write";
}

}  // namespace
}  // namespace stations
