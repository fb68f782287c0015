// The keeper's tool on 1,000,000 loans (and 10,000 members): how long check,
// backup, export and rekey take, and the longest a writing station waits
// meanwhile (rekey runs alone: it is refused while a station has a set open).
// The set is made once through the data-file services (syncing off) into a
// cache directory (LOANDEX_BENCH_CACHE overrides its place), then copied to
// a fresh directory for each run.
//
//   build/bench/admin/admin_bench [--loans N]
//
// The writer is another process adding loans one after the other, as a
// station would (its commits synced); each ADD is timed. "longest ADD" is
// the longest that overlapped the command; "alone" the longest in the same
// number of ADDs with no command running.

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "admin/club.hpp"
#include "bench/files/loans.hpp"
#include "runtime/files/files.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kMembers = 10'000;

std::int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

void must_succeed(const char* what) {
    if (files::ERROR_CODE() == 0) return;
    std::fprintf(stderr, "%s: %d %.*s\n", what, files::ERROR_CODE(),
                 static_cast<int>(files::ERROR_TEXT().size()), files::ERROR_TEXT().data());
    std::exit(1);
}

// The set of the benchmark, made unless a finished one is there.
fs::path club_files(std::uint64_t loans) {
    const char* setting = std::getenv("LOANDEX_BENCH_CACHE");
    const fs::path dir = fs::path(setting && *setting ? setting : LOANDEX_BENCH_CACHE) /
                         ("admin-" + std::to_string(loans));
    if (fs::exists(dir / "complete")) return dir;
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::fprintf(stderr, "making %d members and %llu loans in %s ...\n", kMembers,
                 static_cast<unsigned long long>(loans), dir.c_str());
    files::set_sync_commits(false);  // made once for measuring
    {
        admin::Members members(dir.string());
        admin::open(members.file, admin::Use::Create);
        for (int i = 0; i < kMembers; ++i) {
            CST::Record& r = members.record;
            data::blank(r.USRNAM);
            data::blank(r.FULLNAM);
            data::blank(r.ADDR);
            const std::string name = bench::member(i);
            std::memcpy(r.USRNAM, name.data(), std::min(name.size(), sizeof r.USRNAM));
            r.PHONE.set(100'000 + i);
            files::ADD(members.file);
            must_succeed("ADD LX_CUST");
        }
    }
    {
        admin::Loans set(dir.string());
        admin::open(set.file, admin::Use::Create);
        for (std::uint64_t i = 0; i < loans; ++i) {
            const bench::Loan l = bench::loan(i);
            static_assert(sizeof l == sizeof set.record);
            std::memcpy(static_cast<void*>(&set.record), &l, sizeof l);
            files::ADD(set.file);
            must_succeed("ADD LX_DATA");
        }
    }
    files::set_sync_commits(true);
    std::fclose(std::fopen((dir / "complete").c_str(), "w"));
    return dir;
}

// What the writer reports, in memory shared with it: each ADD's start and
// length in microseconds.
struct Timings {
    static constexpr std::size_t kMax = 1 << 20;
    std::atomic<bool> stop;
    std::atomic<std::size_t> count;
    std::int64_t start[kMax];
    std::int64_t length[kMax];
};

pid_t start_writer(const fs::path& dir, Timings& t) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid != 0) return pid;
    admin::Loans set(dir.string());
    admin::open(set.file, admin::Use::Write);
    for (std::uint64_t i = 0; !t.stop.load() && t.count.load() < Timings::kMax; ++i) {
        const bench::Loan l = bench::loan(50'000'000 + i);
        std::memcpy(static_cast<void*>(&set.record), &l, sizeof l);
        const std::int64_t begin = now_us();
        files::ADD(set.file);
        const std::int64_t end = now_us();
        if (files::ERROR_CODE() != 0) _exit(1);
        const std::size_t n = t.count.load();
        t.start[n] = begin;
        t.length[n] = end - begin;
        t.count.store(n + 1);
    }
    files::CLOSE(set.file);
    _exit(0);
}

double run_command(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(LOANDEX_ADMIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    const auto begin = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout)) _exit(125);
        execv(argv[0], argv.data());
        _exit(126);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s %s failed (%d)\n", LOANDEX_ADMIN, args.front().c_str(), status);
        std::exit(1);
    }
    return seconds;
}

struct Waits {
    double seconds;
    std::int64_t longest_us, alone_us;
    std::size_t adds;
};

// The command timed while the writer adds; the writer's longest ADD during
// it, and alone before it.
Waits beside_writer(const fs::path& dir, const std::vector<std::string>& args) {
    auto* t = static_cast<Timings*>(
        mmap(nullptr, sizeof(Timings), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (t == MAP_FAILED) std::exit(1);
    new (t) Timings{};
    pid_t writer = start_writer(dir, *t);
    while (t->count.load() < 200) usleep(1000);
    const std::size_t alone_end = t->count.load();
    const std::int64_t begin = now_us();
    const double seconds = run_command(args);
    const std::int64_t end = now_us();
    usleep(100'000);
    t->stop.store(true);
    waitpid(writer, nullptr, 0);
    Waits w{seconds, 0, 0, 0};
    for (std::size_t i = 0; i < alone_end; ++i) w.alone_us = std::max(w.alone_us, t->length[i]);
    for (std::size_t i = alone_end; i < t->count.load(); ++i) {
        if (t->start[i] + t->length[i] < begin || t->start[i] > end) continue;
        w.longest_us = std::max(w.longest_us, t->length[i]);
        ++w.adds;
    }
    munmap(t, sizeof(Timings));
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t loans = 1'000'000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--loans") == 0) loans = std::strtoull(argv[i + 1], nullptr, 10);
    const fs::path cache = club_files(loans);
    const fs::path work = fs::temp_directory_path() / ("admin-bench-" + std::to_string(getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    const fs::path dir = work / "club";
    fs::copy(cache, dir);
    fs::remove(dir / "complete");

    std::printf("%d members, %llu loans\n", kMembers, static_cast<unsigned long long>(loans));
    std::printf("%-8s %10s %18s %18s %8s\n", "command", "seconds", "longest ADD (ms)",
                "ADD alone (ms)", "ADDs");
    const Waits check = beside_writer(dir, {"check", dir.string()});
    std::printf("%-8s %10.2f %18.1f %18.1f %8zu\n", "check", check.seconds,
                static_cast<double>(check.longest_us) / 1000.0,
                static_cast<double>(check.alone_us) / 1000.0, check.adds);
    const Waits backup = beside_writer(dir, {"backup", dir.string(), (work / "copy").string()});
    std::printf("%-8s %10.2f %18.1f %18.1f %8zu\n", "backup", backup.seconds,
                static_cast<double>(backup.longest_us) / 1000.0,
                static_cast<double>(backup.alone_us) / 1000.0, backup.adds);
    const double exported =
        run_command({"export", dir.string(), "loans", "--output", (work / "loans.csv").string()});
    std::printf("%-8s %10.2f %18s %18s %8s   (%.0f MB of CSV)\n", "export", exported, "-", "-", "-",
                static_cast<double>(fs::file_size(work / "loans.csv")) / 1e6);
    setenv("LOANDEX_NEW_OWNER", "the benchmark's new passphrase", 1);
    const double rekeyed = run_command({"rekey", dir.string()});
    std::printf("%-8s %10.2f %18s %18s %8s   (%.0f MB of files)\n", "rekey", rekeyed, "-", "-", "-",
                static_cast<double>(
                    fs::file_size(dir / "LX_DATA.DAT") + fs::file_size(dir / "LX_DATA.K01") +
                    fs::file_size(dir / "LX_DATA.K02") + fs::file_size(dir / "LX_CUST.DAT") +
                    fs::file_size(dir / "LX_CUST.K01")) /
                    1e6);
    fs::remove_all(work);
    return 0;
}
