// What a station finds after another stopped inside a commit: the set rolled
// back from the journal when the journal can undo it, and a fatal report
// with nothing changed when it cannot.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "runtime/files/fault_env.hpp"
#include "runtime/files/integrity.hpp"
#include "runtime/files/key_tree.hpp"
#include "tests/runtime/files/fixture.hpp"

namespace files::testing {
namespace {

namespace fs = std::filesystem;

// Every record along each key, with its number.
std::string dump(Station& s) {
    std::string out;
    for (const Key* k : {&s.name, &s.numname, &s.num_key}) {
        SET(*k);
        for (NEXT(s.file); ERROR_CODE() == 0; NEXT(s.file))
            out += std::to_string(POINTER(s.file)) + ":" + s.name_text() + "/" +
                   std::to_string(s.num()) + " ";
        out += "| ";
    }
    return out;
}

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

class Recovery : public ::testing::Test {
protected:
    void SetUp() override { set_max_node_entries(4); }
    void TearDown() override {
        set_env(nullptr);
        set_max_node_entries(0);
        set_sync_commits(true);
    }

    // A set of 12 records, made without syncing.
    static void prepare(const TempDir& dir) {
        set_sync_commits(false);
        auto s = fresh_station(dir);
        for (int i = 0; i < 12; ++i) s->add("r" + std::to_string(i), i % 3);
        set_sync_commits(true);
    }

    // A station stops inside a PUT that changes every key, after `writes`
    // writes: the journal and the data file's page 0 are on disk at least.
    static void stop_in_a_commit(const TempDir& dir, int writes = 3) {
        FaultEnv env;
        set_env(&env);
        Station s(dir / "T.DAT");
        SHARE(s.file);
        ASSERT_EQ(ERROR_CODE(), 0);
        env.stop_after(writes);
        GET(s.file, 1);
        s.set("zzz", 7);
        EXPECT_THROW(PUT(s.file), FatalError);
        set_env(nullptr);
    }
};

struct Spoiling {
    const char* what;
    // The journal of the stopped commit, in dir, made unreadable; `other` is
    // another set's directory with a journal of its own stopped commit.
    std::function<void(const TempDir& dir, const TempDir& other)> spoil;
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
     }},
};

// The files cannot be brought back to a state the set had: every way in is
// refused with the report naming the data file, and nothing is changed, so
// that the set can be restored from a backup.
TEST_F(Recovery, AJournalThatCannotUndoAStoppedCommitIsFatalAndChangesNothing) {
    for (const Spoiling& s : spoilings) {
        SCOPED_TRACE(s.what);
        TempDir dir, other;
        prepare(dir);
        prepare(other);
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
            try {
                way_in(st.file);
                ADD_FAILURE() << "opened";
            } catch (const FatalError& e) {
                EXPECT_EQ(e.code, kDamaged);
                EXPECT_NE(std::string(e.what()).find("T.DAT: the journal of an unfinished write"),
                          std::string::npos)
                    << e.what();
            }
        }
        EXPECT_FALSE(check_integrity(test_decl(dir / "T.DAT")).empty());
        EXPECT_TRUE(files_in(dir.path()) == before) << "a file was changed";
    }
}

// A station that has the set open when another stops in a commit beside it
// undoes that commit before its next operation: its cache tells it nothing,
// only the data file's mark does.
TEST_F(Recovery, AStationWithTheSetOpenRollsBackAnotherStationsStoppedCommit) {
    TempDir dir;
    prepare(dir);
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
TEST_F(Recovery, ATornJournalRecordIsNeverPlayedBack) {
    TempDir dir;
    prepare(dir);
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
