// What one key costs the loan lists on a file of 1,000,000 loans among
// 10,000 members, for a user with 0, 5 and 500 loans: the time from taking
// the key to asking for the next one, and the records the list read for it.
//
//   build/bench/browse/loans_bench [--quick]
//
// --quick: 100,000 loans among 1,000 members. The files are made once
// (syncing off) into build/bench-cache/loans-N, or $LOANDEX_BENCH_CACHE/loans-N.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "browse/engine.hpp"
#include "browse/loan_lists.hpp"
#include "data/fields.hpp"
#include "data/globals.hpp"
#include "data/lx_cust.hpp"
#include "data/lx_data.hpp"
#include "runtime/files/fault_env.hpp"
#include "runtime/files/files.hpp"
#include "runtime/screen/dates.hpp"
#include "runtime/screen/screen.hpp"
#include "runtime/term/keys.hpp"
#include "runtime/term/terminal.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The users measured, and how many loans each has on either side.
struct User {
    const char* name;
    int loans;
};
constexpr User kUsers[] = {{"MID0", 0}, {"MID5", 5}, {"MID500", 500}};

// Set for the pass with mapping off: the os calls it counts.
files::FaultEnv* g_env = nullptr;

files::OsCounts os_counts() {
    return g_env ? g_env->counts() : files::OsCounts{};
}

// What the measured keys cost, summed.
struct Cost {
    double nanos = 0;
    std::uint64_t records = 0;
    files::OsCounts os;
    int keys = 0;

    void add(double n, std::uint64_t r, const files::OsCounts& o) {
        nanos += n;
        records += r;
        os.lock_takes += o.lock_takes;
        os.reads += o.reads;
        os.writes += o.writes;
        os.syncs += o.syncs;
        ++keys;
    }
};

// Members with random six-character names, so the measured users stand in
// the middle of both keys; loans between random members, and the measured
// users' own on both sides.
void make_files(const fs::path& dir, int members, int loans) {
    fs::create_directories(dir);
    fs::current_path(dir);
    files::set_sync_commits(false);
    files::CREATE(LX_CUST);
    files::CREATE(LX_DATA);
    std::mt19937 random(2026);
    std::uniform_int_distribution<int> letter('A', 'Z');
    std::vector<std::string> names;
    while (static_cast<int>(names.size()) < members) {
        CST::clear();
        std::string name;
        for (int i = 0; i < 6; ++i) name += static_cast<char>(letter(random));
        data::put_text(CST::USRNAM, name);
        files::ADD(LX_CUST);
        if (files::ERROR_CODE() == 0) names.push_back(name);  // 40: the name came up twice
    }
    std::uniform_int_distribution<std::size_t> member(0, names.size() - 1);
    std::uniform_int_distribution<std::int32_t> due(screen::day_number(2027, 1, 1),
                                                    screen::day_number(2030, 12, 31));
    auto add = [&](std::string_view owner, std::string_view user) {
        DAT::clear();
        data::put_text(DAT::SUBJ, "thing");
        data::put_text(DAT::OWNER, owner);
        data::put_text(DAT::USER, user);
        DAT::ENDTIME.set(due(random));
        files::ADD(LX_DATA);
    };
    int added = 0;
    for (const User& u : kUsers)
        for (int i = 0; i < u.loans; ++i, added += 2) {
            add(u.name, names[member(random)]);
            add(names[member(random)], u.name);
        }
    for (; added < loans; ++added) add(names[member(random)], names[member(random)]);
    files::CLOSE(LX_CUST);
    files::CLOSE(LX_DATA);
    files::set_sync_commits(true);
}

// Hands the list a script of keys and times each measured one, from giving
// it to the next read.
class ScriptTerminal : public term::Terminal {
public:
    ScriptTerminal(std::vector<int> script, int measured)
        : script_(std::move(script)), measured_(measured) {}

    void present(const term::Frame&) override {}
    int peek_key() override { return 0; }
    void beep() override {}
    int read_key() override {
        if (timing_) {
            cost_.add(std::chrono::duration<double, std::nano>(Clock::now() - since_).count(),
                      browse::records_read() - reads_before_, os_counts() - os_before_);
            timing_ = false;
        }
        if (next_ == script_.size()) return key::CTRL_ESC;
        int k = script_[next_++];
        if (k == measured_) {
            timing_ = true;
            reads_before_ = browse::records_read();
            os_before_ = os_counts();
            since_ = Clock::now();
        }
        return k;
    }

    const Cost& cost() const { return cost_; }

private:
    std::vector<int> script_;
    int measured_;
    std::size_t next_ = 0;
    bool timing_ = false;
    Clock::time_point since_;
    std::uint64_t reads_before_ = 0;
    files::OsCounts os_before_;
    Cost cost_;
};

struct Scenario {
    const char* what;
    int key;                  // the key measured
    std::vector<int> before;  // keys that bring the list to where the key is measured
    int repeats;              // measured keys after `before`
};

std::vector<int> script_of(const Scenario& s, int rounds) {
    std::vector<int> keys;
    for (int r = 0; r < rounds; ++r) {
        keys.insert(keys.end(), s.before.begin(), s.before.end());
        keys.insert(keys.end(), static_cast<std::size_t>(s.repeats), s.key);
    }
    return keys;
}

void report(const char* list, const User& u, const char* what, const Cost& c) {
    const double k = std::max(c.keys, 1);
    std::printf("| %-8s | %-6s | %5d | %-22s | %8.2f | %6.2f |", list, u.name, u.loans, what,
                c.nanos / 1000.0 / k, static_cast<double>(c.records) / k);
    if (g_env)
        std::printf(" %5.2f | %6.2f | %4.2f | %4.2f |", c.os.lock_takes / k, c.os.reads / k,
                    c.os.writes / k, c.os.syncs / k);
    std::printf("\n");
}

// Opening the list and leaving it at once (for a user without loans the
// form opens at once and is left with Ctrl+Esc).
void measure_opening(const char* list_name, const browse::ListDef& list, const User& u) {
    constexpr int kRuns = 2000;
    Cost cost;
    for (int i = 0; i < kRuns; ++i) {
        ScriptTerminal terminal({}, 0);
        screen::Session session(terminal);
        const std::uint64_t before = browse::records_read();
        const files::OsCounts os_before = os_counts();
        const auto start = Clock::now();
        browse::run(list);
        cost.add(std::chrono::duration<double, std::nano>(Clock::now() - start).count(),
                 browse::records_read() - before, os_counts() - os_before);
    }
    report(list_name, u, "open (and leave)", cost);
}

void measure_keys(const char* list_name, const browse::ListDef& list, const User& u) {
    using namespace key;
    const int walk = std::max(u.loans - 5, 1);  // one-row steps across the user's loans
    const int pages = std::max(u.loans / 5, 1);
    const std::vector<Scenario> scenarios = {
        {"Down on the bottom row", DOWN, {CTRL_PGUP, END}, walk},
        {"Up on the top row", UP, {CTRL_PGDN, HOME}, walk},
        {"PgDn", PGDN, {CTRL_PGUP}, pages},
        {"PgUp", PGUP, {CTRL_PGDN}, pages},
        {"Ctrl+PgDn", CTRL_PGDN, {CTRL_PGUP}, 1},
        {"Ctrl+PgUp", CTRL_PGUP, {CTRL_PGDN}, 1},
    };
    for (const Scenario& s : scenarios) {
        const int rounds = std::max(20'000 / (s.repeats + static_cast<int>(s.before.size())), 1);
        ScriptTerminal terminal(script_of(s, rounds), s.key);
        screen::Session session(terminal);
        browse::run(list);
        report(list_name, u, s.what, terminal.cost());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    const int members = quick ? 1'000 : 10'000;
    const int loans = quick ? 100'000 : 1'000'000;
    const char* cache = std::getenv("LOANDEX_BENCH_CACHE");
    const fs::path dir = fs::absolute(cache ? fs::path(cache) : fs::path("build/bench-cache")) /
                         ("loans-" + std::to_string(loans));
    if (!fs::exists(dir / "LX_DATA.K02")) {
        std::fprintf(stderr, "making %d loans among %d members in %s...\n", loans, members,
                     dir.c_str());
        make_files(dir, members, loans);
    }
    fs::current_path(dir);
    files::SHARE(LX_CUST);
    files::SHARE(LX_DATA);
    if (!files::ERROR_TEXT().empty()) {
        std::fprintf(stderr, "cannot open the files: %s\n",
                     std::string(files::ERROR_TEXT()).c_str());
        return 1;
    }

    auto table = [&](const char* heading) {
        std::printf("\n%s, %d loans among %d members%s\n\n", heading, loans, members,
                    quick ? " (quick)" : "");
        std::printf(
            "| list     | user   | loans | key                    | µs/key   | reads  |%s\n",
            g_env ? " locks | os reads | writes | syncs |" : "");
        std::printf(
            "|----------|--------|-------|------------------------|----------|--------|%s\n",
            g_env ? "-------|----------|--------|-------|" : "");
        for (const User& u : kUsers) {
            data::put_text(MY_NAME, u.name);
            for (auto [name, list] : {std::pair{"lent", &browse::lent_list()},
                                      std::pair{"borrowed", &browse::borrowed_list()}}) {
                measure_opening(name, *list, u);
                if (u.loans > 0) measure_keys(name, *list, u);
            }
        }
    };
    table("Mapping on (one machine)");

    // As on a network file system: no mapping, so every operation takes the
    // lock unless a read scope shares one; the os calls each key makes.
    files::CLOSE(LX_CUST);
    files::CLOSE(LX_DATA);
    files::FaultEnv env;
    env.set_mapping(false);
    files::set_env(&env);
    g_env = &env;
    files::SHARE(LX_CUST);
    files::SHARE(LX_DATA);
    table("Mapping off (a network file system)");
    files::CLOSE(LX_CUST);
    files::CLOSE(LX_DATA);
    files::set_env(nullptr);
    g_env = nullptr;
    return 0;
}
