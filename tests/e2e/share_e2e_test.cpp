// Two stations started at once on the club's files: on a share whose locks
// keep stations apart both reach the name field and leave; on one whose locks
// do not (scripts/share-stations sets such shares up and says so with
// LOANDEX_SHARE_LOCKS=unsound) both stop with the fatal report and no file
// changes. Each station works where test_support::next_station_dir puts it.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "data/lx_cust.hpp"
#include "data/lx_data.hpp"
#include "runtime/files/files.hpp"
#include "tests/e2e/pty_harness.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support/station_dirs.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

TEST(Share, TwoStationsStartingTogetherBothOpenTheFilesOrBothStopWithTheReport) {
    test_support::ScratchDir dir("share-e2e");
    {
        fs::path previous = fs::current_path();
        fs::current_path(dir.path());
        files::CREATE(LX_CUST);
        ASSERT_EQ(files::ERROR_TEXT(), "");
        CST::clear();
        std::memcpy(CST::USRNAM, "IVAN", 4);
        std::memcpy(CST::FULLNAM, "IVAN", 4);
        files::ADD(LX_CUST);
        ASSERT_EQ(files::ERROR_TEXT(), "");
        files::CLOSE(LX_CUST);
        files::CREATE(LX_DATA);
        ASSERT_EQ(files::ERROR_TEXT(), "");
        files::CLOSE(LX_DATA);
        fs::current_path(previous);
    }
    const auto before = test_support::file_contents(dir.path());
    const bool sound = test_support::share_locks_sound();

    std::unique_ptr<PtyProgram> stations[2];
    for (auto& station : stations) {
        Options o;
        o.cwd = test_support::next_station_dir(dir.path()).string();
        station = std::make_unique<PtyProgram>(loandex_binary(), o);
    }
    for (auto& station : stations) {
        if (sound) {
            ASSERT_TRUE(station->wait_for_text("Меня зовут"));
        } else {
            EXPECT_EQ(station->wait_exit(), 1) << station->dump();
            EXPECT_NE(station->output().find(test_support::kUnsoundLocksReport), std::string::npos)
                << station->dump();
            EXPECT_FALSE(station->contains("Меня зовут"));
        }
    }
    if (sound) {
        for (auto& station : stations) {
            station->send_key("F10");
            EXPECT_EQ(station->wait_exit(), 0) << station->dump();
        }
    } else {
        EXPECT_TRUE(test_support::file_contents(dir.path()) == before)
            << "a refused station changed a file";
    }
}

}  // namespace
}  // namespace e2e
