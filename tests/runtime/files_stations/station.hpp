#pragma once
// Another station: this test binary run again as its own process, taking
// commands on a pipe and answering each with one line. The commands and
// their answers are listed in station_main.cpp.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/support/scratch_dir.hpp"

namespace stations {

// Generous bound for anything a station is asked to do; only a hung or
// deadlocked station reaches it.
constexpr std::chrono::milliseconds kBound{30'000};

struct Reply {
    std::string kind;  // "ok", "fatal", "bad" (the station found a fault), "timeout", "gone"
    int code = -1;     // ERROR_CODE, or FatalError::code
    long ms = 0;       // how long the command took in the station
    int pointer = 0;   // POINTER after the command
    std::string rest;  // the record read ("id group text"), or the report
    bool ok(int expected = 0) const { return kind == "ok" && code == expected; }
};
std::string to_string(const Reply& r);

class Station {
public:
    // Starts the process in the current directory, or where
    // test_support::next_station_dir places it.
    Station();
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    void send(const std::string& command);
    Reply reply(std::chrono::milliseconds bound = kBound);
    Reply call(const std::string& command) {
        send(command);
        return reply();
    }
    // A raw answer line, for the streaming commands; nullopt at the bound or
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

// A fresh directory, made current for the scope and removed after.
struct TempDir : test_support::ScratchDir {
    TempDir() : ScratchDir("stations", Enter::kYes) {}
};

// The station side: runs the command loop; returns the exit code.
int run_station();

}  // namespace stations
