// Each operation is atomic across stations and sees the others' changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <tuple>
#include <vector>

#include "station.hpp"
#include "test_set.hpp"

namespace stations {
namespace {

void create_empty_set() {
    OpenSet set;
    files::CREATE(set.file);
    ASSERT_EQ(files::ERROR_CODE(), 0) << files::ERROR_TEXT();
    files::CLOSE(set.file);
}

// Stations, and whether their files are mapped (off: as on a network file
// system, where every operation takes the lock).
class StationAtomic : public testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(StationAtomic, StationsNeverSeeHalfAnOperationNorLoseAnAcknowledgedOne) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(create_empty_set());
    const auto [n, mapped] = GetParam();
    const int ops = 240;
    std::vector<std::unique_ptr<Station>> stations;
    for (int i = 0; i < n; ++i) stations.push_back(std::make_unique<Station>());
    if (!mapped) {
        for (auto& s : stations) ASSERT_TRUE(s->call("nomap").ok());
    }
    for (int i = 0; i < n; ++i)
        stations[i]->send("stress " + std::to_string(1000 * n + i) + " " + std::to_string(ops) +
                          " " + std::to_string(i) + " " + std::to_string(n));
    long slowest_ms = 1;
    for (int i = 0; i < n; ++i) {
        Reply r = stations[i]->reply();
        EXPECT_TRUE(r.ok()) << "station " << i << ": " << to_string(r);
        slowest_ms = std::max(slowest_ms, r.ms);
    }
    stations.clear();
    std::printf("%d stations, %s: %ld operations a second together\n", n,
                mapped ? "mapped" : "not mapped", 1000L * n * ops / slowest_ms);

    // What the stations were told they wrote is what the set holds: no more, no less.
    std::map<std::string, Rec> acknowledged;
    for (int i = 0; i < n; ++i) {
        std::ifstream in("stress." + std::to_string(i));
        Rec r;
        while (in >> r.recno >> r.id >> r.group >> r.text) acknowledged[r.id] = r;
    }
    OpenSet set;
    files::SHARE(set.file);
    ASSERT_EQ(files::ERROR_CODE(), 0);
    std::map<std::string, Rec> held;
    EXPECT_EQ(check_set(set, &held), "");
    EXPECT_EQ(held, acknowledged);
    EXPECT_FALSE(acknowledged.empty());
    files::CLOSE(set.file);
}

INSTANTIATE_TEST_SUITE_P(Stations, StationAtomic,
                         testing::Combine(testing::Values(2, 4, 8), testing::Bool()),
                         [](const auto& p) {
                             return std::to_string(std::get<0>(p.param)) +
                                    (std::get<1>(p.param) ? "Mapped" : "NotMapped");
                         });

// One station's change is seen by the other at its very next operation,
// including a change next to where the other is positioned along a key.
TEST(StationAtomic, EachStationSeesTheOthersChangesAtItsNextOperation) {
    struct Step {
        char station;
        const char* command;
        int code;
        const char* reads;  // the record read, "" when the step reads none
    };
    const Step steps[] = {
        {'a', "add %1 5 one", 0, ""},
        {'b', "get %1", 0, "%1 5 one"},
        {'b', "put 6 two", 0, ""},
        {'a', "get %1", 0, "%1 6 two"},
        {'a', "set 1", 0, ""},
        {'a', "next", 0, "%1 6 two"},
        {'b', "add %3 1 three", 0, ""},
        {'a', "next", 0, "%3 1 three"},
        {'b', "add %2 9 between", 0, ""},
        {'a', "prev", 0, "%2 9 between"},
        {'a', "delete", 0, ""},
        {'b', "get %2", 35, ""},
        {'b', "set 2", 0, ""},
        {'b', "next", 0, "%3 1 three"},
        {'a', "get %3", 0, "%3 1 three"},
        {'a', "delete", 0, ""},
        {'b', "next", 0, "%1 6 two"},
        {'b', "delete", 0, ""},
        {'a', "get %1", 35, ""},
    };
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(create_empty_set());
    Station a, b;
    ASSERT_TRUE(a.call("share").ok());
    ASSERT_TRUE(b.call("share").ok());
    for (char round : {'P', 'Q', 'R'}) {
        auto fill = [&](std::string text) {
            for (std::size_t at; (at = text.find('%')) != std::string::npos;)
                text.replace(at, 1, std::string(1, round) + "V");
            return text;
        };
        for (const Step& step : steps) {
            Station& s = step.station == 'a' ? a : b;
            Reply r = s.call(fill(step.command));
            ASSERT_EQ(r.kind, "ok") << round << " " << step.command << ": " << to_string(r);
            EXPECT_EQ(r.code, step.code) << round << " " << step.command;
            if (*step.reads) {
                EXPECT_EQ(r.rest, fill(step.reads)) << round << " " << step.command;
            }
        }
    }
    Reply check = a.call("check");
    EXPECT_TRUE(check.ok()) << to_string(check);
    EXPECT_EQ(check.rest, "0");
}

// The unique key's check and the write are one operation: of stations adding
// the same value at once exactly one succeeds, the others get 40.
TEST(StationAtomic, OfStationsAddingOneUniqueValueAtOnceExactlyOneSucceeds) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(create_empty_set());
    std::vector<std::unique_ptr<Station>> stations;
    for (int i = 0; i < 4; ++i) {
        stations.push_back(std::make_unique<Station>());
        ASSERT_TRUE(stations.back()->call("share").ok());
    }
    for (int round = 0; round < 30; ++round) {
        const std::string id = "U" + std::to_string(round);
        for (std::size_t i = 0; i < stations.size(); ++i)
            stations[i]->send("add " + id + " " + std::to_string(i) + " by" + std::to_string(i));
        int added = 0;
        for (auto& s : stations) {
            Reply r = s->reply();
            ASSERT_EQ(r.kind, "ok") << to_string(r);
            ASSERT_TRUE(r.code == 0 || r.code == 40) << to_string(r);
            added += r.code == 0;
        }
        EXPECT_EQ(added, 1) << id;
    }
    Reply check = stations[0]->call("check");
    EXPECT_TRUE(check.ok()) << to_string(check);
    EXPECT_EQ(check.rest, "30");
}

}  // namespace
}  // namespace stations
