// A hostile station writes random bytes into the pages of a shared file (the
// data file or a key file, anywhere past the plain prefix) while another
// station works on the set. The worker never takes the damage for data:
// every record it reads is whole (its checksum holds), it never crashes, and
// it stops with the fatal report naming the damaged file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>

#include "runtime/files/fault_env.hpp"
#include "runtime/files/files.hpp"
#include "station.hpp"
#include "test_set.hpp"

namespace stations {
namespace {

constexpr int kRecords = 400;
constexpr std::size_t kPlainPrefix = 128;  // of page 0: its damage is "not a data file"
constexpr auto kBound = std::chrono::seconds(20);

std::string id_of(int i) {
    return "H" + std::to_string(100000 + i);
}

void make_set() {
    OpenSet set;
    files::set_sync_commits(false);
    files::CREATE(set.file);
    ASSERT_EQ(files::ERROR_CODE(), 0);
    for (int i = 0; i < kRecords; ++i) {
        encode(Rec{.id = id_of(i), .group = i % 11 - 5, .text = "T" + std::to_string(i)},
               set.buffer);
        files::ADD(set.file);
        ASSERT_EQ(files::ERROR_CODE(), 0);
    }
    files::CLOSE(set.file);
    files::set_sync_commits(true);
}

// The worker's loop of GET, NEXT, PUT and ADD until something stops it:
// "fatal CODE after N operations: REPORT", or "bad ..." for a record that is
// not whole or a code no operation here may give, or "ok" at the time bound.
std::string work(unsigned seed, bool mapped) {
    files::set_cache_pages(4);  // pages come from the disk again and again
    files::FaultEnv env;
    env.set_mapping(mapped);
    files::set_env(&env);
    std::mt19937 rng(seed);
    OpenSet set;
    int ops = 0;
    int added = kRecords;
    auto whole = [&](const char* what) -> std::string {
        Rec r;
        if (!set.read(r) || r.id.empty() || r.id[0] != 'H')
            return std::string("bad: ") + what + " read " + describe(r);
        return "";
    };
    try {
        files::SHARE(set.file);
        if (files::ERROR_CODE() != 0)
            return "bad: SHARE gave " + std::to_string(files::ERROR_CODE());
        const auto until = std::chrono::steady_clock::now() + kBound;
        for (; std::chrono::steady_clock::now() < until; ++ops) {
            const unsigned roll = rng() % 100;
            if (roll < 10) {
                files::SET(rng() % 2 ? set.by_id : set.by_group);
                for (files::NEXT(set.file); files::ERROR_CODE() == 0; files::NEXT(set.file))
                    if (auto bad = whole("NEXT"); !bad.empty()) return bad;
                if (files::ERROR_CODE() != 33)
                    return "bad: NEXT gave " + std::to_string(files::ERROR_CODE());
                continue;
            }
            if (roll < 90) {
                put_id(id_of(static_cast<int>(rng() % static_cast<unsigned>(added))), set.buffer);
                files::GET(set.file, set.by_id);
                if (files::ERROR_CODE() != 0)
                    return "bad: GET gave " + std::to_string(files::ERROR_CODE());
                if (auto bad = whole("GET"); !bad.empty()) return bad;
                if (roll < 60) continue;
                Rec r;
                decode(set.buffer, r);
                r.text = "P" + std::to_string(rng());
                encode(r, set.buffer);
                files::PUT(set.file);
            } else {
                encode(Rec{.id = id_of(added), .group = 0, .text = "A"}, set.buffer);
                files::ADD(set.file);
                ++added;
            }
            if (files::ERROR_CODE() != 0)
                return "bad: a write gave " + std::to_string(files::ERROR_CODE());
        }
        return "ok";
    } catch (const files::FatalError& e) {
        return "fatal " + std::to_string(e.code) + " after " + std::to_string(ops) +
               " operations: " + e.what();
    }
}

// After a while, random bytes, 1 to 16 at a time, at random places of
// `file` past its plain prefix, every few milliseconds, until killed.
[[noreturn]] void damage(const std::string& file, unsigned seed) {
    std::mt19937 rng(seed);
    int fd = open(file.c_str(), O_WRONLY);
    if (fd < 0) _exit(2);
    usleep(static_cast<useconds_t>(20'000 + rng() % 80'000));
    for (;;) {
        off_t size = lseek(fd, 0, SEEK_END);
        if (size > static_cast<off_t>(kPlainPrefix)) {
            unsigned char junk[16];
            for (auto& b : junk) b = static_cast<unsigned char>(rng());
            off_t at = static_cast<off_t>(kPlainPrefix + rng() % (size - kPlainPrefix));
            std::size_t n = std::min<std::size_t>(1 + rng() % 16, size - at);
            if (pwrite(fd, junk, n, at) < 0) _exit(2);
        }
        usleep(static_cast<useconds_t>(rng() % 5000));
    }
}

// Runs fn in a child process that ends with _exit; returns its pid.
template <class Fn>
pid_t spawn(Fn&& fn) {
    pid_t pid = fork();
    if (pid == 0) fn();
    return pid;
}

class HostileStation : public testing::TestWithParam<unsigned> {};

TEST_P(HostileStation, TheWorkerNeverReadsGarbageNorCrashesAndStopsNamingTheDamagedFile) {
    const unsigned seed = GetParam();
    const std::string target = seed % 3 == 0 ? "ST.DAT" : seed % 3 == 1 ? "ST.K01" : "ST.K02";
    const bool mapped = seed % 2 == 0;  // not mapped: every operation reads under the lock
    SCOPED_TRACE("seed " + std::to_string(seed) + ", damaging " + target);
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(make_set());

    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t worker = spawn([&] {
        close(report[0]);
        std::string result = work(seed, mapped) + "\n";
        _exit(write(report[1], result.data(), result.size()) < 0 ? 2 : 0);
    });
    close(report[1]);
    pid_t hostile = spawn([&] { damage(target, seed); });
    ASSERT_GT(worker, 0);
    ASSERT_GT(hostile, 0);

    std::string result;
    char chunk[4096];
    pollfd p{report[0], POLLIN, 0};
    const int bound_ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(kBound).count() + 10'000);
    while (poll(&p, 1, bound_ms) > 0) {
        ssize_t n = read(report[0], chunk, sizeof chunk);
        if (n <= 0) break;
        result.append(chunk, static_cast<std::size_t>(n));
    }
    close(report[0]);
    kill(hostile, SIGKILL);
    waitpid(hostile, nullptr, 0);
    kill(worker, SIGKILL);  // only a worker that hangs is still there
    int status = 0;
    waitpid(worker, &status, 0);

    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the worker ended with status " << status << " (" << result << ")";
    EXPECT_TRUE(result.starts_with("fatal " + std::to_string(files::kDamaged) + " ")) << result;
    EXPECT_NE(result.find("(" + target + ": "), std::string::npos)
        << "the report names the damaged file";
    std::printf("seed %u, %s, %s damaged: %s", seed, mapped ? "mapped" : "not mapped",
                target.c_str(), result.c_str());
}

INSTANTIATE_TEST_SUITE_P(Seeds, HostileStation, testing::Range(1u, 13u));

}  // namespace
}  // namespace stations
