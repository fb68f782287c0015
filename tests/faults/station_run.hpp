#pragma once
// One station's run of the whole program, headless, on the data files of the
// current directory: LOANDEX() from start-up to its end, fed a script of keys,
// with the stop window answered by Esc (the program ends there) and a fatal
// report of the data-file services caught as main() catches it.

#include <string>
#include <vector>

namespace faults {

enum class Ending {
    Returned,     // the main menu was left: everything the user did was done
    StopWindow,   // "Program Stop" shown; Esc ended the program there
    Fatal,        // files::FatalError reached main()
    StuckOnKeys,  // the script ran out: the program waits where no key was planned
    Other,        // anything else escaped the program
};
const char* name(Ending ending);

struct RunResult {
    Ending ending = Ending::Other;
    int code = 0;         // FatalError's code
    std::string message;  // the stop window's text or the fatal report (UTF-8)
    std::string screen;   // the last screen seen, for the test's messages
    std::size_t keys_taken = 0;
    int action_at_end = 0;  // ACTION as the program ended
};

// REQUIRES: the data files of the program are closed. Leaves them open.
RunResult run_program(const std::vector<int>& keys);

// The globals, record buffers and both files as a new station has them.
void close_and_reset();

}  // namespace faults
