// kill_writers [--unmapped] [KILLS [SEED]]: a writer process doing random
// ADD, PUT and DELETE on a set, killed with SIGKILL at a random instant,
// KILLS times (default 1000); --unmapped: the writer's files are not mapped,
// as on a network file system. The writer tells each write before it starts and once it
// is acknowledged ("B ..." / "A ..." through a pipe). After each kill the set
// is checked as found, then opened as the next station would (rolling back
// what the killed one left), checked through both keys and the engine's
// integrity check, and compared with every acknowledged write. Exit code 0
// when no set was unsound and no acknowledged write was lost.
//
// kill_writers [--unmapped] --vanish DIR RECORD: a set made in DIR and one
// writer on it, not killed: once it has had writes acknowledged this prints
// "writing", and then waits for the writer to stop by itself when the file
// system under DIR goes away (scripts/share-stations unmounts it). Exit code 0
// when the writer ended with a fatal report naming a file of the set; what it
// had acknowledged, and the write in flight, go to RECORD.
// kill_writers --vanish-check DIR RECORD: the set in DIR opened again and
// checked; exit code 0 when it is sound and holds every write RECORD says was
// acknowledged (the write in flight done or not).

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The writer: forked, it works on the set until it is killed or stops.
class Writer {
public:
    // A fatal report ends the writer as it ends the program: told ("F
    // <report>"), with exit code 1.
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
            auto tell = [&](const std::string& line) {
                for (std::size_t at = 0; at < line.size();) {
                    ssize_t n = write(fds[1], line.data() + at, line.size() - at);
                    if (n <= 0) _exit(3);
                    at += static_cast<std::size_t>(n);
                }
            };
            try {
                stations::crash(set, command, tell);
            } catch (const files::FatalError& e) {
                tell("F " + std::string(e.what()) + "\n");
                _exit(1);
            }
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

    // Reaps the writer once it has ended by itself: its wait status.
    int reap() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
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

namespace {

int kill_writers(bool unmapped, int kills, unsigned seed) {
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

// "recno id group text" for each record, as the stations' stress files hold them.
void write_records(std::ostream& out, const Model& model) {
    for (const auto& [id, r] : model)
        out << r.recno << ' ' << id << ' ' << r.group << ' ' << r.text << '\n';
}

int vanish(bool unmapped, const std::filesystem::path& dir, const std::string& record) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::filesystem::current_path(dir, ec);
    if (ec) {
        std::printf("cannot work in %s: %s\n", dir.c_str(), ec.message().c_str());
        return 2;
    }
    {
        stations::OpenSet set;
        files::CREATE(set.file);
        if (files::ERROR_CODE() != 0) {
            std::printf("CREATE in %s gave %d %s\n", dir.c_str(), files::ERROR_CODE(),
                        std::string(files::ERROR_TEXT()).c_str());
            return 2;
        }
        files::CLOSE(set.file);
    }
    Model model;
    Follower follower{model, std::nullopt, 0, 0, ""};
    std::string report;
    int status = 0;
    {
        Writer writer(std::random_device{}(), unmapped);
        std::filesystem::current_path("/");  // nothing of this process stays on the share
        const int warm = 50;
        bool told = false;
        // Bound: a writer whose share went away must stop well within it.
        const auto bound = Clock::now() + std::chrono::seconds(120);
        while (auto l = writer.line(bound)) {
            if (l->starts_with("F ")) {
                report = l->substr(2);
                continue;
            }
            follower.take(*l);
            if (!follower.fault.empty()) break;
            if (!told && follower.acknowledged >= warm) {
                std::printf("writing\n");
                std::fflush(stdout);
                told = true;
            }
        }
        if (Clock::now() >= bound) {
            std::printf("the writer did not stop within 120 s of its start\n");
            return 1;
        }
        if (!follower.fault.empty()) {
            std::printf("the writer: %s\n", follower.fault.c_str());
            writer.kill();
            return 1;
        }
        status = writer.reap();
    }
    std::ofstream out(record);
    write_records(out, model);
    if (follower.in_flight)
        out << "~ " << follower.in_flight->first << ' ' << follower.in_flight->second.recno << ' '
            << follower.in_flight->second.id << ' ' << follower.in_flight->second.group << ' '
            << follower.in_flight->second.text << '\n';
    out.close();
    const bool exited = WIFEXITED(status);
    const int code = exited ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("the writer stopped (%s %d) after %d acknowledged writes, %s; its report: %s\n",
                exited ? "exit code" : "signal", exited ? code : WTERMSIG(status),
                follower.acknowledged,
                follower.in_flight ? "one write in flight" : "no write in flight",
                report.empty() ? "none" : report.c_str());
    const bool names_a_file = report.find(stations::kDataFile) != std::string::npos ||
                              report.find("ST.K0") != std::string::npos ||
                              report.find("ST.JNL") != std::string::npos;
    if (!out) std::printf("cannot write %s\n", record.c_str());
    return exited && code == 1 && names_a_file && out ? 0 : 1;
}

int vanish_check(const std::filesystem::path& dir, const std::string& record) {
    Model model;
    std::optional<std::pair<std::string, Rec>> in_flight;
    {
        std::ifstream in(record);
        if (!in) {
            std::printf("cannot read %s\n", record.c_str());
            return 2;
        }
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            Rec r;
            if (line.starts_with("~ ")) {
                std::string tilde, what;
                fields >> tilde >> what >> r.recno >> r.id >> r.group >> r.text;
                in_flight.emplace(what, r);
            } else if (fields >> r.recno >> r.id >> r.group >> r.text) {
                model[r.id] = r;
            }
        }
    }
    std::error_code ec;
    std::filesystem::current_path(dir, ec);
    if (ec) {
        std::printf("cannot work in %s: %s\n", dir.c_str(), ec.message().c_str());
        return 2;
    }
    stations::OpenSet set;
    files::SHARE(set.file);
    Model found;
    std::string fault = files::ERROR_CODE() != 0
                            ? "SHARE gave " + std::to_string(files::ERROR_CODE()) + " " +
                                  std::string(files::ERROR_TEXT())
                            : stations::check_set(set, &found);
    files::CLOSE(set.file);
    if (!fault.empty()) {
        std::printf("the set is unsound: %s\n", fault.c_str());
        return 1;
    }
    const char* flight = "no write was in flight";
    if (found != model) {
        if (!in_flight) {
            std::printf("the set lacks or changed %d of %zu acknowledged records\n",
                        lost(model, found), model.size());
            return 1;
        }
        auto write = *in_flight;
        if (write.first == "add" && found.count(write.second.id))
            write.second.recno = found[write.second.id].recno;
        Follower::apply(model, write);
        if (found != model) {
            std::printf("the set is neither as before nor as after the write in flight\n");
            return 1;
        }
        flight = "the write in flight is there";
    } else if (in_flight) {
        flight = "the write in flight is not there";
    }
    std::printf("the set is sound and holds every acknowledged write: %zu records, %s\n",
                found.size(), flight);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool unmapped = argc > 1 && std::string(argv[1]) == "--unmapped";
    if (unmapped) --argc, ++argv;
    if (argc > 1 &&
        (std::string(argv[1]) == "--vanish" || std::string(argv[1]) == "--vanish-check")) {
        if (argc != 4) {
            std::fprintf(stderr,
                         "usage: kill_writers [--unmapped] --vanish|--vanish-check DIR RECORD\n");
            return 2;
        }
        return std::string(argv[1]) == "--vanish" ? vanish(unmapped, argv[2], argv[3])
                                                  : vanish_check(argv[2], argv[3]);
    }
    const int kills = argc > 1 ? std::atoi(argv[1]) : 1000;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10))
                                   : std::random_device{}();
    return kill_writers(unmapped, kills, seed);
}
