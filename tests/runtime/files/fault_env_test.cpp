// The fault-injecting Env's power failure: what was written since a file's
// last sync is lost, and so is every directory change since its directory's
// last sync; a stopped station changes no name; a directory call fails on
// demand.

#include "runtime/files/fault_env.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "tests/support/scratch_dir.hpp"

namespace files {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// A file of this content made through the Env, synced; the directory synced.
void make_synced(FaultEnv& env, const std::string& name, const std::string& bytes) {
    auto f = env.open(name, OpenMode::Truncate);
    f->write(0, bytes.data(), bytes.size());
    f->sync();
    env.sync_directory(name);
}

void write_synced(FaultEnv& env, const std::string& name, const std::string& bytes) {
    auto f = env.open(name, OpenMode::ReadWriteCreate);
    f->write(0, bytes.data(), bytes.size());
    f->sync();
}

struct PowerCase {
    const char* what;
    std::function<void(FaultEnv&)> before;  // done and made durable
    std::function<void(FaultEnv&)> change;  // then done, as far as it is synced
    Files after_loss;                       // what the power failure leaves
};

void PrintTo(const PowerCase& c, std::ostream* out) {
    *out << c.what;
}

const PowerCase kPowerCases[] = {
    {"a name made is gone", {}, [](FaultEnv& env) { write_synced(env, "NEW", "synced"); }, {}},
    {"a name made and its directory synced stays with its synced bytes",
     {},
     [](FaultEnv& env) {
         write_synced(env, "NEW", "synced");
         env.sync_directory("NEW");
         auto f = env.open("NEW", OpenMode::ReadWrite);
         f->write(6, "+lost", 5);
     },
     {{"NEW", "synced"}}},
    {"a rename over a file is undone: each name holds its own again",
     [](FaultEnv& env) {
         make_synced(env, "DAT", "old data");
         make_synced(env, "TMP", "new data");
     },
     [](FaultEnv& env) { env.rename("TMP", "DAT"); },
     {{"DAT", "old data"}, {"TMP", "new data"}}},
    {"a rename kept by its directory's sync stays",
     [](FaultEnv& env) {
         make_synced(env, "DAT", "old data");
         make_synced(env, "TMP", "new data");
     },
     [](FaultEnv& env) {
         env.rename("TMP", "DAT");
         env.sync_directory("DAT");
     },
     {{"DAT", "new data"}}},
    {"a file made, synced and renamed without a directory sync leaves no name",
     [](FaultEnv& env) { make_synced(env, "DAT", "old data"); },
     [](FaultEnv& env) {
         write_synced(env, "TMP", "new data");
         env.rename("TMP", "DAT");
     },
     {{"DAT", "old data"}}},
    {"a removed file comes back with its synced bytes",
     [](FaultEnv& env) { make_synced(env, "JNL", "journal"); },
     [](FaultEnv& env) {
         env.open("JNL", OpenMode::ReadWrite)->write(0, "garbage", 7);
         env.remove("JNL");
     },
     {{"JNL", "journal"}}},
    {"a removal kept by its directory's sync stays",
     [](FaultEnv& env) { make_synced(env, "JNL", "journal"); },
     [](FaultEnv& env) {
         env.remove("JNL");
         env.sync_directory("JNL");
     },
     {}},
    {"a link is gone, the file it names stays",
     [](FaultEnv& env) { make_synced(env, "TMP", "data"); },
     [](FaultEnv& env) { env.link("TMP", "DAT"); },
     {{"TMP", "data"}}},
    {"a removal then a name made afresh in its place: the first file back",
     [](FaultEnv& env) { make_synced(env, "TMP", "left over"); },
     [](FaultEnv& env) {
         env.remove("TMP");
         write_synced(env, "TMP", "made afresh");
     },
     {{"TMP", "left over"}}},
    {"another directory's sync keeps nothing here",
     [](FaultEnv&) { fs::create_directory("other"); },
     [](FaultEnv& env) {
         write_synced(env, "NEW", "synced");
         env.sync_directory("other/X");
     },
     {}},
};

class PowerFailure : public ::testing::TestWithParam<PowerCase> {
protected:
    test_support::ScratchDir dir_{"fault-env", test_support::ScratchDir::Enter::kYes};
};

TEST_P(PowerFailure, UndoesWhatNoSyncKept) {
    const PowerCase& c = GetParam();
    FaultEnv env;
    if (c.before) c.before(env);
    c.change(env);
    env.lose_unsynced();
    Files left = test_support::file_contents(dir_.path());
    left.erase("other");
    EXPECT_EQ(left, c.after_loss);
}

std::string power_case_name(const ::testing::TestParamInfo<PowerCase>& info) {
    return "case" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Changes, PowerFailure, ::testing::ValuesIn(kPowerCases), power_case_name);

// Garbling scrambles the unsynced bytes but undoes the names just the same.
TEST(FaultEnvGarble, UndoesDirectoryChangesAsALossDoes) {
    test_support::ScratchDir dir("fault-env", test_support::ScratchDir::Enter::kYes);
    FaultEnv env;
    make_synced(env, "DAT", "old data");
    make_synced(env, "TMP", "new data");
    env.rename("TMP", "DAT");
    write_synced(env, "NEW", "x");
    env.garble_unsynced();
    EXPECT_EQ(test_support::file_contents(dir.path()),
              (Files{{"DAT", "old data"}, {"TMP", "new data"}}));
}

// A station that stopped makes, renames, links and removes nothing more.
TEST(FaultEnvStop, EveryDirectoryCallFailsOnceStopped) {
    test_support::ScratchDir dir("fault-env", test_support::ScratchDir::Enter::kYes);
    FaultEnv env;
    make_synced(env, "A", "a");
    env.stop_after(0);
    EXPECT_THROW(env.open("A", OpenMode::ReadWrite)->write(0, "b", 1), Error);
    const std::function<void()> calls[] = {
        [&] { env.open("NEW", OpenMode::ReadWriteCreate); },
        [&] { env.rename("A", "B"); },
        [&] { env.link("A", "B"); },
        [&] { env.remove("A"); },
        [&] { env.sync_directory("A"); },
    };
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "a directory call went through";
        } catch (const Error& e) {
            EXPECT_EQ(e.os_errno(), EIO);
        }
    }
    EXPECT_EQ(test_support::file_contents(dir.path()), (Files{{"A", "a"}}));
    // opening an existing name changes no directory
    EXPECT_NO_THROW(env.open("A", OpenMode::ReadOnly));
}

// The n-th directory call fails, once, with the error asked for; a name
// opened that exists already is no directory call.
TEST(FaultEnvDirectoryCall, TheArmedCallFailsOnce) {
    test_support::ScratchDir dir("fault-env", test_support::ScratchDir::Enter::kYes);
    FaultEnv env;
    make_synced(env, "A", "a");  // a name made, a directory sync
    env.open("A", OpenMode::ReadWrite);
    EXPECT_EQ(env.directory_calls(), 2);
    env.fail_directory_call_after(1, ENOSPC);
    env.link("A", "B");
    try {
        env.rename("B", "C");
        ADD_FAILURE() << "the armed call went through";
    } catch (const Error& e) {
        EXPECT_EQ(e.os_errno(), ENOSPC);
        EXPECT_EQ(e.call(), OsCall::Rename);
    }
    env.rename("B", "C");
    EXPECT_EQ(env.directory_calls(), 5);
    EXPECT_EQ(env.renames(), 2);
    EXPECT_EQ(test_support::file_contents(dir.path()), (Files{{"A", "a"}, {"C", "a"}}));
}

}  // namespace
}  // namespace files
