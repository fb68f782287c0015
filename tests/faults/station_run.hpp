#pragma once
// One station's run of the whole program, headless, on the data files of the
// current directory: LOANDEX() from start-up to its end, fed a script of keys
// with no type-ahead, the stop window answered by Esc (the program ends
// there) and a fatal report of the data-file services caught as main()
// catches it.

#include <string>
#include <vector>

#include "tests/support/headless_run.hpp"

namespace faults {

using test_support::End;

struct RunResult {
    End end = End::Other;      // Returned: the main menu was left, all the user did done
    bool stop_window = false;  // "Program Stop" was shown (Esc ended the program there)
    int code = 0;              // the fatal report's code
    std::string message;       // the stop window's text or the fatal report (UTF-8)
    std::string screen;        // the last screen seen, for the test's messages
    std::size_t keys_taken = 0;
    int action_at_end = 0;  // ACTION as the program ended

    bool ended_in_stop_window() const { return end == End::ProgramEnd && stop_window; }
    // How it ended, for messages.
    std::string ending() const;
};

// REQUIRES: the data files of the program are closed. Leaves them open.
RunResult run_program(const std::vector<int>& keys);

}  // namespace faults
