#pragma once
// The state every screen service shares while a Session is alive: the cell
// frame, the terminal it is presented on, the current colour and whether it
// is forced, the cursor PLACE_CURSOR set, the last area written (floating
// windows are placed by it) and the help file's name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/screen/screen.hpp"
#include "runtime/term/terminal.hpp"

namespace screen::detail {

// A rectangle in 1-based screen rows and columns.
struct Rect {
    int row, col, rows, cols;
};

// The attribute with foreground and background swapped.
constexpr std::uint8_t reverse(std::uint8_t attr) {
    return static_cast<std::uint8_t>(((attr & 0x0F) << 4) | (attr >> 4));
}

struct State {
    explicit State(term::Terminal& t) : terminal(t) {}

    term::Terminal& terminal;
    term::Frame frame;
    bool dirty = true;

    std::uint8_t colour = 0x07;
    bool forced = false;
    std::optional<Position> cursor;  // set by PLACE_CURSOR; none: hidden
    Rect last_area{1, 1, term::kRows, term::kCols};
    std::optional<std::string> help_file;  // named by SET_HELP

    // The colour drawn for one that is asked for.
    std::uint8_t paint(std::uint8_t asked) const { return forced ? colour : asked; }
    // The colour of a highlight asked for.
    std::uint8_t highlight(std::uint8_t asked) const { return forced ? reverse(colour) : asked; }

    bool on_screen(int row, int col) const {
        return row >= 1 && row <= term::kRows && col >= 1 && col <= term::kCols;
    }
    term::Cell& cell(int row, int col) { return frame.at(row - 1, col - 1); }
    // Writes CP866 text from (row, col), clipped to the screen; no colour keeps
    // the colours of the cells beneath.
    void put(int row, int col, std::string_view text, std::optional<std::uint8_t> attr);
    void paint_area(const Rect& r, std::uint8_t attr);
    void blank(const Rect& r, std::optional<std::uint8_t> attr);

    // The frame's cursor: shown at (row, col) or hidden.
    void show_cursor_at(int row, int col);
    void hide_cursor();
    // The cursor as PLACE_CURSOR left it.
    void restore_cursor();

    // Makes the terminal show the frame when it changed since it last did.
    // The services only draw into the frame; it is shown when the program
    // is about to wait (for a key, or through flush()), so the terminal gets
    // one frame per key however many services the key's handling calls.
    void present();
    // Presents, then waits for a key.
    int read_key();
    void beep() { terminal.beep(); }
};

// REQUIRES: a Session is alive.
State& state();

}  // namespace screen::detail
