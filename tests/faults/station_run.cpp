#include "tests/faults/station_run.hpp"

#include <exception>

#include "app/loandex.hpp"
#include "data/fields.hpp"
#include "data/globals.hpp"
#include "data/lx_cust.hpp"
#include "data/lx_data.hpp"
#include "runtime/files/files.hpp"
#include "runtime/screen/screen.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/term/keys.hpp"

namespace faults {

namespace {

// Answers the stop window with Esc, wherever it appears, and keeps its text
// (the line in quotes).
class Terminal final : public term::Headless {
public:
    using Headless::Headless;

    int read_key() override {
        last_seen = frame();
        for (int row = 0; row < term::kRows && !stopped; ++row)
            stopped = term::render_row(frame(), row).find("Program Stop") != std::string::npos;
        if (!stopped) return Headless::read_key();
        for (int row = 0; row < term::kRows; ++row) {
            std::string text = term::render_row(frame(), row);
            auto open = text.find('"'), close = text.rfind('"');
            if (open != std::string::npos && close > open) {
                stop_text = text.substr(open + 1, close - open - 1);
                break;
            }
        }
        return key::ESC;
    }
    // The user waits for each screen before the next key: no type-ahead, so
    // a list never passes over a key for the one typed after it.
    int peek_key() override { return 0; }

    bool stopped = false;
    std::string stop_text;
    term::Frame last_seen;  // the screen when the program last asked for a key
};

}  // namespace

const char* name(Ending ending) {
    switch (ending) {
        case Ending::Returned:
            return "returned";
        case Ending::StopWindow:
            return "stop window";
        case Ending::Fatal:
            return "fatal report";
        case Ending::StuckOnKeys:
            return "waiting for a key";
        case Ending::Other:
            return "other failure";
    }
    return "?";
}

RunResult run_program(const std::vector<int>& keys) {
    Terminal terminal(keys);
    RunResult r;
    {
        screen::Session session(terminal);
        try {
            LOANDEX();
            r.ending = Ending::Returned;
        } catch (const term::ScriptEnded&) {
            r.ending = Ending::StuckOnKeys;
        } catch (const screen::ProgramEnd&) {
            r.ending = terminal.stopped ? Ending::StopWindow : Ending::Other;
            r.message = terminal.stop_text;
        } catch (const files::FatalError& fatal) {
            r.ending = Ending::Fatal;
            r.code = fatal.code;
            r.message = fatal.what();
        } catch (const std::exception& other) {
            r.ending = Ending::Other;
            r.message = other.what();
        }
    }
    r.screen = term::render_text(terminal.last_seen);
    r.keys_taken = keys.size() - terminal.keys_left();
    r.action_at_end = ACTION;
    return r;
}

void close_and_reset() {
    for (files::File* f : {&LX_CUST, &LX_DATA}) {
        try {
            files::CLOSE(*f);
        } catch (const files::FatalError&) {
            // a hold it could not clear: the next station's wait clears it
        }
    }
    ACTION = action::kDone;
    data::blank(MY_NAME);
    data::blank(MESSAGE);
    TODAY_DATE = 0;
    CST::clear();
    DAT::clear();
}

}  // namespace faults
