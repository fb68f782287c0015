#pragma once
// Runs the program headless on a data directory, fed a key script, in a
// forked process per station (so a crash, a sanitizer report or a hang is
// reported rather than taking the test down), and checks it all the way:
// every frame presented (frame_check.hpp), no stop window, no fatal error,
// the file sets sound after every start and after every station ended.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace random_keys {

enum class Fault {
    None,
    Crash,       // ended by a signal other than the watchdog's
    Sanitizer,   // a sanitizer's report, or an exit code nothing else explains
    Hang,        // no key read for Limits::quiet
    BadFrame,    // a frame that breaks frame_fault()'s rules
    StopWindow,  // the "Program Stop" window came up
    Error,       // an exception out of the program (a fatal data-file error...)
    Integrity,   // a file set failed its integrity check
};
const char* fault_name(Fault fault);

struct StationResult {
    Fault fault = Fault::None;
    std::string detail;         // what went wrong, with the screen where there is one
    std::size_t keys_read = 0;  // keys the program took
    int returns = 0;            // the program returned (its main menu left)
    int program_ends = 0;       // the program ended by ProgramEnd
    double slowest_key_ms = 0;  // the longest the program worked between two keys
};

struct RunResult {
    std::vector<StationResult> stations;
    // The integrity check after every station ended (made only when none failed).
    std::vector<std::string> problems;

    // The first station's fault, else Integrity when the final check failed.
    Fault fault() const;
    std::string detail() const;
};

struct Limits {
    std::chrono::milliseconds quiet{20'000};  // a station reading no key this long hangs
};

using Program = void (*)();

// Runs `program` (LOANDEX when none) in `dir`, one station per script, all
// at the same time; a station starts the program again whenever it returns
// or ends, until its script is used up.
// REQUIRES: this process has no data file open; `dir` holds what the run
// starts from.
RunResult run_stations(const std::filesystem::path& dir,
                       const std::vector<std::vector<int>>& scripts, Program program = nullptr,
                       Limits limits = {});

}  // namespace random_keys
