#pragma once
// The terminal of the tests: keys come from a script, frames are kept for the
// test to look at. It never waits: a script that runs out throws ScriptEnded.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/term/terminal.hpp"

namespace term {

// Thrown by Headless::read_key() when the script has no key left.
struct ScriptEnded : std::runtime_error {
    ScriptEnded() : std::runtime_error("headless terminal: the key script has ended") {}
};

class Headless : public Terminal {
public:
    explicit Headless(std::vector<int> script = {});

    // Adds keys at the end of the script.
    void append(const std::vector<int>& keys);
    // Adds the printable characters of a CP866 text, one key per byte.
    void append_text(std::string_view cp866_text);
    // Called with the last frame presented before each key is taken.
    void on_read(std::function<void(const Frame&)> hook) { on_read_ = std::move(hook); }

    void present(const Frame& frame) override;
    // Takes the next scripted key. Throws ScriptEnded when none is left.
    int read_key() override;
    int peek_key() override { return script_.empty() ? 0 : script_.front(); }
    void beep() override { ++beeps_; }

    const Frame& frame() const { return frame_; }
    int presents() const { return presents_; }
    int beeps() const { return beeps_; }
    std::size_t keys_left() const { return script_.size(); }

private:
    std::deque<int> script_;
    std::function<void(const Frame&)> on_read_;
    Frame frame_;
    int presents_ = 0;
    int beeps_ = 0;
};

// The key codes of a CP866 text, one per byte.
std::vector<int> keys_of(std::string_view cp866_text);

// Row `row` (0-based) as 80 UTF-8 glyphs, trailing blanks kept.
std::string render_row(const Frame& frame, int row);
// The 25 rows as UTF-8 lines, each ending in '\n', trailing blanks removed,
// for comparing with a literal picture.
std::string render_text(const Frame& frame);
// The attributes of row `row` (0-based) from column `col`, `count` cells, as
// upper-case hex pairs separated by blanks ("1B 1B 1F"), for comparing with a
// literal.
std::string render_attrs(const Frame& frame, int row, int col = 0, int count = kCols);
// The attribute of one cell (0-based row and column).
inline std::uint8_t attr_at(const Frame& frame, int row, int col) {
    return frame.at(row, col).attr;
}

}  // namespace term
