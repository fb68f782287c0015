// A station killed at any instant of a write leaves the set, for the next
// station, exactly as before or after that write.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>

#include "station.hpp"
#include "test_set.hpp"

namespace stations {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kKills = 300;  // each station start costs more under the sanitizers
#else
constexpr int kKills = 600;
#endif

struct Write {
    std::string what;  // "add", "put", "del"
    Rec rec;
};

// Follows a writer's "B ..." / "A ..." lines: acknowledged writes go into
// the model, the last one begun and not acknowledged stays in flight.
struct Follower {
    std::map<std::string, Rec>& model;
    std::optional<Write> in_flight;
    int begun = 0;
    int acknowledged = 0;
    std::string fault;

    void take(const std::string& line) {
        std::istringstream in(line);
        std::string tag;
        in >> tag;
        if (tag == "B") {
            Write w;
            in >> w.what >> w.rec.id >> w.rec.group >> w.rec.text;
            if (w.what != "add") w.rec.recno = model.at(w.rec.id).recno;
            in_flight = w;
            ++begun;
        } else if (tag == "A") {
            int code = -1, pointer = 0;
            in >> code >> pointer;
            if (code != 0 || !in_flight) {
                fault = "write not done: " + line;
                return;
            }
            if (in_flight->what == "add") in_flight->rec.recno = pointer;
            apply(*in_flight, model);
            in_flight.reset();
            ++acknowledged;
        } else if (!line.empty()) {
            fault = "writer: " + line;
        }
    }

    static void apply(const Write& w, std::map<std::string, Rec>& to) {
        if (w.what == "del")
            to.erase(w.rec.id);
        else
            to[w.rec.id] = w.rec;
    }
};

TEST(StationCrash, AWriterKilledAtARandomInstantLeavesTheSetAsBeforeOrAfterItsWrite) {
    TempDir dir;
    OpenSet set;
    files::CREATE(set.file);
    ASSERT_EQ(files::ERROR_CODE(), 0);
    files::CLOSE(set.file);

    std::random_device seed_source;
    const unsigned seed = seed_source();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::map<std::string, Rec> model;  // every acknowledged write applied
    int in_flight = 0, after = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        Follower follower{model, std::nullopt, 0, 0, ""};
        {
            Station writer;
            writer.send("crash " + std::to_string(kill) + " K");
            // Kill at a random instant of the write that follows the chosen
            // start of one; with none chosen, possibly while the station
            // starts or recovers the set.
            const int begun = static_cast<int>(rng() % 4);
            while (follower.begun < begun && follower.fault.empty()) {
                auto line = writer.line();
                ASSERT_TRUE(line) << "the writer stopped writing";
                follower.take(*line);
            }
            auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(rng() % 1500);
            while (std::chrono::steady_clock::now() < until) {
            }
            writer.kill();
            std::istringstream rest(writer.drain());
            for (std::string line; std::getline(rest, line);) follower.take(line);
        }
        ASSERT_EQ(follower.fault, "");
        if (follower.in_flight) ++in_flight;

        files::SHARE(set.file);
        ASSERT_EQ(files::ERROR_CODE(), 0) << "after kill " << kill << ": " << files::ERROR_TEXT();
        std::map<std::string, Rec> found;
        ASSERT_EQ(check_set(set, &found), "") << "after kill " << kill;
        files::CLOSE(set.file);
        if (found != model) {
            ASSERT_TRUE(follower.in_flight) << "after kill " << kill << ": the set is not as "
                                            << "acknowledged and no write was in flight";
            Write w = *follower.in_flight;
            if (w.what == "add" && found.count(w.rec.id)) w.rec.recno = found[w.rec.id].recno;
            Follower::apply(w, model);
            ASSERT_EQ(found, model) << "after kill " << kill << " in " << w.what << " "
                                    << describe(w.rec) << ": neither before nor after";
            ++after;
        }
    }
    RecordProperty("kills_inside_a_write", in_flight);
    RecordProperty("kills_that_found_it_done", after);
}

// Whole-set writes: the creation at first start-up and BUILD. A station
// killed at a random instant of one leaves a set that start-up's own steps
// (CREATE on 2, BUILD on 46) bring to sound, with every record it had.
struct SetWrite {
    const char* name;
    int records;          // in the set before the write
    bool drop_key_file;   // the set comes with its second key file missing
    const char* command;  // the station's write
    friend std::ostream& operator<<(std::ostream& os, const SetWrite& w) { return os << w.name; }
};

class StationSetWriteCrash : public testing::TestWithParam<SetWrite> {};

// The set a round starts from, in the current directory.
void make_start(const SetWrite& w) {
    if (w.records == 0) return;
    OpenSet set;
    files::set_sync_commits(false);  // a setup the test does not crash
    files::CREATE(set.file);
    ASSERT_EQ(files::ERROR_CODE(), 0);
    for (int i = 0; i < w.records; ++i) {
        encode(Rec{.id = "R" + std::to_string(i),
                   .group = i % 13 - 6,
                   .text = "T" + std::to_string(i)},
               set.buffer);
        files::ADD(set.file);
        ASSERT_EQ(files::ERROR_CODE(), 0);
    }
    files::CLOSE(set.file);
    files::set_sync_commits(true);
    if (w.drop_key_file) std::filesystem::remove("ST.K02");
}

TEST_P(StationSetWriteCrash, AStationKilledInsideItLeavesASetStartUpMakesSound) {
    const SetWrite& w = GetParam();
    TempDir dir;
    std::random_device seed_source;
    const unsigned seed = seed_source();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const std::filesystem::path start = std::filesystem::path(dir.path()) / "start";
    std::filesystem::create_directory(start);
    std::filesystem::current_path(start);
    ASSERT_NO_FATAL_FAILURE(make_start(w));
    std::map<std::string, Rec> expected;
    if (w.records > 0) {
        OpenSet set;
        files::SHARE(set.file);
        if (w.drop_key_file) {
            files::CLOSE(set.file);
            files::BUILD(set.file);
        }
        ASSERT_EQ(check_set(set, &expected), "");
        files::CLOSE(set.file);
        if (w.drop_key_file) std::filesystem::remove("ST.K02");
    }

    long took_ms = 1;  // how long the write takes, from one run that is not killed
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::filesystem::path here =
            std::filesystem::path(dir.path()) / std::to_string(round);
        std::filesystem::copy(start, here);
        std::filesystem::current_path(here);
        {
            Station writer;
            ASSERT_TRUE(writer.call("expiry 60000").ok());  // started
            writer.send(w.command);
            if (round == 0) {
                Reply done = writer.reply();
                ASSERT_EQ(done.kind, "ok") << to_string(done);
                took_ms = std::max(1L, done.ms);
            } else {
                auto until = std::chrono::steady_clock::now() +
                             std::chrono::microseconds(rng() % (1500 * took_ms));
                while (std::chrono::steady_clock::now() < until) {
                }
            }
            writer.kill();
        }
        OpenSet set;
        files::SHARE(set.file);
        if (files::ERROR_CODE() == 2) {
            files::CREATE(set.file);
            files::CLOSE(set.file);
            files::SHARE(set.file);
        } else if (files::ERROR_CODE() == 46) {
            files::CLOSE(set.file);
            files::BUILD(set.file);
            files::CLOSE(set.file);
            files::SHARE(set.file);
        }
        ASSERT_EQ(files::ERROR_CODE(), 0) << files::ERROR_TEXT();
        std::map<std::string, Rec> found;
        ASSERT_EQ(check_set(set, &found), "");
        EXPECT_EQ(found, expected);
        files::CLOSE(set.file);
    }
}

INSTANTIATE_TEST_SUITE_P(Stations, StationSetWriteCrash,
                         testing::Values(SetWrite{"CreateAtStartUp", 0, false, "startup"},
                                         SetWrite{"Build", 600, false, "build"},
                                         SetWrite{"BuildOfAMissingKeyFile", 600, true, "build"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace stations
