// files_vs_sqlite: our data-file engine against SQLite 3 and, where the
// build has it, LMDB on the same loan workload, printed as a table of ratios
// (our time ÷ the peer's).
//
//   files_vs_sqlite [--quick | --n LOANS] [DIR]
//
// DIR (default: a fresh directory under /tmp, removed after) holds the sets.
// The full run has 1,000,000 loans in its large set; --quick (or
// LOANDEX_BENCH_QUICK=1) 100,000, --n any number; the other sizes follow.
// The binary also runs itself as the worker, writer and memory processes
// (--worker, --writer, --memory).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine.hpp"
#include "runtime/files/cipher.hpp"
#include "runtime/files/pager.hpp"
#include "runtime/files/record_file.hpp"

namespace bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Counts for the rows: add, add_synced, reads, ranges, puts and worker_ops are operations, big is
// the number of loans in the large set, and kills is how many recoveries to time. ranges and puts
// must not exceed reads, because read_rows takes their records from the front of its list of reads
// picks.
struct Sizes {
    std::uint64_t add, add_synced, big, reads, ranges, puts, worker_ops, kills;
};
// Everything scales with the large set: the full run has 1,000,000 loans.
Sizes sizes_for(std::uint64_t big) {
    // A set of 100,000 gives 10,000 adds, 200 synced adds, 20,000 reads, 2,000 each of ranges,
    // puts and operations per worker, and 5 kills. The floor of 50 synced adds takes over below
    // 25,000 loans.
    return {big / 10, std::max<std::uint64_t>(50, big / 500),
            big,      big / 5,
            big / 50, big / 50,
            big / 50, big >= 1'000'000 ? 20u : 5u};
}

// The engines by their names on the command line of the helper processes.
std::unique_ptr<Engine> engine_named(const std::string& name) {
    if (name == "ours") return make_ours(true);
    if (name == "plain") return make_ours(false);
    if (name.rfind("sqlite-", 0) == 0) return make_sqlite(name.substr(7));
#ifdef LOANDEX_BENCH_LMDB
    if (name == "lmdb") return make_lmdb();
#endif
    throw std::runtime_error("no engine " + name);
}

// --- helper processes ----------------------------------------------------

struct Child {
    pid_t pid = -1;
    // Our ends of the pipes: to feeds the child's standard input, from reads its standard output.
    int to = -1, from = -1;
    // Bytes already read from the child but not yet handed out by line().
    std::string buffered;

    // Runs this same binary as a helper, with args from argv[1] on, and both its standard streams
    // on pipes. The pipes are close-on-exec so that helpers started later do not inherit the ends
    // of earlier ones: a stray copy of a write end would hide the end of that stream from its
    // reader.
    static Child start(const std::vector<std::string>& args) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        std::vector<std::string> all = {"files_vs_sqlite"};
        all.insert(all.end(), args.begin(), args.end());
        // The pointers lead into the strings of all, so all must be complete before this loop and
        // live until the exec. Building the array before the fork leaves the child nothing to
        // allocate.
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        Child c;
        c.pid = fork();
        if (c.pid == 0) {
            // The copies made by dup2 do not carry the close-on-exec flag, so descriptors 0 and 1
            // survive the exec while the original ends close.
            dup2(in[0], 0);
            dup2(out[1], 1);
            execv("/proc/self/exe", argv.data());
            // Reached only when the exec fails. _exit skips the exit handlers and stdio buffers
            // copied from the parent, which would otherwise print its pending output twice; the
            // parent then meets the end of the stream in line().
            _exit(127);
        }
        // The parent gives up the child's ends. If it kept out[1], its own copy would hold the
        // stream open and line() would block for good after the child died.
        close(in[0]);
        close(out[1]);
        c.to = in[1];
        c.from = out[0];
        return c;
    }
    void say(const std::string& s) {
        std::string l = s + "\n";
        if (write(to, l.data(), l.size()) < 0) throw std::runtime_error("child gone");
    }
    // Blocks until a whole line has come and returns it without its newline. One read may bring
    // more or less than a line: after "ready\ndo" it returns "ready" and keeps "do" for the next
    // call.
    std::string line() {
        for (;;) {
            if (auto nl = buffered.find('\n'); nl != std::string::npos) {
                std::string l = buffered.substr(0, nl);
                buffered.erase(0, nl + 1);
                return l;
            }
            char chunk[512];
            ssize_t n = read(from, chunk, sizeof chunk);
            if (n <= 0) throw std::runtime_error("a helper process ended early");
            buffered.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Closing the pipes first lets a child that still waits for input see its end; waitpid then
    // blocks until the child is gone and reaps it. Call it once per child, after the last line
    // wanted from it.
    void wait() {
        close(to);
        close(from);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    // SIGKILL cannot be caught, so the child closes nothing and its files stay as they stood at
    // that instant. When wait() returns the process has ended and can write no more.
    void kill_now() {
        ::kill(pid, SIGKILL);
        wait();
    }
};

std::string read_line_stdin() {
    std::string l;
    std::getline(std::cin, l);
    return l;
}

// --worker ENGINE DIR OPS SEED N OUT: 90% GET by key, 10% PUT of the due
// date, each op's latency in ns to OUT.
int worker(char** argv) {
    auto engine = engine_named(argv[2]);
    fs::current_path(argv[3]);
    std::uint64_t ops = std::stoull(argv[4]), seed = std::stoull(argv[5]), n = std::stoull(argv[6]);
    engine->open(false, Sync::Off);
    // The operations drawn before the start: making a loan's key costs more
    // than some engines' GET.
    struct Op {
        std::int32_t number, due;  // due 0: a GET of the loan
        Loan key;
    };
    std::mt19937_64 rng(seed);
    std::vector<Op> todo(ops);
    for (Op& op : todo) {
        std::uint64_t pick = rng() % n;
        bool put = rng() % 10 == 0;
        op.number = static_cast<std::int32_t>(pick + 1);
        op.due = put ? 36528 + static_cast<std::int32_t>(rng() % 36500) : 0;
        if (!put) op.key = loan(pick);
    }
    std::cout << "ready" << std::endl;
    read_line_stdin();
    std::vector<std::uint32_t> latency;
    latency.reserve(ops);
    for (const Op& op : todo) {
        auto start = Clock::now();
        if (op.due != 0) {
            engine->prepare_put(op.number);
            engine->put_due(op.due);
        } else {
            engine->get_key(op.key);
        }
        latency.push_back(static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count()));
    }
    engine->close();
    std::ofstream(argv[7], std::ios::binary)
        .write(reinterpret_cast<const char*>(latency.data()),
               static_cast<std::streamsize>(latency.size() * sizeof(std::uint32_t)));
    std::cout << "done" << std::endl;
    return 0;
}

// --writer ENGINE DIR N: rewrites due dates until killed.
int writer(char** argv) {
    auto engine = engine_named(argv[2]);
    fs::current_path(argv[3]);
    std::uint64_t n = std::stoull(argv[4]);
    engine->open(false, Sync::EveryOperation);
    std::cout << "ready" << std::endl;
    std::mt19937_64 rng(n);
    // There is no way out of this loop but an exception or the SIGKILL from kill_now(). The
    // generator's seed is fixed by N, so writers on the same set repeat the same choices and
    // differ in the instant they are stopped.
    for (;;) {
        engine->prepare_put(static_cast<std::int32_t>(rng() % n + 1));
        engine->put_due(36528 + static_cast<std::int32_t>(rng() % 36500));
    }
}

// The peak resident size of this process in KiB. getrusage's ru_maxrss
// would do, but on Linux it keeps the peak of the process that exec'd this
// one (the whole benchmark); VmHWM belongs to this program's own memory.
long peak_kib() {
    std::ifstream status("/proc/self/status");
    // The line reads like "VmHWM:   70000 kB": stol skips the blanks after the six-character label
    // and stops at the unit.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// --memory DIR N: opens the set of N loans, reads it at random, then along a
// key; prints the peak resident size in KiB after each step.
int memory(char** argv) {
    auto engine = make_ours(true);
    fs::current_path(argv[2]);
    std::uint64_t n = std::stoull(argv[3]);
    engine->open(false, Sync::Off);
    long opened = peak_kib();
    // The opening's peak is mostly the key derivation's 64 MiB, freed before
    // it returns: the peaks after it start from the present size (writing 5
    // to clear_refs resets VmHWM), so that they show the engine's own memory.
    std::ofstream("/proc/self/clear_refs") << "5";
    std::mt19937_64 rng(7);
    // The mark is reset once, before these reads, and not again before the scan, so the last
    // figure printed covers both steps and is never below the second.
    for (int i = 0; i < 20'000; ++i) engine->get_key(loan(rng() % n));
    long read = peak_kib();
    engine->scan();
    engine->close();
    std::cout << opened << " " << read << " " << peak_kib() << std::endl;
    return 0;
}

// --- the rows ----------------------------------------------------------------

struct Result {
    double value = 0;  // seconds per op, or ops/s for throughput rows
    bool measured = false;
};

struct Row {
    std::string name;
    std::string unit;  // "us/op", "ops/s", "us p99", "ms", "s"
    bool higher_is_better = false;
    // Keyed by the label in the table ("ours", "plain", "sqlite"), not by the engine's name on the
    // command line. An engine without an entry prints as n/a.
    std::map<std::string, Result> by_engine;
};

class Table {
public:
    Row& row(const std::string& name, const std::string& unit, bool higher_is_better = false) {
        for (auto& r : rows_)
            if (r.name == name) return r;
        rows_.push_back({name, unit, higher_is_better, {}});
        return rows_.back();
    }
    // Our engines' figures, then for each peer its figure and ours against
    // it: "ratio ours" for the first, "ours/lmdb" for a further one.
    void print(const std::vector<std::string>& ours, const std::vector<std::string>& peers) const {
        std::printf("%-52s", "row");
        for (const auto& e : ours) std::printf(" %14s", e.c_str());
        for (std::size_t p = 0; p < peers.size(); ++p) {
            std::printf(" %14s", peers[p].c_str());
            for (const auto& e : ours)
                std::printf(" %16s", (p == 0 ? "ratio " + e : e + "/" + peers[p]).c_str());
        }
        std::printf("\n");
        for (const auto& r : rows_) {
            std::printf("%-52s", (r.name + " (" + r.unit + ")").c_str());
            for (const auto& e : ours) std::printf(" %14s", shown(r, e).c_str());
            for (const auto& peer : peers) {
                std::printf(" %14s", shown(r, peer).c_str());
                for (const auto& e : ours) std::printf(" %16s", ratio(r, e, peer).c_str());
            }
            std::printf("\n");
        }
    }

private:
    static std::string shown(const Row& r, const std::string& e) {
        auto it = r.by_engine.find(e);
        if (it == r.by_engine.end() || !it->second.measured) return "n/a";
        char b[32];
        std::snprintf(b, sizeof b, "%.*f", it->second.value >= 100 ? 0 : 2, it->second.value);
        return b;
    }
    // e's time over the peer's (throughput rows: the peer's ops/s over e's).
    static std::string ratio(const Row& r, const std::string& e, const std::string& peer) {
        auto a = r.by_engine.find(e), b = r.by_engine.find(peer);
        if (a == r.by_engine.end() || b == r.by_engine.end() || !a->second.measured ||
            !b->second.measured || a->second.value == 0 || b->second.value == 0)
            return "n/a";
        char out[32];
        std::snprintf(out, sizeof out, "%.2f",
                      r.higher_is_better ? b->second.value / a->second.value
                                         : a->second.value / b->second.value);
        return out;
    }

    std::vector<Row> rows_;
};

void record(Table& t, const std::string& row, const std::string& unit, const std::string& engine,
            double value, bool higher_is_better = false) {
    t.row(row, unit, higher_is_better).by_engine[engine] = {value, true};
}

// Average microseconds per operation since start; ops must not be 0.
double per_op_us(Clock::time_point start, std::uint64_t ops) {
    return seconds_since(start) * 1e6 / static_cast<double>(ops);
}

// Turns a failed check into an exception, which main() prints before it ends the process with
// status 1.
void require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what);
}

// ADD rows into empty sets; returns the total time of both.
double add_rows(Table& t, const std::string& label, Engine& e, const Sizes& z,
                const fs::path& dir) {
    double total = 0;
    for (auto [sync, n, row] :
         {std::tuple{Sync::Off, z.add, "ADD " + std::to_string(z.add) + ", syncing off"},
          std::tuple{Sync::EveryOperation, z.add_synced,
                     "ADD " + std::to_string(z.add_synced) + ", syncing each"}}) {
        fs::path d = dir / (sync == Sync::Off ? "add" : "add-synced");
        fs::create_directories(d);
        fs::current_path(d);
        std::vector<Loan> loans(n);
        for (std::uint64_t i = 0; i < n; ++i) loans[i] = loan(i);
        e.open(true, sync);
        auto start = Clock::now();
        for (const Loan& l : loans) e.add(l);
        double us = per_op_us(start, n);
        e.close();
        total += us * static_cast<double>(n);
        record(t, row, "us/op", label, us);
    }
    return total;
}

void read_rows(Table& t, const std::string& label, Engine& e, const Sizes& z) {
    std::mt19937_64 rng(42);
    std::vector<std::uint64_t> picks(z.reads);
    for (auto& p : picks) p = rng() % z.big;
    // their keys made before the clocks start (a loan costs about 2.5 us to
    // make, more than a GET of a cached page)
    std::vector<Loan> keys(z.reads);
    for (std::size_t i = 0; i < picks.size(); ++i) keys[i] = loan(picks[i]);

    auto start = Clock::now();
    for (const Loan& k : keys) require(e.get_key(k), "GET by key missed");
    record(t, "GET by key, at random", "us/op", label, per_op_us(start, z.reads));

    start = Clock::now();
    for (auto p : picks)
        require(e.get_number(static_cast<std::int32_t>(p + 1)), "GET by number missed");
    record(t, "GET by record number, at random", "us/op", label, per_op_us(start, z.reads));

    for (bool forwards : {true, false}) {
        start = Clock::now();
        for (std::uint64_t i = 0; i < z.ranges; ++i)
            e.read_from(keys[i], static_cast<std::int32_t>(picks[i] + 1), 20, forwards);
        record(t, forwards ? "SET then 20 NEXT" : "SET then 20 PREVIOUS", "us/op", label,
               per_op_us(start, z.ranges));
    }

    // one scan lasts long enough for the machine's other work to show: the
    // best of three, for every engine alike
    double scan = 0;
    for (int i = 0; i < 3; ++i) {
        start = Clock::now();
        require(e.scan() == z.big, "the scan missed records");
        scan = i == 0 ? seconds_since(start) : std::min(scan, seconds_since(start));
    }
    record(t, "whole scan along a key, best of 3", "s", label, scan);

    double put_time = 0;
    for (std::uint64_t i = 0; i < z.puts; ++i) {
        e.prepare_put(static_cast<std::int32_t>(picks[i] + 1));
        auto one = Clock::now();
        e.put_due(36528 + static_cast<std::int32_t>(rng() % 36500));
        put_time += seconds_since(one);
    }
    record(t, "PUT that changes a key, syncing off", "us/op", label,
           put_time * 1e6 / static_cast<double>(z.puts));

    e.before_build();
    start = Clock::now();
    e.build();
    record(t, "BUILD both keys (SQLite: 2 CREATE INDEX)", "s", label, seconds_since(start));
    e.after_build();
}

void concurrent_rows(Table& t, const std::string& label, const std::string& engine_arg,
                     const fs::path& big_dir, const Sizes& z) {
    // Each round starts new processes on the same set, with the due dates as the round before left
    // them. Seeds 1, 2, 3 and so on make workers differ from one another but repeat for each
    // engine.
    for (int workers : {2, 4, 8}) {
        std::vector<Child> kids;
        for (int w = 0; w < workers; ++w)
            kids.push_back(Child::start({"--worker", engine_arg, big_dir.string(),
                                         std::to_string(z.worker_ops), std::to_string(w + 1),
                                         std::to_string(z.big),
                                         (big_dir / ("lat." + std::to_string(w))).string()}));
        // Nobody gets "go" before all have opened the set, so the workers overlap and their
        // start-up is not counted.
        for (auto& k : kids) require(k.line() == "ready", "a worker did not start");
        auto start = Clock::now();
        for (auto& k : kids) k.say("go");
        // Asking in order is enough: a worker that finishes early leaves its "done" in the pipe,
        // and the wall time ends with the slowest. It includes closing the set and writing the
        // latencies.
        for (auto& k : kids) require(k.line() == "done", "a worker failed");
        double wall = seconds_since(start);
        for (auto& k : kids) k.wait();
        std::vector<std::uint32_t> all;
        for (int w = 0; w < workers; ++w) {
            fs::path f = big_dir / ("lat." + std::to_string(w));
            std::vector<std::uint32_t> lat(fs::file_size(f) / sizeof(std::uint32_t));
            std::ifstream(f, std::ios::binary)
                .read(reinterpret_cast<char*>(lat.data()),
                      static_cast<std::streamsize>(lat.size() * sizeof(std::uint32_t)));
            all.insert(all.end(), lat.begin(), lat.end());
            fs::remove(f);
        }
        std::sort(all.begin(), all.end());
        // With 40,000 samples this is index 39,600 of the sorted list, divided by 1,000 to go from
        // ns to us. The index stays below the size for any list that is not empty.
        double p99 = all.empty() ? 0 : all[all.size() * 99 / 100] / 1000.0;
        std::string name = std::to_string(workers) + " processes, 90% GET 10% PUT";
        record(t, name, "ops/s", label, static_cast<double>(all.size()) / wall, true);
        record(t, name + ", p99", "us", label, p99);
    }
}

// Writers killed at random instants until z.kills of them stopped inside a
// write (a journal to roll back); a kill between two writes leaves nothing
// to recover and is not counted.
void recovery_row(Table& t, const std::string& label, const std::string& engine_arg,
                  const fs::path& big_dir, const Sizes& z) {
    // The caller must have made big_dir the current directory: the writer is told the path, but
    // journal_hot() and open() below work where this process stands.
    std::mt19937_64 rng(99);
    std::vector<double> ms;
    // The limit on tries keeps the loop finite when kills keep falling between writes: 5 kills
    // wanted allow 100 tries. Fewer recoveries than wanted are accepted, none at all is an error.
    for (std::uint64_t tries = 0; ms.size() < z.kills && tries < 20 * z.kills; ++tries) {
        Child w = Child::start({"--writer", engine_arg, big_dir.string(), std::to_string(z.big)});
        require(w.line() == "ready", "the writer did not start");
        // From 2,000 to 21,999 us after the writer reported ready. The empty loop spins instead of
        // sleeping, as a sleep may overrun its time by more than a write lasts.
        auto until = Clock::now() + std::chrono::microseconds(2000 + rng() % 20000);
        while (Clock::now() < until) {
        }
        w.kill_now();
        auto e = engine_named(engine_arg);
        // Has to be asked before open(), which rolls the journal back and so removes what is being
        // looked for.
        if (!e->journal_hot()) continue;
        auto start = Clock::now();
        e->open(false, Sync::EveryOperation);
        // The read is part of the measured time, so the figure runs until a record is actually in
        // hand.
        require(e->get_number(1), "no record 1 after recovery");
        ms.push_back(seconds_since(start) * 1e3);
        require(!e->journal_hot(), "the journal was not rolled back");
        e->close();
    }
    require(!ms.empty(), "no writer was ever stopped inside a write");
    std::sort(ms.begin(), ms.end());
    // The middle of the sorted times, the upper of the two for an even count: index 10 of 20.
    record(t, "open and read after a kill inside a write (median)", "ms", label, ms[ms.size() / 2]);
}

// What scrambling adds, the cipher alone on loan data pages as the pager uses
// it: sealing a page and opening it whole (a page written), and opening the
// unit of one record (a record read from a page not cached).
struct CipherCost {
    double page_us = 0, record_us = 0;
};

CipherCost cipher_cost() {
    files::PageKey key;
    files::random_bytes(key.data(), key.size());
    const files::Cipher cipher(key);
    // Sized from a slot header plus one loan, so that opening one unit below stands for reading
    // one record.
    const std::size_t unit =
        files::sealing_unit(files::kSlotHeader + sizeof(Loan), files::kFormatVersion);
    const std::size_t size = files::payload_size(unit), units = files::Cipher::units(size, unit);
    const std::vector<unsigned char> plain(size, 7), ad(24, 1);
    constexpr int kPages = 4'000;  // 16 MB: not all in the processor's caches
    std::vector<unsigned char> pages(kPages * files::kPageSize);
    auto page = [&](int i) { return pages.data() + std::size_t(i) * files::kPageSize; };
    CipherCost cost;
    auto start = Clock::now();
    for (int i = 0; i < kPages; ++i) {
        // Sealing and opening run on the same page inside one clock, so page_us is the cost of the
        // pair.
        cipher.seal(ad.data(), ad.size(), plain.data(), size, unit, page(i));
        require(cipher.open(cipher.keystream(page(i)), ad.data(), ad.size(), page(i), size, unit, 0,
                            units),
                "a sealed page did not open");
    }
    cost.page_us = per_op_us(start, kPages);
    // Seals the pages again, off the clock, so that the next pass starts from sealed pages and
    // measures opening alone.
    for (int i = 0; i < kPages; ++i)
        cipher.seal(ad.data(), ad.size(), plain.data(), size, unit, page(i));
    start = Clock::now();
    for (int i = 0; i < kPages; ++i) {
        // Steps through different units from page to page: with 10 units in a page it would take
        // 0, 7, 4, 1 and so on.
        const std::size_t u = std::size_t(i) * 7 % units;
        require(cipher.open(cipher.keystream(page(i)), ad.data(), ad.size(), page(i), size, unit, u,
                            u + 1),
                "a sealed record did not open");
    }
    cost.record_us = per_op_us(start, kPages);
    return cost;
}

// "opened / after random GETs / after a scan" peaks in KiB.
std::string memory_kib(const fs::path& dir, std::uint64_t n) {
    // A process of its own is needed, because the peak of this one would include everything the
    // benchmark has done so far.
    Child m = Child::start({"--memory", dir.string(), std::to_string(n)});
    std::istringstream in(m.line());
    m.wait();
    long opened = 0, read = 0, scanned = 0;
    in >> opened >> read >> scanned;
    return std::to_string(opened) + " / " + std::to_string(read) + " / " + std::to_string(scanned);
}

int run(int argc, char** argv) {
    bool quick = std::getenv("LOANDEX_BENCH_QUICK") &&
                 std::string(std::getenv("LOANDEX_BENCH_QUICK")) == "1";
    std::optional<fs::path> given;
    std::uint64_t loans = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--quick")
            quick = true;
        else if (a == "--n" && i + 1 < argc)
            loans = std::stoull(argv[++i]);
        else
            given = fs::absolute(a);
    }
    if (loans == 0) loans = quick ? 100'000 : 1'000'000;
    quick = loans < 1'000'000;
    const Sizes z = sizes_for(loans);
    fs::path root;
    if (given) {
        root = *given;
        fs::create_directories(root);
    } else {
        std::string templ = "/tmp/files_vs_sqlite.XXXXXX";
        require(mkdtemp(templ.data()) != nullptr, "mkdtemp");
        root = templ;
    }

    Table t;
    const std::vector<std::string> ours = {"ours", "plain"};

    // SQLite's journal: whichever of DELETE and PERSIST adds faster.
    std::string journal;
    double best = 0;
    for (std::string mode : {"DELETE", "PERSIST"}) {
        Table scratch;
        auto e = make_sqlite(mode);
        double total = add_rows(scratch, "sqlite", *e, z, root / ("sqlite-" + mode));
        if (journal.empty() || total < best) {
            journal = mode;
            best = total;
            t = scratch;
        }
    }
    const std::string peer = "sqlite-" + journal;  // its rows are labelled "sqlite"

    std::vector<std::string> peers = {"sqlite"};
    if (kHaveLmdb) peers.push_back("lmdb");
    for (const auto& label : ours) {
        auto e = engine_named(label);
        add_rows(t, label, *e, z, root / label);
    }
    if (kHaveLmdb) add_rows(t, "lmdb", *engine_named("lmdb"), z, root / "lmdb");
    std::string add_dir_kib = memory_kib(root / "ours" / "add", z.add);

    std::vector<std::pair<std::string, std::string>> engines;  // (table label, engine arg)
    for (const auto& label : ours) engines.push_back({label, label});
    engines.push_back({"sqlite", peer});
    if (kHaveLmdb) engines.push_back({"lmdb", "lmdb"});
    ListStepCost alone, scoped;  // ours, on the large set before any writer stops in it
    for (const auto& [label, arg] : engines) {
        fs::path big = root / arg / "big";
        fs::create_directories(big);
        fs::current_path(big);
        auto e = engine_named(arg);
        e->open(true, Sync::Off);
        e->load(0, z.big);
        read_rows(t, label, *e, z);
        e->close();
        if (arg == "ours") {
            alone = ours_list_step(z.big, false);
            scoped = ours_list_step(z.big, true);
        }
        concurrent_rows(t, label, arg, big, z);
        if (e->recovers()) recovery_row(t, label, arg, big, z);
    }
    std::string big_kib = memory_kib(root / "ours" / "big", z.big);

    std::printf(
        "files_vs_sqlite (%s run): %llu loans in the large set; SQLite %s, journal %s, "
        "4 KiB pages, cache %d pages each\n",
        quick ? "quick" : "full", static_cast<unsigned long long>(z.big), sqlite3_libversion(),
        journal.c_str(), kCachePages);
#ifdef LOANDEX_BENCH_LMDB
    std::printf(
        "%s, one write transaction per ADD and PUT (syncing off: MDB_NOSYNC|MDB_NOMETASYNC), "
        "reads through its mapping\n",
        lmdb_version().c_str());
#endif
    std::printf(
        "ratio: our time / SQLite's (throughput rows: SQLite's ops/s / ours); "
        "below 1.00 we are faster%s\n\n",
        kHaveLmdb ? "; ours/lmdb and plain/lmdb: the same against LMDB" : "");
    t.print(ours, peers);
    std::printf(
        "\npeak memory of ours (VmHWM KiB, opened with the key derivation / then after 20,000 GET "
        "/ after a scan): "
        "%s at %llu loans, %s at %llu loans\n",
        add_dir_kib.c_str(), static_cast<unsigned long long>(z.add), big_kib.c_str(),
        static_cast<unsigned long long>(z.big));
    const CipherCost cipher = cipher_cost();
    std::printf(
        "ours: scrambled pages; plain: the same engine with scrambling off. The cipher alone: "
        "%.2f us to seal and open a data page whole, %.2f us to open one record\n",
        cipher.page_us, cipher.record_us);
    std::printf(
        "one key of a 5-row list with mapping off (as on a network file system), SET then EOF "
        "and NEXT a row, per key: %.1f us, %.1f lock calls, %.1f reads; in a ReadScope: %.1f us, "
        "%.1f lock calls, %.1f reads\n",
        alone.us, alone.lock_calls, alone.reads, scoped.us, scoped.lock_calls, scoped.reads);
    fs::current_path("/");
    if (!given) fs::remove_all(root);
    return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    try {
        // The helper modes are told apart before run(), which would take an unknown word as the
        // directory. Their arguments are read by position, in the order in which Child::start is
        // given them.
        if (argc > 1 && std::string(argv[1]) == "--worker") return bench::worker(argv);
        if (argc > 1 && std::string(argv[1]) == "--writer") return bench::writer(argv);
        if (argc > 1 && std::string(argv[1]) == "--memory") return bench::memory(argv);
        return bench::run(argc, argv);
    } catch (const std::exception& e) {
        // A helper that fails says so on the standard error it shares with its parent, and its
        // exit closes its pipe, so the parent's line() throws and the whole run stops as well.
        std::fprintf(stderr, "files_vs_sqlite: %s\n", e.what());
        return 1;
    }
}
