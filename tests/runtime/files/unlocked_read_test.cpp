// Reads served without the lock must never mix pages of two states: a page
// read while another station commits is thrown away and the read made again
// under the lock.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/files/fault_env.hpp"
#include "runtime/files/integrity.hpp"
#include "runtime/files/pager.hpp"
#include "runtime/files/record_file.hpp"
#include "tests/runtime/files/fixture.hpp"

namespace files::testing {
namespace {

// The data file's offset of the page of record 150 of the test file.
constexpr std::uint64_t kPageOf150 = [] {
    constexpr std::size_t slot = kSlotHeader + sizeof(Rec);
    return (1 + (150 - 1) / (payload_size(sealing_unit(slot, kFormatVersion)) / slot)) * kPageSize;
}();

std::string name_of(int i) {
    std::string d = std::to_string(i);
    return "r" + std::string(3 - d.size(), '0') + d;
}

// Station w writes 200 records; station r, reading without the lock, knows
// the key's pages but not the page of record 150, and stands just before it.
class UnlockedRead : public ::testing::Test {
protected:
    void SetUp() override {
        set_env(&env);
        w = fresh_station(dir);
        for (int i = 1; i <= 200; ++i) w->add(name_of(i));
        SHARE(r.file);
        ASSERT_EQ(ERROR_CODE(), 0);
        r.set(name_of(150));
        ASSERT_TRUE(DUPLICATE(r.name));
        SET(r.name, r.name);
    }
    void TearDown() override {
        env.on_read(nullptr);
        env.on_read_done(nullptr);
        env.on_write(nullptr);
        set_env(nullptr);
    }
    bool page_of_150(const std::string& path, std::uint64_t offset) const {
        return path == dir / "T.DAT" && offset == kPageOf150;
    }

    TempDir dir;
    FaultEnv env;
    std::unique_ptr<Station> w;
    Station r{dir / "T.DAT"};
};

TEST_F(UnlockedRead, APageReadBesideACommitIsNotTrusted) {
    // while r reads that page, w deletes record 150 and gives its slot to a
    // new record
    bool done = false;
    env.on_read([&](const std::string& path, std::uint64_t offset) {
        if (done || !page_of_150(path, offset)) return;
        done = true;
        GET(w->file, 150);
        DELETE(w->file);
        ASSERT_EQ(ERROR_CODE(), 0);
        ASSERT_EQ(w->add("zzz"), 150);
    });
    NEXT(r.file);
    env.on_read(nullptr);
    EXPECT_TRUE(done);
    EXPECT_EQ(ERROR_CODE(), 0);
    EXPECT_EQ(r.name_text(), name_of(151));  // never "zzz" in record 150's place
    r.set("zzz");
    GET(r.file, r.name);
    EXPECT_EQ(POINTER(r.file), 150);
}

// A rollback moves the epoch on as a commit does: a station that read a page
// of a commit that was then undone must not keep it.
TEST_F(UnlockedRead, ARollbackMovesTheEpochOn) {
    // before r reads the page, w stops in the middle of a DELETE that has
    // written it; once r has read it, a third station rolls the DELETE back
    bool stopped = false, undone = false, in_w = false;
    env.on_read([&](const std::string& path, std::uint64_t offset) {
        if (stopped || !page_of_150(path, offset)) return;
        stopped = in_w = true;
        GET(w->file, 150);
        env.stop_after(4);  // journal, page 0, record 150's page, key leaf
        EXPECT_THROW(DELETE(w->file), FatalError);
        env.clear_faults();
        in_w = false;
    });
    env.on_read_done([&](const std::string& path, std::uint64_t offset) {
        if (undone || !stopped || in_w || !page_of_150(path, offset)) return;
        undone = true;
        env.on_read(nullptr);
        Station third(dir / "T.DAT");
        SHARE(third.file);
        EXPECT_EQ(ERROR_CODE(), 0);
    });
    NEXT(r.file);
    env.on_read(nullptr);
    env.on_read_done(nullptr);
    EXPECT_TRUE(undone);
    EXPECT_EQ(ERROR_CODE(), 0);
    EXPECT_EQ(r.name_text(), name_of(150));
    EXPECT_TRUE(check_integrity(r.file.decl()).empty());
}

// What makes the cache trustworthy without the lock: every commit writes the
// data file's page 0, with the next epoch, before any other page of the set.
TEST_F(UnlockedRead, ACommitWritesTheDataFilesPage0BeforeAnyOtherPage) {
    struct Write {
        std::string path;
        std::uint64_t offset;
    };
    std::vector<Write> writes;
    env.on_write([&](const std::string& path, std::uint64_t offset, std::size_t size) {
        if (path != dir / "T.JNL" && size == kPageSize) writes.push_back({path, offset});
    });
    const std::function<void()> operations[] = {
        [&] { w->add("new", 7); },  // a record page, three key files
        [&] {
            GET(w->file, 3);
            w->set("zzz", 9);
            PUT(w->file);  // moves the record in every key
        },
        [&] {
            GET(w->file, 4);
            DELETE(w->file);
        },
    };
    for (const auto& operation : operations) {
        writes.clear();
        operation();
        ASSERT_EQ(ERROR_CODE(), 0);
        ASSERT_GE(writes.size(), 3u);
        EXPECT_EQ(writes.front().path, dir / "T.DAT");
        EXPECT_EQ(writes.front().offset, 0u);
        for (std::size_t i = 1; i < writes.size(); ++i)
            EXPECT_FALSE(writes[i].path == dir / "T.DAT" && writes[i].offset == 0)
                << "written twice";
    }
    env.on_write(nullptr);
}

}  // namespace
}  // namespace files::testing
