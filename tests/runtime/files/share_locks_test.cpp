// A share whose locks do not keep stations apart: refused at opening where a
// station can tell (two descriptions of one file), and where it cannot
// (another machine's station, unseen), a collision is caught before this
// station writes anything.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "runtime/files/bytes.hpp"
#include "runtime/files/fault_env.hpp"
#include "runtime/files/integrity.hpp"
#include "runtime/files/page_format.hpp"
#include "tests/runtime/files/fixture.hpp"
#include "tests/support/scratch_dir.hpp"

namespace files::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRefusal = "the file system's locks do not keep stations apart";

class ShareLocks : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = fresh_station(dir);
        s->add("alice", 1);
        s->add("bob", 2);
        CLOSE(s->file);
        set_env(&env);
    }
    void TearDown() override { set_env(nullptr); }

    TempDir dir;
    FaultEnv env;
};

TEST_F(ShareLocks, EveryOpeningRefusesAShareThatGrantsEveryLockAndChangesNothing) {
    env.set_locks_exclude(false);
    const auto before = test_support::file_contents(dir.path());
    const std::pair<const char*, std::function<void(Station&)>> openings[] = {
        {"SHARE", [](Station& s) { SHARE(s.file); }},
        {"BUILD", [](Station& s) { BUILD(s.file); }},
    };
    for (const auto& [what, open] : openings) {
        Station s(dir / "T.DAT");
        EXPECT_TRUE(stops_fatally([&] { open(s); }, kLocksFail, kRefusal)) << what;
    }
    const auto problems = check_integrity(test_decl(dir / "T.DAT"));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("96 LOCKS DO NOT KEEP STATIONS APART"), std::string::npos);
    EXPECT_NE(problems[0].find(kRefusal), std::string::npos);
    EXPECT_EQ(test_support::file_contents(dir.path()), before);

    TempDir empty;
    Station s(empty / "T.DAT");
    EXPECT_TRUE(stops_fatally([&] { CREATE(s.file); }, kLocksFail, kRefusal));
    EXPECT_FALSE(fs::exists(empty / "T.DAT"));
}

TEST_F(ShareLocks, ASoundShareOpens) {
    Station s(dir / "T.DAT");
    SHARE(s.file);
    ASSERT_EQ(ERROR_CODE(), 0);
    GET(s.file, 2);
    EXPECT_EQ(s.name_text(), "bob");
}

// Another machine's station, whose locks this one cannot see, commits while
// this one holds the set's lock: seen as its epoch moving on disk.
void another_machine_commits(const TempDir& dir) {
    int fd = ::open((dir / "T.DAT").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    unsigned char epoch[8];
    ASSERT_EQ(::pread(fd, epoch, 8, kEpoch), 8);
    put64(epoch, get64(epoch) + 1);
    ASSERT_EQ(::pwrite(fd, epoch, 8, kEpoch), 8);
    ::close(fd);
}

TEST_F(ShareLocks, AWriterThatFindsAnotherCommitUnderItsLockWritesNothing) {
    env.set_mapping(false);  // as on a network file system: every operation locks
    Station s(dir / "T.DAT");
    SHARE(s.file);
    ASSERT_EQ(ERROR_CODE(), 0);
    GET(s.file, 1);
    s.set("carol", 3);
    // the first read of the prefix under PUT's lock is its revalidation
    bool once = false;
    env.on_read_done([&](const std::string& path, std::uint64_t offset) {
        if (once || offset != 0 || !path.ends_with("T.DAT")) return;
        once = true;
        another_machine_commits(dir);
    });
    auto before = test_support::file_contents(dir.path());
    EXPECT_TRUE(stops_fatally([&] { PUT(s.file); }, kLocksFail, kRefusal));
    ASSERT_TRUE(once);
    // nothing but the other station's epoch
    auto* epoch = reinterpret_cast<unsigned char*>(before["T.DAT"].data()) + kEpoch;
    put64(epoch, get64(epoch) + 1);
    EXPECT_EQ(test_support::file_contents(dir.path()), before);
}

TEST_F(ShareLocks, AReaderThatFindsAnotherCommitWithinItsReadStops) {
    env.set_mapping(false);
    Station s(dir / "T.DAT");
    SHARE(s.file);
    ASSERT_EQ(ERROR_CODE(), 0);
    bool once = false;
    env.on_read_done([&](const std::string& path, std::uint64_t offset) {
        if (once || offset != 0 || !path.ends_with("T.DAT")) return;
        once = true;
        another_machine_commits(dir);
    });
    EXPECT_TRUE(stops_fatally([&] { GET(s.file, 2); }, kLocksFail, kRefusal));
    EXPECT_TRUE(once);
}

}  // namespace
}  // namespace files::testing
