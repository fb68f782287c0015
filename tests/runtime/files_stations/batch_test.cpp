// A batch is one operation for every other station: a station scanning the
// set in the middle of a batch (without the lock where the files are mapped,
// waiting for the batch's lock where they are not) finds each batch whole or
// not at all.

#include <gtest/gtest.h>

#include <string>

#include "station.hpp"
#include "test_set.hpp"

namespace stations {
namespace {

class StationBatches : public testing::TestWithParam<bool> {};

TEST_P(StationBatches, AnotherStationScanningMeanwhileSeesEachBatchWholeOrNotAtAll) {
    constexpr int kRecords = 80;  // a batch's records: several pages of each file
    constexpr int kBatches = 12;
    TempDir dir;
    Station writer, reader;
    ASSERT_TRUE(writer.call("startup").ok());
    if (!GetParam()) {
        ASSERT_TRUE(reader.call("nomap").ok());
    }
    ASSERT_TRUE(reader.call("share").ok());
    for (int group = 1; group <= kBatches; ++group) {
        ASSERT_TRUE(writer.call("begin").ok());
        for (int i = 0; i < kRecords; ++i) {
            // halfway through the batch's writes, a scan starts
            if (i == kRecords / 2) reader.send("wholes " + std::to_string(kRecords));
            const std::string id = "G" + std::to_string(group) + "-" + std::to_string(i);
            Reply added = writer.call("add " + id + " " + std::to_string(group) + " batch");
            ASSERT_TRUE(added.ok()) << to_string(added);
        }
        Reply committed = writer.call("commit");
        ASSERT_TRUE(committed.ok()) << to_string(committed);
        Reply seen = reader.reply();
        ASSERT_TRUE(seen.ok()) << "batch " << group << ": " << to_string(seen);
        EXPECT_GE(std::stoi(seen.rest), group - 1);
    }
    Reply check = reader.call("check");
    EXPECT_TRUE(check.ok()) << to_string(check);
    EXPECT_EQ(check.rest, std::to_string(kRecords * kBatches));
}

INSTANTIATE_TEST_SUITE_P(Stations, StationBatches, testing::Bool(),
                         [](const auto& p) { return p.param ? "Mapped" : "NotMapped"; });

}  // namespace
}  // namespace stations
