// The time from exec to the main menu on the screen, with a member file of
// 100,000 members and a loan file of 1,000,000 loans (made once, through the
// data-file services, into a cache directory; LOANDEX_BENCH_CACHE overrides
// its place). Goal: under 100 ms.
//
//   build/bench/app/app_bench

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "data/lx_cust.hpp"
#include "data/lx_data.hpp"
#include "runtime/files/files.hpp"
#include "runtime/files/page_format.hpp"
#include "tests/e2e/pty_harness.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kMembers = 100'000;
constexpr int kLoans = 1'000'000;

void must_succeed(const char* what) {
    if (files::ERROR_CODE() == 0) return;
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(files::ERROR_TEXT().size()),
                 files::ERROR_TEXT().data());
    std::exit(1);
}

void member_name(int n, char (&name)[10]) {
    std::memset(name, ' ', sizeof name);
    char digits[16];
    std::snprintf(digits, sizeof digits, "M%06d", n);
    std::memcpy(name, digits, std::strlen(digits));
}

// The data files of the benchmark, made unless a finished set is there.
fs::path club_files() {
    const char* setting = std::getenv("LOANDEX_BENCH_CACHE");
    fs::path dir = setting && *setting ? setting : LOANDEX_BENCH_CACHE;
    // made again when the data files' format changes
    const fs::path done = dir / ("complete-format-" + std::to_string(files::kFormatVersion));
    if (fs::exists(done)) return dir;

    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    std::fprintf(stderr, "making %d members and %d loans in %s ...\n", kMembers, kLoans,
                 dir.c_str());

    // Made once for measuring: durability of each addition does not matter.
    files::set_sync_commits(false);
    files::CREATE(LX_CUST);
    must_succeed("CREATE LX_CUST");
    for (int i = 0; i < kMembers; ++i) {
        CST::clear();
        member_name(i, CST::USRNAM);
        CST::PHONE.set(1'000'000 + i);
        files::ADD(LX_CUST);
        must_succeed("ADD LX_CUST");
    }
    files::CLOSE(LX_CUST);

    std::mt19937 random(1);
    std::uniform_int_distribution<int> member(0, kMembers - 1);
    std::uniform_int_distribution<int> day(62755, 82539);
    files::CREATE(LX_DATA);
    must_succeed("CREATE LX_DATA");
    for (int i = 0; i < kLoans; ++i) {
        DAT::clear();
        std::memcpy(DAT::SUBJ, "THING", 5);
        member_name(member(random), DAT::OWNER);
        member_name(member(random), DAT::USER);
        DAT::BEGTIME.set(day(random));
        DAT::ENDTIME.set(DAT::BEGTIME.get() + 30);
        files::ADD(LX_DATA);
        must_succeed("ADD LX_DATA");
    }
    files::CLOSE(LX_DATA);
    files::set_sync_commits(true);

    fs::current_path(previous);
    std::ofstream(done) << kMembers << " members, " << kLoans << " loans\n";
    return dir;
}

void BM_StartupToMainMenu(benchmark::State& state) {
    e2e::Options options;
    options.cwd = club_files().string();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        e2e::PtyProgram program(e2e::loandex_binary(), options);
        if (!program.wait_for_text("Меня зовут")) {
            state.SkipWithError("the main menu did not show");
            break;
        }
        const auto shown = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
        program.send_key("F10");
        if (program.wait_exit() != 0) {
            state.SkipWithError("the program did not end with 0");
            break;
        }
    }
}
BENCHMARK(BM_StartupToMainMenu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
