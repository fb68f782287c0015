/*
 * Runs a command loop in a child process and drives it from the test over two pipes. The
 * constructor forks, and the child either serves commands at once or executes the same binary
 * again; serve() turns each command line into one answer line. On the test side fill() alone reads
 * the answer pipe, appending to buffered_, from which the other readers take their data. Answers
 * carry no identifier, so they must be read in the order the commands were sent.
 */
#include "tests/support/station.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "runtime/files/files.hpp"
#include "tests/support/station_dirs.hpp"

namespace test_support {

namespace {

// A pipe may accept only part of the data, so each pass resumes where the last write stopped; an
// interrupted write is repeated.
bool write_all(int fd, const std::string& s) {
    const char* p = s.data();
    std::size_t left = s.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// Gives 0 after "quit" or the end of input, 2 when the input cannot be opened as a stream and 3
// when an answer cannot be written; ~Station() accepts only 0.
int serve(Commands& commands, int in, int out) {
    FILE* lines = ::fdopen(in, "r");
    if (!lines) return 2;
    char* line = nullptr;
    std::size_t capacity = 0;
    int code = 0;
    while (::getline(&line, &capacity, lines) > 0) {
        std::istringstream args(line);
        std::string verb;
        args >> verb;
        if (verb == "quit") break;
        const auto start = std::chrono::steady_clock::now();
        Answer a;
        try {
            a = commands.run(verb, args);
        } catch (const files::FatalError& e) {
            a = {"fatal", e.code, 0, e.what()};
        }
        const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count());
        // A line break inside the text would be read as the start of another answer.
        for (char& c : a.rest)
            if (c == '\n') c = ' ';
        if (!write_all(out, a.kind + " " + std::to_string(a.code) + " " + std::to_string(ms) + " " +
                                std::to_string(a.pointer) + " " + a.rest + "\n")) {
            code = 3;  // the test is gone
            break;
        }
    }
    std::free(line);
    std::fclose(lines);
    return code;
}

std::string to_string(const Reply& r) {
    return r.kind + " code " + std::to_string(r.code) + " #" + std::to_string(r.pointer) + " " +
           r.rest;
}

Station::Station(Start start, MakeCommands make) {
    int cmd[2], rep[2];
    if (::pipe2(cmd, O_CLOEXEC) != 0 || ::pipe2(rep, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    // Chosen before the fork because the turn counter lives in this process; a child would advance
    // only its own copy.
    const std::string dir = next_station_dir(std::filesystem::current_path());
    std::fflush(nullptr);  // no buffered output is written twice
    pid_ = ::fork();
    if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid_ == 0) {
        ::close(cmd[1]);
        ::close(rep[0]);
        if (::chdir(dir.c_str()) != 0) ::_exit(125);
        if (start == Start::Forked) {
            int code = 0;
            {
                std::unique_ptr<Commands> commands = make();
                code = serve(*commands, cmd[0], rep[1]);
            }
            ::_exit(code);  // the test framework is the parent's to end
        }
        // Commands on fd 3, answers on fd 4; nothing else of ours crosses exec.
        int c = ::fcntl(cmd[0], F_DUPFD_CLOEXEC, 10);
        int r = ::fcntl(rep[1], F_DUPFD_CLOEXEC, 10);
        // Both ends were first copied to 10 or above, since one may already sit on 3 or 4: with
        // rep[1] at 3, a direct dup2 of the command end onto 3 would close the answer pipe. The
        // dup2 copies lack close-on-exec, so they survive the exec.
        if (c < 0 || r < 0 || ::dup2(c, kCommandFd) < 0 || ::dup2(r, kAnswerFd) < 0) ::_exit(126);
        char arg0[] = "station";
        char arg1[] = "--station";
        char* argv[] = {arg0, arg1, nullptr};
        ::execv("/proc/self/exe", argv);
        ::_exit(127);
    }
    ::close(cmd[0]);
    ::close(rep[1]);
    to_ = cmd[1];
    from_ = rep[0];
}

Station::~Station() {
    if (pid_ > 0) {
        send("quit");
        // Keeps reading until the station closes its end, because one blocked on a full answer
        // pipe would never get to "quit".
        auto deadline = std::chrono::steady_clock::now() + kBound;
        while (!eof_ && fill(deadline)) {
        }
        if (!eof_) {
            ADD_FAILURE() << "station " << pid_ << " did not end on quit";
            ::kill(pid_, SIGKILL);
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // A station that had to be killed is already reported, so the status is judged only for
        // one that ended by itself.
        if (eof_ && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
            ADD_FAILURE() << "station " << pid_ << " ended with status " << status;
    }
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
}

void Station::send(const std::string& command) {
    write_all(to_, command + "\n");  // a station that is gone says so in its reply
}

// Does at most one read. True means try again, possibly with nothing added after an interrupted
// call, so callers recheck the buffer; false means the deadline passed, poll failed or the pipe
// ended, and only that last case sets eof_.
bool Station::fill(std::chrono::steady_clock::time_point deadline) {
    if (eof_) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{from_, POLLIN, 0};
    // Clamped at 0 because a negative timeout makes poll wait without limit; past the deadline,
    // bytes already waiting are still picked up.
    int ready = ::poll(&p, 1, static_cast<int>(std::max<long>(0, left.count())));
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) return false;
    char chunk[4096];
    ssize_t n = ::read(from_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) {
        eof_ = true;
        return false;
    }
    buffered_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::optional<std::string> Station::line(std::chrono::milliseconds bound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // One read may bring several answers or part of one: from "ok 0 3 0 a\nok 0" the first
        // line is returned and "ok 0" stays for the next call.
        if (auto nl = buffered_.find('\n'); nl != std::string::npos) {
            std::string l = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return l;
        }
        if (!fill(deadline)) return std::nullopt;
    }
}

bool Station::answers_within(std::chrono::milliseconds window) {
    auto deadline = std::chrono::steady_clock::now() + window;
    while (buffered_.find('\n') == std::string::npos)
        if (!fill(deadline)) return buffered_.find('\n') != std::string::npos;
    return true;
}

Reply Station::reply(std::chrono::milliseconds bound) {
    Reply r;
    auto l = line(bound);
    if (!l) {
        // After a timeout the command is still outstanding, and its late answer would be taken by
        // the next reply().
        r.kind = eof_ ? "gone" : "timeout";
        return r;
    }
    std::istringstream in(*l);
    in >> r.kind >> r.code >> r.ms >> r.pointer;
    // Takes the remainder with its inner spaces: "ok 0 12 5 a b" gives "a b".
    std::getline(in >> std::ws, r.rest);
    return r;
}

std::string Station::drain() {
    auto deadline = std::chrono::steady_clock::now() + kBound;
    while (fill(deadline)) {
    }
    std::string all;
    all.swap(buffered_);
    return all;
}

void Station::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Keeps the destructor from signalling or waiting for a pid the system may reuse; the pipes
    // stay open so drain() can still read.
    pid_ = -1;
}

}  // namespace test_support
