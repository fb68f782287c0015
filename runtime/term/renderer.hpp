#pragma once
// Turns frames into the bytes that show them on an ECMA-48 terminal, sending
// only the cells that changed since the previous frame. Every cell is drawn
// through the glyph table, so no byte of a cell ever reaches the terminal raw.
//
// REQUIRES of the terminal: output processing off (a line feed only moves the
// cursor down), as in raw mode.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/term/output.hpp"
#include "runtime/term/terminal.hpp"

namespace term {

// kBright16: bright colours as SGR 90-97 and 100-107. kBasic8: bright
// foreground as bold, bright background as blink.
enum class Colours { kBright16, kBasic8 };

// The colours for a TERM value: the plain linux, xterm and screen entries
// (and unset TERM) have 8 colours; everything else has 16.
Colours colours_for_term(std::string_view term);

// The SGR sequence that changes the terminal's attribute from `from` (none:
// unknown) to `to`; empty when nothing changes.
std::string sgr(std::optional<std::uint8_t> from, std::uint8_t to, Colours colours);

class Renderer {
public:
    explicit Renderer(Output output = Output::kUtf8, Colours colours = Colours::kBright16)
        : output_(output), colours_(colours) {}

    // The bytes that turn the previous frame into `frame`; a full redraw when
    // there is no previous frame.
    std::string update(const Frame& frame);
    // The bytes that draw every cell of `frame`, for a screen of unknown state
    // (after a clear or a resize).
    std::string redraw(const Frame& frame);
    // The terminal's state is no longer known: the next update redraws fully.
    void invalidate();

private:
    void draw_cell(std::string& out, const Frame& frame, int row, int col);
    void move_to(std::string& out, const Frame& frame, int row, int col);
    void finish(std::string& out, const Frame& frame);

    Output output_;
    Colours colours_;
    std::optional<Frame> shown_;
    std::optional<std::uint8_t> attr_;  // the terminal's current attribute
    int row_ = -1;                      // the terminal's cursor; -1 unknown
    int col_ = -1;
    std::optional<bool> cursor_visible_;
};

}  // namespace term
