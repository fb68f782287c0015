// CREATE and BUILD stopped at every write and at every directory call, as a
// killed station leaves the files and as a power failure then does (losing
// or garbling what was not synced, and every directory change its
// directory's sync had not kept): what either reported done is there for
// the next station, and the next station's start-up (SHARE, CREATE when the
// set is missing, BUILD when a key file must be rebuilt) finds a sound set.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "runtime/files/fault_env.hpp"
#include "runtime/files/integrity.hpp"
#include "tests/runtime/files/fixture.hpp"

namespace files::testing {
namespace {

namespace fs = std::filesystem;

enum class After { Kill, LoseUnsynced, GarbleUnsynced };

// A point to stop at: the n-th write or the n-th directory call; n < 0 runs
// the operation through.
struct StopPoint {
    bool at_directory_call = false;
    int n = -1;
};

std::string describe(StopPoint p, After after) {
    static const char* const kAfter[] = {"killed", "power lost", "power lost, unsynced garbled"};
    return std::string(p.n < 0               ? "not stopped"
                       : p.at_directory_call ? "stopped at directory call "
                                             : "stopped at write ") +
           (p.n < 0 ? "" : std::to_string(p.n)) + ", " + kAfter[static_cast<int>(after)];
}

// Every stop point of a run that made `writes` writes and `calls` directory
// calls, and the run through.
std::vector<StopPoint> stop_points(int writes, int calls) {
    std::vector<StopPoint> points;
    for (int n = 0; n < writes; ++n) points.push_back({false, n});
    for (int n = 0; n < calls; ++n) points.push_back({true, n});
    points.push_back({});
    return points;
}

class CreationCrash : public ::testing::Test {
protected:
    void TearDown() override {
        set_env(nullptr);
        set_sync_commits(true);
    }

    // Runs `op` through a FaultEnv stopped at `p`, then fails as `after`
    // says. Returns the env's counts of a run through (for p.n < 0).
    std::pair<int, int> run(StopPoint p, After after, const std::function<void()>& op) {
        FaultEnv env;
        set_env(&env);
        if (p.n >= 0 && !p.at_directory_call) env.stop_after(p.n);
        if (p.n >= 0 && p.at_directory_call) env.stop_at_directory_call(p.n);
        try {
            op();
        } catch (const FatalError&) {
            // the stop, reported
        }
        set_env(nullptr);
        if (after == After::LoseUnsynced) env.lose_unsynced();
        if (after == After::GarbleUnsynced) env.garble_unsynced();
        return {env.writes(), env.directory_calls()};
    }

    // The next station's start-up on the set; "" when it opened a sound set.
    static std::string start_up(Station& s) {
        try {
            SHARE(s.file);
            if (ERROR_CODE() == kFileNotFound) {
                CREATE(s.file);
                CLOSE(s.file);
                SHARE(s.file);
            } else if (ERROR_CODE() == kKeyFileMustBeRebuilt) {
                CLOSE(s.file);
                BUILD(s.file);
                CLOSE(s.file);
                SHARE(s.file);
            }
        } catch (const FatalError& e) {
            return std::string("start-up stopped: ") + e.what();
        }
        if (ERROR_CODE() != 0) return "start-up refused: " + std::to_string(ERROR_CODE());
        const auto problems = check_integrity(s.file.decl());
        return problems.empty() ? "" : problems.front();
    }
};

// A set created and its first record added: once CREATE reported the set
// made it is there, and once ADD reported the record added it is in it.
TEST_F(CreationCrash, WhatCreateAndTheFirstAddReportedDoneSurvives) {
    TempDir dry;
    bool created = false, added = false;
    auto create_and_add = [&](const TempDir& dir) {
        return [&] {
            created = added = false;
            Station s(dir / "T.DAT");
            CREATE(s.file);
            if (ERROR_CODE() != 0) return;
            created = true;
            CLOSE(s.file);
            SHARE(s.file);
            if (ERROR_CODE() != 0) return;
            s.set("first", 1, "added");
            ADD(s.file);
            added = ERROR_CODE() == 0;
        };
    };
    const auto [writes, calls] = run({}, After::Kill, create_and_add(dry));
    ASSERT_TRUE(added);
    ASSERT_GT(calls, 0);

    for (StopPoint p : stop_points(writes, calls)) {
        for (After after : {After::Kill, After::LoseUnsynced, After::GarbleUnsynced}) {
            SCOPED_TRACE(describe(p, after));
            TempDir dir;
            run(p, after, create_and_add(dir));
            if (created) {
                EXPECT_TRUE(fs::exists(dir / "T.DAT")) << "the set reported made is gone";
            }
            Station next(dir / "T.DAT");
            ASSERT_EQ(start_up(next), "");
            next.set("first");
            GET(next.file, next.name);
            if (added) {
                EXPECT_EQ(ERROR_CODE(), 0) << "the record reported added is gone";
            }
        }
    }
}

// A key file rebuilt: the set opens sound with every record along every
// key, at once where BUILD reported done, after the next BUILD otherwise.
TEST_F(CreationCrash, ABuildStoppedAnywhereLeavesASetTheNextStationOpensWhole) {
    auto prepare = [](const TempDir& dir) {
        set_sync_commits(false);
        {
            auto s = fresh_station(dir);
            for (int i = 0; i < 30; ++i) s->add("r" + std::to_string(i), i % 4, "orig");
        }
        set_sync_commits(true);
        fs::remove(dir / "T.K02");
    };
    std::string whole;
    bool built = false;
    auto build = [&](const TempDir& dir) {
        return [&] {
            built = false;
            Station s(dir / "T.DAT");
            BUILD(s.file);
            built = ERROR_CODE() == 0;
        };
    };
    TempDir dry;
    prepare(dry);
    const auto [writes, calls] = run({}, After::Kill, build(dry));
    ASSERT_TRUE(built);
    {
        Station s(dry / "T.DAT");
        ASSERT_EQ(start_up(s), "");
        whole = dump(s);
    }

    for (StopPoint p : stop_points(writes, calls)) {
        for (After after : {After::Kill, After::LoseUnsynced, After::GarbleUnsynced}) {
            SCOPED_TRACE(describe(p, after));
            TempDir dir;
            prepare(dir);
            run(p, after, build(dir));
            Station next(dir / "T.DAT");
            if (built) {
                SHARE(next.file);
                EXPECT_EQ(ERROR_CODE(), 0) << "the key file reported built is not there";
                CLOSE(next.file);
            }
            ASSERT_EQ(start_up(next), "");
            EXPECT_EQ(dump(next), whole);
        }
    }
}

}  // namespace
}  // namespace files::testing
