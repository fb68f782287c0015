// A station killed at any instant of a write leaves the set, for the next
// station, exactly as before or after that write.

#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
}  // namespace stations
