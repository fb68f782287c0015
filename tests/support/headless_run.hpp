#pragma once
// Running the program's procedures headless: a screen session on a headless
// terminal fed a script of keys, until the procedure returns, asks for a key
// the script does not have, ends the program, or throws. The one runner of
// the procedure tests, the storage-fault and random-key runs and the
// keystroke benchmark; each adds to the terminal only what it watches.

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "runtime/term/headless.hpp"

namespace test_support {

enum class End {
    Returned,       // the procedure returned
    WaitingForKey,  // it asked for a key the script does not have
    ProgramEnd,     // it ended the program (the stop window's Esc): code
    Fatal,          // a fatal report of the data-file services, as main() catches it
    Other,          // any other exception
};
const char* name(End end);
std::ostream& operator<<(std::ostream& out, End end);

struct Outcome {
    End end = End::Other;
    int code = 0;         // ProgramEnd's exit code, or the fatal report's code
    std::string message;  // the fatal report, or the other exception's text
    term::Frame screen;   // what the program showed as it ended
};

// Opens a screen session on `terminal` and runs `procedure` in it.
Outcome run_headless(term::Headless& terminal, const std::function<void()>& procedure);

// A headless terminal that keeps the screen as it was each time a key was
// asked for, and every frame presented. Without type-ahead the program
// never sees a key before it asks for it, as when the user waits for each
// screen before the next key (so a list never passes over a key for the one
// typed after it).
class Recorder : public term::Headless {
public:
    using Headless::Headless;

    void present(const term::Frame& frame) override;
    int read_key() override;
    int peek_key() override { return type_ahead ? Headless::peek_key() : 0; }

    bool type_ahead = true;
    std::vector<term::Frame> presented;
    // seen[i]: the screen when key i was asked for; the last one is the
    // screen the program waits on when the script has run out.
    std::vector<term::Frame> seen;
};

// Keys given in batches, each in the keyboard buffer at once: batch i when
// the procedure asks for a key with batch i - 1 used up, `due(i, screen)`
// called just before. Once the last is used up the script ends. Hooks the
// terminal's reads for its lifetime.
class Batches {
public:
    using Due = std::function<void(std::size_t, const term::Frame&)>;
    Batches(term::Headless& terminal, std::vector<std::vector<int>> batches, Due due = {});
    ~Batches();
    Batches(const Batches&) = delete;
    Batches& operator=(const Batches&) = delete;

    std::size_t given() const { return given_; }
    bool all_given() const { return given_ == batches_.size(); }
    // The procedure asked for a key after the last batch was used up.
    bool asked_for_more() const { return asked_for_more_; }

private:
    term::Headless& terminal_;
    std::vector<std::vector<int>> batches_;
    Due due_;
    std::size_t given_ = 0;
    bool asked_for_more_ = false;
};

}  // namespace test_support
