// Opening a set that other stations have open, in each sharing mode.

#include <gtest/gtest.h>

#include <filesystem>

#include "station.hpp"
#include "test_set.hpp"

namespace stations {
namespace {

void make_set_with(const Rec& r) {
    OpenSet set;
    files::CREATE(set.file);
    ASSERT_EQ(files::ERROR_CODE(), 0);
    encode(r, set.buffer);
    files::ADD(set.file);
    ASSERT_EQ(files::ERROR_CODE(), 0);
    files::CLOSE(set.file);
}

TEST(StationSharing, TwoStationsShareAtOnceAndBothWrite) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(make_set_with({.id = "FIRST", .group = 1, .text = "one"}));
    Station a, b;
    a.send("share");
    b.send("share");
    EXPECT_TRUE(a.reply().ok());
    EXPECT_TRUE(b.reply().ok());
    EXPECT_TRUE(a.call("add FROMA 2 a").ok());
    EXPECT_TRUE(b.call("add FROMB 3 b").ok());
    EXPECT_EQ(a.call("get FROMB").rest, "FROMB 3 b");
    EXPECT_EQ(b.call("get FROMA").rest, "FROMA 2 a");
    Reply check = b.call("check");
    EXPECT_TRUE(check.ok()) << to_string(check);
    EXPECT_EQ(check.rest, "3");
}

TEST(StationSharing, BuildWhileAnotherStationHasTheFileOpenIsFatal) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(make_set_with({.id = "KEPT", .group = 1, .text = "kept"}));
    Station user, builder;
    ASSERT_TRUE(user.call("share").ok());
    Reply build = builder.call("build");
    EXPECT_EQ(build.kind, "fatal") << to_string(build);
    EXPECT_EQ(user.call("get KEPT").rest, "KEPT 1 kept") << "the refused BUILD harmed the set";
    ASSERT_TRUE(user.call("close").ok());
    Station later;
    EXPECT_TRUE(later.call("build").ok()) << "BUILD once nobody has the file open";
}

struct Exclusive {
    const char* name;
    const char* command;  // leaves the set open with others only reading
    int records;          // in the set: CREATE makes it, BUILD finds one
    friend std::ostream& operator<<(std::ostream& os, const Exclusive& c) { return os << c.name; }
};

class StationExclusiveOpen : public testing::TestWithParam<Exclusive> {};

// Another station's SHARE waits a while for the set (a creation is brief),
// then opens it only for reading: 67.
TEST_P(StationExclusiveOpen, OthersOnlyReadWhileItIsOpen) {
    const Exclusive& mode = GetParam();
    TempDir dir;
    if (mode.records > 0) {
        ASSERT_NO_FATAL_FAILURE(make_set_with({.id = "BEFORE", .group = 1, .text = "before"}));
    }
    Station owner, reader;
    ASSERT_TRUE(owner.call(mode.command).ok());
    ASSERT_TRUE(reader.call("sharewait 200").ok());
    Reply share = reader.call("share");
    EXPECT_TRUE(share.ok(67)) << to_string(share);
    Reply read = reader.call("get BEFORE");
    EXPECT_TRUE(read.ok(mode.records == 1 ? 0 : 35)) << to_string(read);
    Reply add = reader.call("add INTRUDER 2 no");
    EXPECT_EQ(add.kind, "ok");
    EXPECT_NE(add.code, 0) << "a station that may only read wrote";
    Reply check = owner.call("check");
    EXPECT_TRUE(check.ok()) << to_string(check);
    EXPECT_EQ(check.rest, std::to_string(mode.records));
    EXPECT_TRUE(owner.call("add OWNERS 3 yes").ok()) << "the station that opened it writes";
}

INSTANTIATE_TEST_SUITE_P(Stations, StationExclusiveOpen,
                         testing::Values(Exclusive{"Create", "create", 0},
                                         Exclusive{"Build", "build", 1}),
                         [](const auto& p) { return std::string(p.param.name); });

// Start-up in an empty directory: SHARE gives 2, so CREATE, CLOSE, SHARE. Two
// stations doing it at once must neither clobber each other's set nor fail.
TEST(StationSharing, StationsStartingTogetherInAnEmptyDirectoryEndUpSharingOneSet) {
    TempDir dir;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            Station a, b;
            // Each writes straight after its start-up, while the other may
            // still be starting.
            for (Station* s : {&a, &b}) s->send("startup");
            a.send("add FROMA 1 a");
            b.send("add FROMB 2 b");
            for (Station* s : {&a, &b}) {
                Reply started = s->reply();
                ASSERT_TRUE(started.ok()) << to_string(started);
                Reply added = s->reply();
                ASSERT_TRUE(added.ok()) << to_string(added);
            }
            EXPECT_EQ(a.call("get FROMB").rest, "FROMB 2 b");
            EXPECT_EQ(b.call("get FROMA").rest, "FROMA 1 a");
            Reply check = a.call("check");
            EXPECT_TRUE(check.ok()) << to_string(check);
            EXPECT_EQ(check.rest, "2");
        }
        for (const auto& entry : std::filesystem::directory_iterator("."))
            std::filesystem::remove(entry.path());
    }
}

}  // namespace
}  // namespace stations
