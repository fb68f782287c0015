/*
 * Runs LOANDEX on a scripted terminal and condenses the way it ended into one RunResult. Each
 * request for a key first searches the current frame for the stop window; until that shows, the
 * keys come from the script. The result joins the headless runner's outcome, what the terminal
 * kept and the global ACTION.
 */
#include "tests/faults/station_run.hpp"

#include "app/loandex.hpp"
#include "data/globals.hpp"
#include "runtime/term/keys.hpp"
#include "tests/support/club.hpp"

namespace faults {

namespace {

// Answers the stop window with Esc, wherever it appears, and keeps its text
// (the line in quotes).
class Terminal final : public test_support::Recorder {
public:
    Terminal(const std::vector<int>& keys) : Recorder(keys) { type_ahead = false; }

    int read_key() override {
        // Once stopped is set the search is skipped, so a later request gets Esc again, and no key
        // of the script is used up.
        for (int row = 0; row < term::kRows && !stopped; ++row)
            stopped = term::render_row(frame(), row).find("Program Stop") != std::string::npos;
        if (!stopped) return Recorder::read_key();
        seen.push_back(frame());
        for (int row = 0; row < term::kRows; ++row) {
            std::string text = term::render_row(frame(), row);
            auto open = text.find('"'), close = text.rfind('"');
            if (open != std::string::npos && close > open) {
                // With quotes at columns 2 and 10 this takes 7 characters from column 3.
                stop_text = text.substr(open + 1, close - open - 1);
                break;
            }
        }
        return key::ESC;
    }

    bool stopped = false;
    std::string stop_text;
};

}  // namespace

std::string RunResult::ending() const {
    if (ended_in_stop_window()) return "the stop window";
    return std::string(test_support::name(end)) + " " + std::to_string(code) + " " + message;
}

RunResult run_program(const std::vector<int>& keys) {
    Terminal terminal(keys);
    const test_support::Outcome o = test_support::run_headless(terminal, LOANDEX);
    RunResult r;
    r.end = o.end;
    r.stop_window = terminal.stopped;
    r.code = o.code;
    r.message = o.end == End::ProgramEnd ? terminal.stop_text : o.message;
    if (!terminal.seen.empty()) r.screen = term::render_text(terminal.seen.back());
    r.keys_taken = keys.size() - terminal.keys_left();
    r.action_at_end = ACTION;
    return r;
}

}  // namespace faults
