/*
 * Runs a procedure in a screen session on a scripted terminal and reports how it ended and what it
 * last showed. Running out of keys arrives as an exception, as do the program's end and a fatal
 * report, and run_headless() turns each into an Outcome. Recorder and Batches watch or feed the
 * terminal at its key reads meanwhile.
 */
#include "tests/support/headless_run.hpp"

#include <exception>
#include <ostream>

#include "runtime/files/files.hpp"
#include "runtime/screen/screen.hpp"

namespace test_support {

const char* name(End end) {
    switch (end) {
        case End::Returned:
            return "returned";
        case End::WaitingForKey:
            return "waiting for a key";
        case End::ProgramEnd:
            return "program ended";
        case End::Fatal:
            return "fatal report";
        case End::Other:
            return "other failure";
    }
    return "?";
}

std::ostream& operator<<(std::ostream& out, End end) {
    return out << name(end);
}

Outcome run_headless(term::Headless& terminal, const std::function<void()>& procedure) {
    Outcome o;
    // Opened outside the try block, so it is still alive when its last frame is read after an
    // exception.
    screen::Session session(terminal);
    try {
        procedure();
        o.end = End::Returned;
    } catch (const term::ScriptEnded&) {
        o.end = End::WaitingForKey;
    } catch (const screen::ProgramEnd& end) {
        o.end = End::ProgramEnd;
        o.code = end.code;
    } catch (const files::FatalError& fatal) {
        o.end = End::Fatal;
        o.code = fatal.code;
        o.message = fatal.what();
    } catch (const std::exception& other) {
        o.end = End::Other;
        o.message = other.what();
    }
    o.screen = session.frame();
    return o;
}

void Recorder::present(const term::Frame& frame) {
    Headless::present(frame);
    presented.push_back(frame);
}

int Recorder::read_key() {
    // Kept before the read, since a read past the end of the script throws and that last screen is
    // wanted too.
    seen.push_back(frame());
    return Headless::read_key();
}

Batches::Batches(term::Headless& terminal, std::vector<std::vector<int>> batches, Due due)
    : terminal_(terminal), batches_(std::move(batches)), due_(std::move(due)) {
    terminal_.on_read([this](const term::Frame& screen) {
        if (terminal_.keys_left() > 0) return;  // still inside a batch
        if (all_given()) {
            asked_for_more_ = true;
            return;  // the headless terminal then ends the script
        }
        // given_ is raised only after due_ has run, so inside the callback given() still equals
        // the index of the batch.
        if (due_) due_(given_, screen);
        terminal_.append(batches_[given_++]);
    });
}

Batches::~Batches() {
    // The hook holds `this`, so it must be removed before the object goes.
    terminal_.on_read({});
}

}  // namespace test_support
