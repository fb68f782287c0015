// Crash safety through the fault-injecting Env: a station stops at every
// write of an operation in turn (and, beyond a kill, loses or garbles what it
// had not synced, as a power failure would); the next station must find the
// set exactly as before or as after the operation, and sound. And when the
// journal that would undo a stopped commit cannot, every station stops with
// a report and changes nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "runtime/files/fault_env.hpp"
#include "runtime/files/integrity.hpp"
#include "runtime/files/journal.hpp"
#include "runtime/files/keeper.hpp"
#include "runtime/files/key_tree.hpp"
#include "tests/runtime/files/fixture.hpp"

namespace files::testing {
namespace {

namespace fs = std::filesystem;

struct CrashCase {
    const char* what;
    int records;  // made before: r0, r1, ... with num i % 3
    std::function<void(Station&)> op;
    bool visible = true;  // the operation changes what reading shows
};

void put_first(Station& s, const std::string& name, std::int32_t num) {
    GET(s.file, 1);
    s.set(name, num, "changed");
    PUT(s.file);
}

const CrashCase crash_cases[] = {
    {"ADD", 5, [](Station& s) { s.add("new", 9, "added"); }},
    {"ADD growing the file", 0, [](Station& s) { s.add("first", 1, "added"); }},
    {"PUT changing both keys", 5, [](Station& s) { put_first(s, "zzz", 7); }},
    {"DELETE", 5,
     [](Station& s) {
         GET(s.file, 2);
         DELETE(s.file);
     }},
    {"ADD splitting nodes", 40, [](Station& s) { s.add("r0a", 1, "added"); }},
    {"DELETE emptying nodes", 12,
     [](Station& s) {
         GET(s.file, 1);
         DELETE(s.file);
     }},
    {"a batch of ADD, PUT and DELETE", 12,
     [](Station& s) {
         Batch batch(s.file);
         s.add("new", 9, "added");
         put_first(s, "zzz", 7);
         GET(s.file, 3);
         DELETE(s.file);
         s.add("new2", 4, "added");
         batch.commit();
     }},
    {"a batch splitting and emptying nodes", 30,
     [](Station& s) {
         Batch batch(s.file);
         for (int i = 0; i < 20; ++i) s.add("b" + std::to_string(i), i % 5, "batch");
         for (int n = 1; n <= 12; ++n) {
             GET(s.file, n);
             DELETE(s.file);
         }
         batch.commit();
     }},
    {"held read", 3,
     [](Station& s) {
         HOLD(s.file);
         GET(s.file, 2);
     },
     false},
};

// Every file of a directory and its bytes.
std::map<std::string, std::string> files_in(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string& bytes = out[entry.path().filename().string()];
        bytes.resize(static_cast<std::size_t>(entry.file_size()));
        std::ifstream(entry.path(), std::ios::binary)
            .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return out;
}

enum class After { Kill, LoseUnsynced, GarbleUnsynced };

class Crash : public ::testing::Test {
protected:
    void SetUp() override { set_max_node_entries(4); }
    void TearDown() override {
        set_env(nullptr);
        set_max_node_entries(0);
        set_sync_commits(true);
    }

    // A set with `records` records, made without syncing (it counts as
    // synced for the FaultEnv, which meets it afterwards).
    void prepare(const TempDir& dir, int records) {
        set_sync_commits(false);
        auto s = fresh_station(dir);
        for (int i = 0; i < records; ++i) s->add("r" + std::to_string(i), i % 3, "orig");
        set_sync_commits(true);
    }

    // A station stops inside a PUT that changes every key, after `writes`
    // writes: the journal and the data file's page 0 are on disk at least.
    void stop_in_a_commit(const TempDir& dir, int writes = 3, const std::string& owner = "TEST") {
        FaultEnv env;
        set_env(&env);
        Station s(dir / "T.DAT", owner);
        SHARE(s.file);
        ASSERT_EQ(ERROR_CODE(), 0);
        env.stop_after(writes);
        GET(s.file, 1);
        s.set("zzz", 7);
        EXPECT_THROW(PUT(s.file), FatalError);
        set_env(nullptr);
    }

    std::string state_of(const TempDir& dir) {
        Station s(dir / "T.DAT");
        SHARE(s.file);
        EXPECT_EQ(ERROR_CODE(), 0);
        return dump(s);
    }
};

TEST_F(Crash, EveryStopPointLeavesBeforeOrAfter) {
    for (const auto& c : crash_cases) {
        // a run without faults: how many writes, and the state after
        TempDir dry;
        prepare(dry, c.records);
        std::string before = state_of(dry);
        FaultEnv counter;
        set_env(&counter);
        int writes = 0;
        {
            Station s(dry / "T.DAT");
            SHARE(s.file);
            int start = counter.writes();
            c.op(s);
            ASSERT_EQ(ERROR_CODE(), 0) << c.what;
            writes = counter.writes() - start;
        }
        set_env(nullptr);
        std::string after = state_of(dry);
        if (c.visible) {
            ASSERT_NE(before, after) << c.what;
        }

        for (int n = 0; n < writes; ++n) {
            for (After mode : {After::Kill, After::LoseUnsynced, After::GarbleUnsynced}) {
                SCOPED_TRACE(std::string(c.what) + ", stopped at write " + std::to_string(n) +
                             ", mode " + std::to_string(static_cast<int>(mode)));
                TempDir dir;
                prepare(dir, c.records);
                FaultEnv env;
                set_env(&env);
                {
                    Station s(dir / "T.DAT");
                    SHARE(s.file);
                    ASSERT_EQ(ERROR_CODE(), 0);
                    env.stop_after(n);
                    bool reported = false;
                    try {
                        c.op(s);
                    } catch (const FatalError&) {
                        reported = true;
                    }
                    // only the last write, after the commit point, may fail unreported
                    if (!reported) {
                        EXPECT_EQ(n, writes - 1);
                    }
                    set_env(nullptr);
                    if (mode == After::LoseUnsynced) env.lose_unsynced();
                    if (mode == After::GarbleUnsynced) env.garble_unsynced();
                }
                std::string now = state_of(dir);
                EXPECT_TRUE(now == before || now == after) << now;
                auto problems = check_integrity(test_decl(dir / "T.DAT"));
                EXPECT_TRUE(problems.empty()) << problems.front();
            }
        }
    }
}

// A station that rolls back another's stopped commit may stop itself at any
// write of the rollback (and lose or garble what it had not synced): the next
// station still finds the set as before the commit, and sound.
TEST_F(Crash, EveryStopPointOfARollbackLeavesTheStateBefore) {
    auto stopped_commit = [&](const TempDir& dir) {
        prepare(dir, 12);
        stop_in_a_commit(dir, 4);  // the journal, the data file's page 0 and two more pages
    };
    TempDir dry;
    stopped_commit(dry);
    FaultEnv counter;
    set_env(&counter);
    int writes = 0;
    std::string before;
    {
        Station s(dry / "T.DAT");
        SHARE(s.file);  // the rollback
        ASSERT_EQ(ERROR_CODE(), 0);
        writes = counter.writes();
        before = dump(s);
    }
    set_env(nullptr);
    ASSERT_GT(writes, 4);

    for (int n = 0; n < writes; ++n) {
        for (After mode : {After::Kill, After::LoseUnsynced, After::GarbleUnsynced}) {
            SCOPED_TRACE("rollback stopped at write " + std::to_string(n) + ", mode " +
                         std::to_string(static_cast<int>(mode)));
            TempDir dir;
            stopped_commit(dir);
            FaultEnv env;
            set_env(&env);
            env.stop_after(n);
            {
                Station s(dir / "T.DAT");
                EXPECT_THROW(SHARE(s.file), FatalError);
            }
            set_env(nullptr);
            if (mode == After::LoseUnsynced) env.lose_unsynced();
            if (mode == After::GarbleUnsynced) env.garble_unsynced();
            EXPECT_EQ(state_of(dir), before);
            auto problems = check_integrity(test_decl(dir / "T.DAT"));
            EXPECT_TRUE(problems.empty()) << problems.front();
        }
    }
}

// A failure the system reports leaves the set as before, at once, for this
// station too: the operation is undone from the journal.
TEST_F(Crash, FailedWriteOrSyncIsUndoneAtOnce) {
    struct Fault {
        const char* what;
        std::function<void(FaultEnv&)> arm;
    };
    const Fault faults[] = {
        {"journal write fails", [](FaultEnv& e) { e.fail_write_after(0); }},
        {"data write fails", [](FaultEnv& e) { e.fail_write_after(4); }},
        {"short data write", [](FaultEnv& e) { e.short_write_after(4); }},
        {"journal sync fails", [](FaultEnv& e) { e.fail_sync_after(0); }},
        {"data sync fails", [](FaultEnv& e) { e.fail_sync_after(1); }},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.what);
        TempDir dir;
        prepare(dir, 5);
        std::string before = state_of(dir);
        FaultEnv env;
        set_env(&env);
        Station s(dir / "T.DAT");
        SHARE(s.file);
        f.arm(env);
        EXPECT_TRUE(stops_fatally([&] { s.add("new", 1, "x"); }, kDiskError, "ERROR IN ADD"));
        env.clear_faults();
        EXPECT_EQ(dump(s), before);
        set_env(nullptr);
        EXPECT_EQ(state_of(dir), before);
        EXPECT_TRUE(check_integrity(test_decl(dir / "T.DAT")).empty());
    }
}

// A rollback does not sync the journal's idling: when a power failure
// right after it brings the journal back, the next station plays it back
// again onto files that already hold those pages, and the set stays as it
// was before the stopped operation.
// The rollback's end (the journal left idle) is synced: a power failure
// after it keeps the state it rolled back to.
TEST_F(Crash, ARolledBackStateSurvivesAPowerFailureAfterTheRollback) {
    TempDir dir;
    prepare(dir, 5);
    const std::string before = state_of(dir);
    {
        FaultEnv env;
        set_env(&env);
        Station s(dir / "T.DAT");
        SHARE(s.file);
        env.stop_after(2);  // the journal and the data file's page 0 get written
        EXPECT_THROW(put_first(s, "zzz", 7), FatalError);
        set_env(nullptr);
    }
    {
        FaultEnv env;
        set_env(&env);
        {
            Station s(dir / "T.DAT");
            SHARE(s.file);  // rolls the stopped PUT back
            ASSERT_EQ(ERROR_CODE(), 0);
            EXPECT_EQ(dump(s), before);
        }
        set_env(nullptr);
        env.lose_unsynced();
    }
    EXPECT_FALSE(rollback_left(test_decl(dir / "T.DAT"))) << "the journal's idling was lost";
    EXPECT_EQ(state_of(dir), before);
    auto problems = check_integrity(test_decl(dir / "T.DAT"));
    EXPECT_TRUE(problems.empty()) << problems.front();
}

struct Spoiling {
    const char* what;
    // The journal of the stopped commit, in dir, made unreadable; `other` is
    // another set's directory with a journal of its own stopped commit.
    std::function<void(const TempDir& dir, const TempDir& other)> spoil;
    const char* report = "T.DAT: the journal of an unfinished write";
};

const Spoiling spoilings[] = {
    {"replaced by random bytes",
     [](const TempDir& dir, const TempDir&) {
         std::string noise(static_cast<std::size_t>(fs::file_size(dir / "T.JNL")), '\0');
         for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 131 + 7);
         std::ofstream(dir / "T.JNL", std::ios::binary | std::ios::trunc) << noise;
     }},
    {"cut to its header",
     [](const TempDir& dir, const TempDir&) { fs::resize_file(dir / "T.JNL", 512); }},
    {"cut inside a record",
     [](const TempDir& dir, const TempDir&) {
         fs::resize_file(dir / "T.JNL", fs::file_size(dir / "T.JNL") - 100);
     }},
    {"emptied", [](const TempDir& dir, const TempDir&) { fs::resize_file(dir / "T.JNL", 0); }},
    {"deleted", [](const TempDir& dir, const TempDir&) { fs::remove(dir / "T.JNL"); }},
    {"replaced by another set's",
     [](const TempDir& dir, const TempDir& other) {
         fs::copy_file(other / "T.JNL", dir / "T.JNL", fs::copy_options::overwrite_existing);
     },
     "T.JNL: a journal of another set or secret"},
};

// The files cannot be brought back to a state the set had: every way in is
// refused with the report naming the data file, and nothing is changed, so
// that the set can be restored from a backup.
TEST_F(Crash, AJournalThatCannotUndoAStoppedCommitIsFatalAndChangesNothing) {
    for (const Spoiling& s : spoilings) {
        SCOPED_TRACE(s.what);
        TempDir dir, other;
        prepare(dir, 12);
        prepare(other, 12);
        ASSERT_NO_FATAL_FAILURE(stop_in_a_commit(dir));
        ASSERT_NO_FATAL_FAILURE(stop_in_a_commit(other));
        s.spoil(dir, other);
        const auto before = files_in(dir.path());

        const std::function<void(File&)> ways_in[] = {
            [](File& f) { SHARE(f); }, [](File& f) { BUILD(f); },
            [](File& f) { GET(f, 1); },  // opens it, the others only reading
        };
        for (const auto& way_in : ways_in) {
            Station st(dir / "T.DAT");
            EXPECT_TRUE(stops_fatally([&] { way_in(st.file); }, kDamaged, s.report));
        }
        EXPECT_FALSE(check_integrity(test_decl(dir / "T.DAT")).empty());
        EXPECT_TRUE(files_in(dir.path()) == before) << "a file was changed";
    }
}

// A hot journal that was not written for the data file's present state
// (another copy of the set, another moment of it, another secret, or one
// altered) is never played back: every way in stops with a report naming
// the journal, and nothing is written, so that the keeper finds the files as
// they were.
TEST_F(Crash, AJournalFromElsewhereIsNeverPlayedBack) {
    auto copy_set = [](const TempDir& from, const TempDir& to) {
        for (const auto& entry : fs::directory_iterator(from.path()))
            fs::copy_file(entry.path(), to.path() / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
    };
    auto add_one = [](const TempDir& dir, const std::string& owner) {
        Station s(dir / "T.DAT", owner);
        SHARE(s.file);
        ASSERT_EQ(ERROR_CODE(), 0);
        s.add("later", 1);
    };
    const std::string other_secret = "another secret phrase";
    const struct {
        const char* what;
        std::function<void(const TempDir& dir, const TempDir& other)> make;
        const char* report;
    } cases[] = {
        {"a copy's, beside the sound set",
         [&](const TempDir& dir, const TempDir& other) {
             copy_set(dir, other);
             add_one(other, "TEST");
             stop_in_a_commit(other);
             fs::copy_file(other / "T.JNL", dir / "T.JNL", fs::copy_options::overwrite_existing);
         },
         "T.JNL: the journal of another copy or another moment of this set"},
        {"its own of an earlier stop, beside a later stop",
         [&](const TempDir& dir, const TempDir& other) {
             stop_in_a_commit(dir);
             fs::copy_file(dir / "T.JNL", other / "T.JNL");
             add_one(dir, "TEST");  // rolls the first stop back, then writes on
             stop_in_a_commit(dir);
             fs::copy_file(other / "T.JNL", dir / "T.JNL", fs::copy_options::overwrite_existing);
         },
         "T.JNL: the journal of another copy or another moment of this set"},
        {"a copy's under another secret",
         [&](const TempDir& dir, const TempDir& other) {
             copy_set(dir, other);
             rekey_sets({test_decl(other / "T.DAT")}, other_secret, {});
             stop_in_a_commit(other, 3, other_secret);
             fs::copy_file(other / "T.JNL", dir / "T.JNL", fs::copy_options::overwrite_existing);
         },
         "T.JNL: a journal of another set or secret, or altered"},
        {"its own with its record count set to none",
         [&](const TempDir& dir, const TempDir&) {
             stop_in_a_commit(dir);
             std::fstream f(dir / "T.JNL", std::ios::binary | std::ios::in | std::ios::out);
             f.seekp(44);  // the header's record count
             const char none[4] = {};
             f.write(none, 4);
         },
         "T.JNL: a journal of another set or secret, or altered"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir, other;
        prepare(dir, 12);
        ASSERT_NO_FATAL_FAILURE(c.make(dir, other));
        const auto before = files_in(dir.path());
        const std::function<void(File&)> ways_in[] = {
            [](File& f) { SHARE(f); },
            [](File& f) { BUILD(f); },
            [](File& f) { GET(f, 1); },
        };
        for (const auto& way_in : ways_in) {
            Station st(dir / "T.DAT");
            EXPECT_TRUE(stops_fatally([&] { way_in(st.file); }, kDamaged, c.report));
        }
        const auto problems = check_integrity(test_decl(dir / "T.DAT"));
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find(c.report), std::string::npos) << problems[0];
        EXPECT_TRUE(files_in(dir.path()) == before) << "a file was changed";
    }
}

// A station that has the set open when another stops in a commit beside it
// undoes that commit before its next operation: its cache tells it nothing,
// only the data file's mark does.
TEST_F(Crash, AStationWithTheSetOpenRollsBackAnotherStationsStoppedCommit) {
    TempDir dir;
    prepare(dir, 12);
    FaultEnv env;
    set_env(&env);
    Station writer(dir / "T.DAT"), reader(dir / "T.DAT");
    SHARE(writer.file);
    SHARE(reader.file);
    const std::string before = dump(reader);
    env.stop_after(3);
    GET(writer.file, 1);
    writer.set("zzz", 7);
    EXPECT_THROW(PUT(writer.file), FatalError);
    env.clear_faults();
    EXPECT_EQ(dump(reader), before);
    EXPECT_TRUE(check_integrity(test_decl(dir / "T.DAT")).empty());
}

// A journal write cut short fails the commit before any file changes; the
// torn record, half this commit's and half an older commit's (the journal
// persists), is never played back.
TEST_F(Crash, ATornJournalRecordIsNeverPlayedBack) {
    TempDir dir;
    prepare(dir, 12);
    FaultEnv env;
    set_env(&env);
    Station s(dir / "T.DAT");
    SHARE(s.file);
    s.add("big", 1);  // a split: a journal of many records
    const std::string before = dump(s);
    const auto journal_before = fs::file_size(dir / "T.JNL");
    env.short_write_after(0);
    GET(s.file, 2);
    s.set("r1", 1, "note");  // one page changed: records from an older commit lie after
    EXPECT_THROW(PUT(s.file), FatalError);
    env.clear_faults();
    ASSERT_EQ(fs::file_size(dir / "T.JNL"), journal_before) << "the older records are there";
    EXPECT_EQ(dump(s), before);
    set_env(nullptr);
    Station next(dir / "T.DAT");
    SHARE(next.file);
    ASSERT_EQ(ERROR_CODE(), 0);
    EXPECT_EQ(dump(next), before);
    auto problems = check_integrity(test_decl(dir / "T.DAT"));
    EXPECT_TRUE(problems.empty()) << problems.front();
}

}  // namespace
}  // namespace files::testing
