// The whole program under random keys, on one station and on two at once.
// The seed is printed; LOANDEX_RANDOM_SEED fixes it and LOANDEX_RANDOM_KEYS
// sets the keys (the two stations get half each).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "tests/random/key_source.hpp"
#include "tests/random/shrink.hpp"
#include "tests/random/start_dir.hpp"
#include "tests/random/station_run.hpp"
#include "tests/support/club.hpp"
#include "tests/support/scratch_dir.hpp"

namespace random_keys {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kDefaultKeys = 5000;
// This limit holds for one call of shortest, so a run in which both stations failed can spend it
// twice.
constexpr std::chrono::seconds kShrinkTime{300};

// An empty variable counts as unset. Text that does not begin with a number gives 0, and one too
// large for 64 bits gives the largest value, as strtoull does.
std::uint64_t env_number(const char* name, std::uint64_t otherwise) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return otherwise;
    return std::strtoull(text, nullptr, 10);
}

std::uint64_t run_seed() {
    // The static is set once per process, so both tests, the summary and the repeat line all name
    // the same seed. The random seed is drawn from the device as two halves, and the environment
    // variable replaces it when set.
    static const std::uint64_t seed = [] {
        std::random_device device;
        std::uint64_t fresh = (std::uint64_t{device()} << 32) ^ device();
        return env_number("LOANDEX_RANDOM_SEED", fresh);
    }();
    return seed;
}

std::size_t key_count() {
    return static_cast<std::size_t>(env_number("LOANDEX_RANDOM_KEYS", kDefaultKeys));
}

// The count given is that of the whole run, not of one station, because the two-station test
// halves it itself.
std::string repeat_with(std::uint64_t seed) {
    return "LOANDEX_RANDOM_SEED=" + std::to_string(seed) +
           " LOANDEX_RANDOM_KEYS=" + std::to_string(key_count());
}

// The starting directory is made once per test and no station runs in it. Each run works in its
// own copy, so the many runs of a shrink all begin from the same files and differ only in their
// keys.
class RandomKeys : public ::testing::Test {
protected:
    void SetUp() override { make_start_dir(start_.path()); }

    // A fresh copy of the starting directory.
    std::unique_ptr<test_support::ScratchDir> fresh() const {
        auto dir = std::make_unique<test_support::ScratchDir>("random-run");
        test_support::copy_files(start_.path(), dir->path());
        return dir;
    }

    RunResult run(const std::vector<std::vector<int>>& scripts) const {
        // The copy is held until run_stations returns, since the stations work in it and the last
        // check of the files reads it.
        auto dir = fresh();
        return run_stations(dir->path(), scripts);
    }

    void print_summary(const char* mode, const RunResult& r, double seconds) const {
        std::size_t keys = 0;
        int returns = 0, ends = 0;
        double slowest = 0;
        for (const StationResult& s : r.stations) {
            keys += s.keys_read;
            returns += s.returns;
            ends += s.program_ends;
            slowest = std::max(slowest, s.slowest_key_ms);
        }
        std::printf(
            "%s: seed %llu, %zu keys in %.1f s (%.0f keys/s), started again %d times "
            "(%d after its main menu, %d after ProgramEnd), slowest key %.1f ms\n",
            mode, static_cast<unsigned long long>(run_seed()), keys, seconds,
            static_cast<double>(keys) / seconds, returns + ends, returns, ends, slowest);
        std::fflush(stdout);
    }

    // The shortest sequence of `keys` that still fails as `failed` did, on
    // one station, as words for the report.
    std::string shortest(const std::vector<int>& keys, const StationResult& failed) const {
        // Only the kind of fault is compared, not its text, so a shorter sequence that fails in
        // the same way at another place is accepted too.
        const Fault fault = failed.fault;
        auto fails = [&](const std::vector<int>& candidate) {
            return run({candidate}).fault() == fault;
        };
        // The keys after the failing one play no part unless the failure is
        // the file check at the very end.
        std::vector<int> start = keys;
        // One key beyond those counted is kept: a station that failed after 40 of 5000 keys starts
        // from its first 41. When the whole script was read nothing is cut.
        if (failed.keys_read + 1 < keys.size()) start.resize(failed.keys_read + 1);
        // shrink requires a sequence that fails, so this is tried first. A failure that needed the
        // other station's work on the files may not come back here, and then there is nothing to
        // shrink.
        if (!fails(start))
            return "its first " + std::to_string(start.size()) +
                   " keys do not fail so on one station alone";
        Shrunk s = shrink(start, fails, Clock::now() + kShrinkTime);
        // shrink hands back only the keys, so they are run once more to get the words of their
        // failure.
        RunResult again = run({s.keys});
        return "shortest failing sequence (" + std::to_string(s.keys.size()) + " keys, " +
               (s.minimal ? "no key can be dropped" : "time ran out shrinking") + ", " +
               std::to_string(s.runs) + " runs):\n" + describe(s.keys) + "\nwhich fails so:\n" +
               again.detail();
    }

private:
    test_support::ScratchDir start_{"random-start"};
};

TEST_F(RandomKeys, OneStationKeepsEveryFrameAndTheFilesSound) {
    const std::uint64_t seed = run_seed();
    const std::vector<int> keys = make_keys(seed, key_count());
    const auto began = Clock::now();
    RunResult r = run({keys});
    print_summary("one station", r, std::chrono::duration<double>(Clock::now() - began).count());
    ASSERT_EQ(r.stations.size(), 1u);
    if (r.fault() == Fault::None) {
        // A run can end without a fault and still have read too few keys, so the count is compared
        // as well.
        EXPECT_EQ(r.stations[0].keys_read, keys.size()) << "the program stopped taking keys";
        return;
    }
    ADD_FAILURE() << "seed " << seed << " (" << repeat_with(seed)
                  << " to repeat): " << fault_name(r.fault()) << "\n"
                  << r.detail() << shortest(keys, r.stations[0]);
}

TEST_F(RandomKeys, TwoStationsAtOnceKeepEveryFrameAndTheFilesSound) {
    const std::uint64_t seed = run_seed();
    const std::uint64_t seeds[] = {station_seed(seed, 1), station_seed(seed, 2)};
    // With the default of 5000 keys each station gets 2500; an odd count loses one key. The
    // scripts differ because each has its own seed.
    const std::vector<std::vector<int>> scripts = {make_keys(seeds[0], key_count() / 2),
                                                   make_keys(seeds[1], key_count() / 2)};
    const auto began = Clock::now();
    RunResult r = run(scripts);
    print_summary("two stations", r, std::chrono::duration<double>(Clock::now() - began).count());
    ASSERT_EQ(r.stations.size(), 2u);
    if (r.fault() == Fault::None) {
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(r.stations[i].keys_read, scripts[i].size()) << "station " << i + 1;
        return;
    }
    // Each failing station is shrunk by itself and against its own fault, which may differ from
    // the other's. When only the final check of the files failed, this stays empty and the report
    // has just the detail.
    std::string alone;
    for (std::size_t i = 0; i < 2; ++i)
        if (r.stations[i].fault != Fault::None)
            alone += "station " + std::to_string(i + 1) + "'s keys (seed " +
                     std::to_string(seeds[i]) + ") alone: " + shortest(scripts[i], r.stations[i]) +
                     "\n";
    ADD_FAILURE() << "seed " << seed << " (" << repeat_with(seed) << " to repeat), station seeds "
                  << seeds[0] << " and " << seeds[1] << ": " << fault_name(r.fault()) << "\n"
                  << r.detail() << alone;
}

}  // namespace
}  // namespace random_keys
