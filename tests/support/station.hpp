#pragma once
// Another station: a child process working in the same directory through its
// own openings of the files, driven by one command a line on a pipe and
// answering each with one line "<kind> <code> <ms> <pointer> <rest>": kind
// "ok" with ERROR_CODE as code, "fatal" with the fatal report's code and
// text, or "bad" when the station itself found a fault. What the commands
// are is the caller's (a Commands); the process, its pipes and the bounded
// wait for an answer are here.
//
// A station is started one of two ways:
// - forked: the child carries out the commands at once, with what this
//   process has set (the installed Env and its clock, the services'
//   settings). REQUIRES: made before this process opens the files the child
//   works on (an inherited open description would share this one's locks).
// - this test binary run again with --station (station_main.cpp has it
//   serve its commands): it inherits no open description, so it may be
//   started at any time. It starts where next_station_dir() places it.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace test_support {

// Generous bound for anything a station is asked to do; only a hung or
// deadlocked station reaches it.
constexpr std::chrono::milliseconds kBound{30'000};

// A command's answer, as the station makes it.
struct Answer {
    std::string kind = "ok";
    int code = 0;
    int pointer = 0;   // POINTER after the command
    std::string rest;  // what the command read, or the report (one line)
};

// The commands one kind of station understands (a verb and its arguments),
// made in the station's process; destroyed when it ends.
class Commands {
public:
    virtual ~Commands() = default;
    virtual Answer run(const std::string& verb, std::istringstream& args) = 0;
};

// The station side: answers every command line read on `in` on `out` until
// "quit" or the end of the input, catching a fatal report as the answer
// "fatal". Returns the process's exit code.
int serve(Commands& commands, int in, int out);

// The file descriptors a station run with --station reads and answers on.
constexpr int kCommandFd = 3;
constexpr int kAnswerFd = 4;

// The test side's reading of an answer.
struct Reply {
    std::string kind;  // an Answer's kind, or "timeout", "gone"
    int code = -1;
    long ms = 0;  // how long the command took in the station
    int pointer = 0;
    std::string rest;
    bool ok(int expected = 0) const { return kind == "ok" && code == expected; }
};
std::string to_string(const Reply& r);

class Station {
public:
    enum class Start { Forked, ThisBinary };
    using MakeCommands = std::function<std::unique_ptr<Commands>()>;

    // Start::Forked with the commands `make` makes in the child, or
    // Start::ThisBinary (`make` unused: the binary's main() has its own).
    explicit Station(Start start, MakeCommands make = {});
    ~Station();  // "quit", and the station must end well
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    void send(const std::string& command);
    Reply reply(std::chrono::milliseconds bound = kBound);
    Reply call(const std::string& command) {
        send(command);
        return reply();
    }
    // A raw answer line, for streaming commands; nullopt at the bound or
    // when the station is gone.
    std::optional<std::string> line(std::chrono::milliseconds bound = kBound);
    // True when an answer arrives within the window (it stays unread).
    bool answers_within(std::chrono::milliseconds window);
    // Every line the station wrote before it ended; call after kill().
    std::string drain();

    void kill();  // SIGKILL and reap
    pid_t pid() const { return pid_; }

private:
    bool fill(std::chrono::steady_clock::time_point deadline);
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    std::string buffered_;
    bool eof_ = false;
};

}  // namespace test_support
