// What one key costs the member list on a file of 100,000 members: the time
// from taking the key to asking for the next one, and the records the list
// read for it.
//
//   build/bench/browse/browse_bench [--benchmark_filter=...]
//
// The members are made once per run in a fresh directory under $TMPDIR.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "browse/engine.hpp"
#include "browse/friends_list.hpp"
#include "data/lx_cust.hpp"
#include "runtime/files/files.hpp"
#include "runtime/screen/screen.hpp"
#include "runtime/term/keys.hpp"
#include "runtime/term/terminal.hpp"

namespace {

constexpr int kMembers = 100'000;

// A terminal that hands the list the benchmark's keys: every key read is one
// iteration, so an iteration's time is the handling of the key before it.
class KeyTerminal : public term::Terminal {
public:
    KeyTerminal(benchmark::State& state, std::vector<int> cycle)
        : state_(state), cycle_(std::move(cycle)) {}

    void present(const term::Frame&) override {}
    int peek_key() override { return 0; }  // never type-ahead: every locator key searches
    void beep() override {}
    int read_key() override {
        if (next_ == 0) first_reads_ = browse::records_read();
        if (!state_.KeepRunning()) {
            reads_ = browse::records_read() - first_reads_;
            return key::CTRL_ESC;
        }
        return cycle_[next_++ % cycle_.size()];
    }
    // Records read while the benchmark's keys were handled.
    std::uint64_t reads() const { return reads_; }

private:
    benchmark::State& state_;
    std::vector<int> cycle_;
    std::size_t next_ = 0;
    std::uint64_t first_reads_ = 0, reads_ = 0;
};

class MemberFile {
public:
    MemberFile() {
        std::string dir = (std::filesystem::temp_directory_path() / "browse-bench-XXXXXX").string();
        if (mkdtemp(dir.data()) == nullptr) throw std::runtime_error("mkdtemp");
        dir_ = dir;
        std::filesystem::current_path(dir_);
        files::set_sync_commits(false);  // the members are made, not measured
        files::CREATE(LX_CUST);
        files::CLOSE(LX_CUST);
        files::SHARE(LX_CUST);
        std::mt19937 random(1996);
        std::uniform_int_distribution<int> letter('A', 'Z');
        for (int added = 0; added < kMembers;) {
            CST::clear();
            for (int i = 0; i < 8; ++i) CST::USRNAM[i] = static_cast<char>(letter(random));
            CST::PHONE.set(added);
            files::ADD(LX_CUST);
            if (files::ERROR_CODE() == 0) ++added;  // 40: the name came up twice
        }
        CST::clear();
        files::set_sync_commits(true);
    }
    ~MemberFile() {
        files::CLOSE(LX_CUST);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::filesystem::path dir_;
};

void list_key(benchmark::State& state, std::vector<int> cycle) {
    static MemberFile members;
    KeyTerminal terminal(state, std::move(cycle));
    screen::Session session(terminal);
    browse::run(browse::friends_list());
    state.counters["reads_per_key"] = benchmark::Counter(static_cast<double>(terminal.reads()) /
                                                         static_cast<double>(state.iterations()));
}

}  // namespace

// The first two Downs move the bar to the bottom row; every later one scrolls.
BENCHMARK_CAPTURE(list_key, down_on_bottom_row, std::vector<int>{key::DOWN})->Iterations(20'000);
BENCHMARK_CAPTURE(list_key, pgdn, std::vector<int>{key::PGDN})->Iterations(20'000);
BENCHMARK_CAPTURE(list_key, ctrl_pgdn, std::vector<int>{key::CTRL_PGDN})->Iterations(5'000);
// A letter then Backspace: each key is one search (the locator never empties).
BENCHMARK_CAPTURE(list_key, locator_character, std::vector<int>{'M', 'Q', key::BACKSPACE})
    ->Iterations(20'000);

BENCHMARK_MAIN();
