// Stations open a set only on a share whose locks keep them apart. Here the
// share is the test directory's file system, which keeps them apart, unless
// scripts/share-stations set up one that does not and said so
// (LOANDEX_SHARE_LOCKS=unsound, the stations on their mounts through
// LOANDEX_STATION_MOUNTS); either way every station must come to the same end.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "station.hpp"
#include "test_set.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support/station_dirs.hpp"

namespace stations {
namespace {

namespace fs = std::filesystem;

class StationShareLocks : public testing::TestWithParam<int> {};

TEST_P(StationShareLocks, EveryStationOpensTheSetWhereLocksKeepStationsApartAndNoneWhereNot) {
    TempDir dir;
    {
        OpenSet set;
        files::CREATE(set.file);
        ASSERT_EQ(files::ERROR_CODE(), 0) << files::ERROR_TEXT();
        encode(Rec{.id = "FIRST", .group = 1, .text = "one"}, set.buffer);
        files::ADD(set.file);
        ASSERT_EQ(files::ERROR_CODE(), 0) << files::ERROR_TEXT();
        files::CLOSE(set.file);
    }
    const auto before = test_support::file_contents(dir.path());
    const int n = GetParam();
    const bool sound = test_support::share_locks_sound();
    {
        std::vector<std::unique_ptr<Station>> stations;
        for (int i = 0; i < n; ++i) stations.push_back(std::make_unique<Station>());
        // All at once, as start-up does.
        for (auto& station : stations) station->send("startup");
        int refused = 0;
        for (int i = 0; i < n; ++i) {
            Reply r = stations[i]->reply();
            refused += r.kind == "fatal" &&
                       r.rest.find(test_support::kUnsoundLocksReport) != std::string::npos;
            if (sound) {
                EXPECT_TRUE(r.ok()) << "station " << i << ": " << to_string(r);
            } else {
                EXPECT_EQ(r.kind, "fatal") << "station " << i << ": " << to_string(r);
                EXPECT_NE(r.rest.find(test_support::kUnsoundLocksReport), std::string::npos)
                    << "station " << i << ": " << to_string(r);
            }
        }
        std::printf("%d of %d stations refused\n", refused, n);
        if (sound) {
            for (int i = 0; i < n; ++i) {
                Reply r = stations[i]->call("add S" + std::to_string(i) + " 2 mine");
                EXPECT_TRUE(r.ok()) << "station " << i << ": " << to_string(r);
            }
            Reply check = stations[0]->call("check");
            EXPECT_TRUE(check.ok()) << to_string(check);
            EXPECT_EQ(check.rest, std::to_string(n + 1));
        }
    }
    if (!sound) {
        EXPECT_TRUE(test_support::file_contents(dir.path()) == before)
            << "a refused station changed a file";
    }
}

INSTANTIATE_TEST_SUITE_P(Stations, StationShareLocks, testing::Values(2, 4, 8));

}  // namespace
}  // namespace stations
