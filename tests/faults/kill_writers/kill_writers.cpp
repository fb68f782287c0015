// kill_writers [--unmapped] [KILLS [SEED]]: a writer process doing random
// ADD, PUT and DELETE on a set, killed with SIGKILL at a random instant,
// KILLS times (default 1000); --unmapped: the writer's files are not mapped,
// as on a network file system. The writer tells each write before it starts and once it
// is acknowledged ("B ..." / "A ..." through a pipe). After each kill the set
// is checked as found, then opened as the next station would (rolling back
// what the killed one left), checked through both keys and the engine's
// integrity check, and compared with every acknowledged write. Exit code 0
// when no set was unsound and no acknowledged write was lost.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "runtime/files/fault_env.hpp"
#include "runtime/files/integrity.hpp"
#include "tests/runtime/files_stations/test_set.hpp"
#include "tests/runtime/files_stations/workloads.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

using stations::Rec;
using Model = std::map<std::string, Rec>;
using Clock = std::chrono::steady_clock;

// The writer: forked, it works on the set until it is killed.
class Writer {
public:
    Writer(unsigned seed, bool unmapped) {
        int fds[2];
        if (pipe(fds) != 0) std::exit(2);
        pid_ = fork();
        if (pid_ < 0) std::exit(2);
        if (pid_ == 0) {
            close(fds[0]);
            files::FaultEnv env;
            env.set_mapping(!unmapped);
            files::set_env(&env);
            stations::OpenSet set;  // the parent's set is closed: a station of its own
            std::istringstream command(std::to_string(seed) + " K");
            stations::crash(set, command, [&](const std::string& line) {
                for (std::size_t at = 0; at < line.size();) {
                    ssize_t n = write(fds[1], line.data() + at, line.size() - at);
                    if (n <= 0) _exit(3);
                    at += static_cast<std::size_t>(n);
                }
            });
            _exit(4);  // the writer found a fault and said so
        }
        close(fds[1]);
        from_ = fds[0];
    }
    ~Writer() {
        kill();
        close(from_);
    }

    // The next line, waiting at most until `deadline`.
    std::optional<std::string> line(Clock::time_point deadline) {
        for (;;) {
            if (auto nl = buffered_.find('\n'); nl != std::string::npos) {
                std::string l = buffered_.substr(0, nl);
                buffered_.erase(0, nl + 1);
                return l;
            }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{from_, POLLIN, 0};
            if (left.count() < 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
            char chunk[4096];
            ssize_t n = read(from_, chunk, sizeof chunk);
            if (n <= 0) return {};
            buffered_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int from_ = -1;
    std::string buffered_;
};

// The writer's lines applied to a model of the set: acknowledged writes in
// it, the one begun and not acknowledged kept apart.
struct Follower {
    Model& model;
    std::optional<std::pair<std::string, Rec>> in_flight;  // what, record
    int begun = 0, acknowledged = 0;
    std::string fault;

    void take(const std::string& line) {
        std::istringstream in(line);
        std::string tag, what;
        in >> tag;
        if (tag == "B") {
            Rec r;
            in >> what >> r.id >> r.group >> r.text;
            if (what != "add") r.recno = model.at(r.id).recno;
            in_flight.emplace(what, r);
            ++begun;
        } else if (tag == "A") {
            int code = -1, pointer = 0;
            in >> code >> pointer;
            if (code != 0 || !in_flight) {
                fault = "a write not done: " + line;
                return;
            }
            if (in_flight->first == "add") in_flight->second.recno = pointer;
            apply(model, *in_flight);
            in_flight.reset();
            ++acknowledged;
        } else if (!line.empty()) {
            fault = "the writer: " + line;
        }
    }

    static void apply(Model& to, const std::pair<std::string, Rec>& write) {
        if (write.first == "del")
            to.erase(write.second.id);
        else
            to[write.second.id] = write.second;
    }
};

// Acknowledged records the set lacks or holds otherwise.
int lost(const Model& acknowledged, const Model& found) {
    int n = 0;
    for (const auto& [id, r] : acknowledged) {
        auto it = found.find(id);
        n += it == found.end() || !(it->second == r);
    }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const bool unmapped = argc > 1 && std::string(argv[1]) == "--unmapped";
    if (unmapped) --argc, ++argv;
    const int kills = argc > 1 ? std::atoi(argv[1]) : 1000;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10))
                                   : std::random_device{}();
    std::mt19937 rng(seed);
    test_support::ScratchDir dir("kill-writers", test_support::ScratchDir::Enter::kYes);
    stations::OpenSet set;
    files::CREATE(set.file);
    if (files::ERROR_CODE() != 0) return 2;
    files::CLOSE(set.file);

    // How long a write takes, from a writer left alone for a while: kills are
    // spread over about two of them after the write chosen begins.
    long write_us = 1000;
    {
        Writer calibration(seed, unmapped);
        const auto start = Clock::now();
        int writes = 0;
        while (Clock::now() - start < std::chrono::milliseconds(300))
            if (auto l = calibration.line(start + std::chrono::milliseconds(300));
                l && l->starts_with("A"))
                ++writes;
        write_us = std::max(50L, 300'000L / std::max(1, writes));
    }
    // the calibration's writes are the set's now
    Model model;
    files::SHARE(set.file);
    if (std::string fault = stations::check_set(set, &model); !fault.empty()) {
        std::printf("after the calibration: %s\n", fault.c_str());
        return 1;
    }
    files::CLOSE(set.file);

    int in_write = 0, found_done = 0, left_to_roll_back = 0, unsound = 0, lost_writes = 0;
    int acknowledged = 0;
    bool writer_fault = false;
    int kill = 0;
    for (; kill < kills; ++kill) {
        Follower follower{model, std::nullopt, 0, 0, ""};
        {
            Writer writer(seed + static_cast<unsigned>(kill) + 1, unmapped);
            const int begun = static_cast<int>(rng() % 4);
            const auto bound = Clock::now() + std::chrono::seconds(30);
            while (follower.begun < begun && follower.fault.empty()) {
                auto l = writer.line(bound);
                if (!l) {
                    std::printf("kill %d: the writer stopped writing\n", kill);
                    return 1;
                }
                follower.take(*l);
            }
            const auto until = Clock::now() + std::chrono::microseconds(rng() % (2 * write_us));
            while (Clock::now() < until) {
            }
            writer.kill();
            while (auto l = writer.line(Clock::now())) follower.take(*l);
        }
        if (!follower.fault.empty()) {
            std::printf("kill %d: %s\n", kill, follower.fault.c_str());
            writer_fault = true;
            break;
        }
        acknowledged += follower.acknowledged;
        in_write += follower.in_flight.has_value();

        // As the kill left it: sound, or a commit the next station rolls back.
        left_to_roll_back += !files::check_integrity(set.file.decl()).empty();
        files::SHARE(set.file);
        Model found;
        std::string fault = files::ERROR_CODE() != 0
                                ? "SHARE gave " + std::to_string(files::ERROR_CODE())
                                : stations::check_set(set, &found);
        files::CLOSE(set.file);
        if (!fault.empty()) {
            ++unsound;
            std::printf("kill %d: unsound: %s\n", kill, fault.c_str());
            continue;  // the next writer finds the same and says so
        }
        if (found == model) continue;
        if (follower.in_flight) {
            Model after = model;
            auto write = *follower.in_flight;
            if (write.first == "add" && found.count(write.second.id))
                write.second.recno = found[write.second.id].recno;
            Follower::apply(after, write);
            if (found == after) {
                model = after;
                ++found_done;
                continue;
            }
        }
        ++unsound;
        lost_writes += lost(model, found);
        std::printf("kill %d: the set is neither as before nor as after the write in flight\n",
                    kill);
        model = found;
    }
    std::printf(
        "kills: %d (seed %u, %s, about %ld us a write); acknowledged writes: %d; "
        "kills inside a write: %d, of which found done: %d; "
        "kills that left a commit to roll back: %d; "
        "unsound sets: %d; acknowledged writes lost: %d\n",
        kill, seed, unmapped ? "not mapped" : "mapped", write_us, acknowledged, in_write,
        found_done, left_to_roll_back, unsound, lost_writes);
    return unsound == 0 && lost_writes == 0 && !writer_fault ? 0 : 1;
}
