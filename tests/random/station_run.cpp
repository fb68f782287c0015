/*
 * Runs the program in one forked child per station, all in the same directory, and turns what
 * becomes of each child into a result. A child feeds its script through a watched terminal and
 * starts the program again until the keys run out or a fault appears, sending a byte per key and
 * then a report down its pipe. The parent polls the pipes, kills a station that stays silent, and
 * then judges each one by its report, its standard error and its exit status. It checks the files
 * itself only when no station failed.
 */
#include "tests/random/station_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "app/loandex.hpp"
#include "data/lx_cust.hpp"
#include "data/lx_data.hpp"
#include "runtime/files/files.hpp"
#include "runtime/term/headless.hpp"
#include "tests/random/frame_check.hpp"
#include "tests/support/club.hpp"
#include "tests/support/headless_run.hpp"

namespace random_keys {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* fault_name(Fault fault) {
    switch (fault) {
        case Fault::None:
            return "none";
        case Fault::Crash:
            return "crash";
        case Fault::Sanitizer:
            return "sanitizer report";
        case Fault::Hang:
            return "hang";
        case Fault::BadFrame:
            return "bad frame";
        case Fault::StopWindow:
            return "stop window";
        case Fault::Error:
            return "exception";
        case Fault::Integrity:
            return "integrity";
    }
    return "?";
}

// A station's own fault goes before problems in the files, and the earlier station's before the
// later's.
Fault RunResult::fault() const {
    for (const StationResult& s : stations)
        if (s.fault != Fault::None) return s.fault;
    return problems.empty() ? Fault::None : Fault::Integrity;
}

std::string RunResult::detail() const {
    std::string out;
    for (std::size_t i = 0; i < stations.size(); ++i)
        if (stations[i].fault != Fault::None)
            out += "station " + std::to_string(i + 1) + " (" + fault_name(stations[i].fault) +
                   ", after " + std::to_string(stations[i].keys_read) +
                   " keys): " + stations[i].detail + "\n";
    if (!problems.empty()) {
        out += "the files after every station ended:\n";
        for (const std::string& p : problems) out += "  " + p + "\n";
    }
    return out;
}

namespace {

// Progress, one byte per key read, then the report: a line of numbers and
// the detail text up to the end.
constexpr char kKeyRead = '.';
// The first such byte ends the progress. What follows is no longer searched, so the detail text
// may hold dots and capital letters freely.
constexpr char kReport = 'R';

// A pipe may take only part of the data at once, so the rest is sent in further rounds. An
// interrupted write is tried again; any other failure gives false.
bool write_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string lines(const std::vector<std::string>& problems) {
    std::string out;
    for (const std::string& p : problems) out += "\n  " + p;
    return out;
}

// The terminal of one station: checks every frame, tells the parent of
// every key read and times the program's work between keys. After a fault it
// gives no more keys, so the program unwinds as at the end of the script.
class Watched : public term::Headless {
public:
    Watched(std::vector<int> keys, int progress_fd)
        : Headless(std::move(keys)), progress_fd_(progress_fd) {}

    void present(const term::Frame& frame) override {
        Headless::present(frame);
        if (fault != Fault::None) return;
        // The frame's soundness is tested first, so a stop window with a bad cell counts as a bad
        // frame.
        if (auto wrong = frame_fault(frame)) {
            fail(Fault::BadFrame, *wrong + "\n" + picture(frame));
        } else if (shows_stop_window(frame)) {
            fail(Fault::StopWindow, "the stop window:\n" + picture(frame));
        }
    }

    int read_key() override {
        // A fault found in present takes effect here, when the program next asks for a key.
        if (fault != Fault::None) throw term::ScriptEnded();
        if (working_since_) {
            // The time from handing out a key to the next request is the work done on that key. It
            // is taken before the read below, so the last key of the script is measured too.
            std::chrono::duration<double, std::milli> worked = Clock::now() - *working_since_;
            if (worked.count() > slowest_key_ms) slowest_key_ms = worked.count();
        }
        int k = Headless::read_key();  // throws at the end of the script
        ++keys_read;
        // The byte goes out before the program acts on the key, so if that key kills the child,
        // the parent's count already includes it.
        write_all(progress_fd_, std::string(1, kKeyRead));
        working_since_ = Clock::now();
        return k;
    }

    // The program starts again: the time until its first key is not a key's.
    void restart() { working_since_.reset(); }

    void fail(Fault f, std::string text) {
        // The first fault stands; later ones are often only its consequences.
        if (fault != Fault::None) return;
        fault = f;
        detail = std::move(text);
    }

    Fault fault = Fault::None;
    std::string detail;
    std::size_t keys_read = 0;
    double slowest_key_ms = 0;

private:
    int progress_fd_;
    std::optional<Clock::time_point> working_since_;
};

// One station, in the child: never returns.
[[noreturn]] void station(const fs::path& dir, const fs::path& errors, std::vector<int> keys,
                          Program program, int fd) {
    // Standard error goes to a file that the parent searches once the child has ended. It is
    // opened before the change of directory, so a relative path still means the same place.
    int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) {
        ::dup2(err, STDERR_FILENO);
        ::close(err);
    }
    fs::current_path(dir);
    Watched t(std::move(keys), fd);
    int returns = 0, program_ends = 0;
    // Each round is one start of the program, and the terminal keeps its place in the script from
    // one to the next. A program that kept ending without taking a key would go round here until
    // the parent killed it for its silence.
    for (bool script_ended = false; !script_ended && t.fault == Fault::None;) {
        test_support::fresh_station();
        t.restart();
        const test_support::Outcome o = test_support::run_headless(t, program);
        switch (o.end) {
            case test_support::End::Returned:
                ++returns;
                break;
            case test_support::End::WaitingForKey:
                script_ended = true;
                break;
            case test_support::End::ProgramEnd:
                ++program_ends;
                break;
            case test_support::End::Fatal:
            case test_support::End::Other:
                t.fail(Fault::Error, "exception: " + o.message + "\n" + picture(t.frame()));
                break;
        }
        // The files are closed whichever way the program ended, so that neither the check below
        // nor the next start works with files left open by this one.
        files::CLOSE(LX_CUST);
        files::CLOSE(LX_DATA);
        if (t.fault != Fault::None) break;
        std::vector<std::string> problems = test_support::integrity_problems();
        if (!problems.empty())
            t.fail(Fault::Integrity, "the files after the program ended:" + lines(problems) +
                                         "\nthe last screen:\n" + picture(t.frame()));
    }
    std::ostringstream report;
    // result_of reads the numbers back in this order. With 2500 keys, 3 returns, 1 program end and
    // a slowest key of 12.5 ms, the line is the marker, the fault's number and then "2500 3 1
    // 12.5".
    report << kReport << static_cast<int>(t.fault) << ' ' << t.keys_read << ' ' << returns << ' '
           << program_ends << ' ' << t.slowest_key_ms << '\n'
           << t.detail;
    write_all(fd, report.str());
    ::close(fd);
    std::fflush(nullptr);
    std::exit(0);  // through exit(), so a leak check at exit may report
}

// The parent's view of one station. fd turns to -1 when the pipe has closed, progress counts the
// key bytes, and report holds what came after the marker.
struct Child {
    pid_t pid = -1;
    int fd = -1;
    fs::path errors;
    Clock::time_point last_heard;
    bool reported = false;
    bool hung = false;
    std::size_t progress = 0;
    std::string report;
};

// The sanitizer's words, if the station's standard error has them.
std::string sanitizer_text(const fs::path& errors) {
    std::ifstream in(errors);
    std::ostringstream read;
    read << in.rdbuf();
    const std::string text = read.str();
    // The undefined-behaviour sanitizer words its findings as "runtime error", so both phrases are
    // looked for.
    if (text.find("Sanitizer") == std::string::npos &&
        text.find("runtime error") == std::string::npos)
        return {};
    constexpr std::size_t kKeep = 6000;
    return text.size() > kKeep ? text.substr(0, kKeep) + "\n[...]" : text;
}

void read_from(Child& c) {
    char buf[65536];
    ssize_t n = ::read(c.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) return;
    // A read of 0 means that the child has closed its end. The -1 takes the station out of the
    // next poll.
    if (n <= 0) {
        ::close(c.fd);
        c.fd = -1;
        return;
    }
    c.last_heard = Clock::now();
    for (ssize_t i = 0; i < n; ++i) {
        if (c.reported) {
            // The rest of the buffer is report: from "..R1 2" two keys are counted and "1 2" is
            // kept. Later reads are appended whole from their first byte.
            c.report.append(buf + i, static_cast<std::size_t>(n - i));
            break;
        }
        if (buf[i] == kKeyRead) ++c.progress;
        if (buf[i] == kReport) c.reported = true;
    }
}

// Reads every station's pipe until all have closed, killing one that keeps
// quiet too long.
void watch(std::vector<Child>& children, Limits limits) {
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<Child*> open;
        // Poll may sleep only until the first station's quiet time is up. With a limit of 10 s and
        // stations last heard 4 s and 7 s ago, it waits 3 s.
        auto timeout = limits.quiet;
        const auto now = Clock::now();
        for (Child& c : children) {
            if (c.fd < 0) continue;
            fds.push_back({c.fd, POLLIN, 0});
            open.push_back(&c);
            if (c.hung) continue;  // killed: its pipe closes soon
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.last_heard +
                                                                              limits.quiet - now);
            if (left.count() <= 0) {
                // The mark is what result_of goes by, since the kill would otherwise look like a
                // crash. The pipe stays in the poll set until it closes.
                c.hung = true;
                ::kill(c.pid, SIGKILL);
            } else {
                timeout = std::min(timeout, left);
            }
        }
        if (fds.empty()) return;
        int n = ::poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
        // An interrupted poll leaves every revents at 0, so the loop below does nothing and the
        // next round works out the times afresh.
        if (n < 0 && errno != EINTR) throw std::runtime_error("poll failed");
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents != 0) read_from(*open[i]);
    }
}

// The order of the tests matters. A hang comes first, then sanitizer text, which outranks both the
// station's own report and the signal it may have died from. The report's fault stands only if the
// child then exited with 0. Must be called after waitpid, when standard error is complete.
StationResult result_of(Child& c, int status) {
    StationResult r;
    // This count serves a child that died without a report; a report replaces it with the
    // station's own.
    r.keys_read = c.progress;
    std::string sanitizer = sanitizer_text(c.errors);
    if (c.hung) {
        r.fault = Fault::Hang;
        r.detail = "no key read for a long time after key " + std::to_string(c.progress);
        return r;
    }
    if (c.reported) {
        // A report cut off before its newline is taken as all numbers, with no detail. The limits
        // keep substr from a start beyond the end, which would throw.
        const std::size_t eol = std::min(c.report.find('\n'), c.report.size());
        std::istringstream in(c.report.substr(0, eol));
        int fault = 0;
        in >> fault >> r.keys_read >> r.returns >> r.program_ends >> r.slowest_key_ms;
        r.fault = static_cast<Fault>(fault);
        r.detail = c.report.substr(std::min(eol + 1, c.report.size()));
    }
    if (!sanitizer.empty()) {
        r.fault = Fault::Sanitizer;
        r.detail = sanitizer + r.detail;
    } else if (WIFSIGNALED(status)) {
        r.fault = Fault::Crash;
        r.detail = "killed by signal " + std::to_string(WTERMSIG(status)) + " after key " +
                   std::to_string(c.progress);
    } else if (!c.reported || WEXITSTATUS(status) != 0) {
        // The station itself exits with 0, so another code after its report comes from something
        // at exit, such as a leak check.
        r.fault = Fault::Sanitizer;
        r.detail = "exited with code " + std::to_string(WEXITSTATUS(status)) +
                   (c.reported ? " after its report" : " without a report");
    }
    return r;
}

}  // namespace

RunResult run_stations(const fs::path& dir, const std::vector<std::vector<int>>& scripts,
                       Program program, Limits limits) {
    if (program == nullptr) program = LOANDEX;
    std::vector<Child> children(scripts.size());
    std::fflush(nullptr);  // no buffered output is written twice
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        Child& c = children[i];
        c.errors = dir / ("station-" + std::to_string(i + 1) + ".stderr");
        int p[2];
        if (::pipe(p) != 0) throw std::runtime_error("pipe failed");
        c.pid = ::fork();
        if (c.pid < 0) throw std::runtime_error("fork failed");
        if (c.pid == 0) {
            ::close(p[0]);
            // A child inherits the read ends of the stations started before it and has no use for
            // them.
            for (std::size_t j = 0; j < i; ++j) ::close(children[j].fd);
            station(dir, c.errors, scripts[i], program, p[1]);
        }
        ::close(p[1]);
        // The parent's write end is closed before the next fork, so no later child inherits it.
        // The station then holds the only one, and its end shows as end of file.
        c.fd = p[0];
        c.last_heard = Clock::now();
    }
    watch(children, limits);

    RunResult result;
    for (Child& c : children) {
        int status = 0;
        // The wait is repeated when a signal interrupts it. Every pipe has closed by now, but a
        // child may still be busy in its exit checks.
        while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.stations.push_back(result_of(c, status));
    }
    if (result.fault() == Fault::None) {
        // The check takes no path and looks in the current directory, so it is entered first.
        // Problems found here turn the result's fault into Integrity.
        test_support::InDir in(dir);
        result.problems = test_support::integrity_problems();
    }
    return result;
}

}  // namespace random_keys
