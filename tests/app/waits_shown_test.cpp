// The screen a key drew reaches the terminal before the program waits for
// another station, not only once the wait is over (or a second into it, with
// the waiting notice): the user sees the key taken while the other station
// keeps the set.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "app/loandex.hpp"
#include "runtime/files/env.hpp"
#include "runtime/files/fault_env.hpp"
#include "runtime/files/locks.hpp"
#include "runtime/term/keys.hpp"
#include "tests/app/harness.hpp"

namespace app_test {
namespace {

// Members IVAN and PETR. Without mapping every read takes the set's lock, as
// on a network file system, so a lock held elsewhere makes any read wait; the
// clock moves only while the program waits.
class WaitsShown : public DataDirTest {
protected:
    void SetUp() override {
        DataDirTest::SetUp();
        add_members({"IVAN", "PETR"});
        env.set_mapping(false);
        env.use_manual_clock();
        files::set_env(&env);
    }
    void TearDown() override {
        env.on_sleep(nullptr);
        DataDirTest::TearDown();
        files::set_env(nullptr);
    }

    files::FaultEnv env;
};

TEST_F(WaitsShown, TheScreenOfTheKeyIsPresentedBeforeWaitingForAnotherStationsLock) {
    // IVAN's main menu, "Члены клуба", then "P" typed on the member list's
    // locator: the letter is shown, then the list looks for it.
    std::vector<int> script = term::keys_of("IVAN");
    for (int k : {key::ENTER, key::DOWN, key::DOWN, key::ENTER, int{'P'}}) script.push_back(k);
    Recorder t(script);

    // Another station's operation holds the member set's lock as "P" is
    // pressed, and ends once the program has begun to wait for it.
    std::unique_ptr<files::OsFile> other;
    t.on_read([&](const term::Frame&) {
        if (t.keys_left() != 1 || other) return;
        other =
            files::posix_env().open((dir() / "LX_CUST.DAT").string(), files::OpenMode::ReadWrite);
        ASSERT_TRUE(other->lock(files::kTxnByte, 1, files::LockKind::Exclusive, false));
    });
    std::optional<term::Frame> presented_at_wait;
    env.on_sleep([&] {
        if (!other) return;
        presented_at_wait = t.presented.back();
        other->unlock(files::kTxnByte, 1);
        other.reset();
    });

    const Outcome outcome = run(t, LOANDEX);
    EXPECT_EQ(outcome.end, End::WaitingForKey);
    ASSERT_TRUE(presented_at_wait) << "the program never waited for the other station";
    const term::Frame& before_key = t.seen.at(t.seen.size() - 2);  // as "P" was asked for
    EXPECT_EQ(cells(before_key, 13, 48, 10), "          ");
    EXPECT_EQ(cells(*presented_at_wait, 13, 48, 10), "P         ")
        << term::render_text(*presented_at_wait);
    EXPECT_EQ(cells(t.seen.back(), 13, 48, 10), "P         ") << "and after the wait";
}

}  // namespace
}  // namespace app_test
