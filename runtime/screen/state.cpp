/*
 * Drawing changes only an in-memory frame and marks it dirty; present() hands the frame to the
 * terminal and clears the mark, and read_key() does so before it waits. All of it works on one
 * state object, which a Session creates and destroys, so state() may be called only between those
 * two moments.
 */
#include "runtime/screen/state.hpp"

#include <algorithm>
#include <cassert>
#include <memory>

namespace screen::detail {

namespace {
// Does not own the object, session_state() does; null means no Session is alive.
State* current_state = nullptr;
}

State& state() {
    assert(current_state != nullptr && "a screen service was called without a Session");
    return *current_state;
}

// Clips cell by cell and never wraps: "ABCD" at column -1 loses A and B and shows C in column 1
// and D in column 2.
void State::put(int row, int col, std::string_view text, std::optional<std::uint8_t> attr) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        int c = col + static_cast<int>(i);
        if (!on_screen(row, c)) continue;
        term::Cell& target = cell(row, c);
        target.ch = static_cast<std::uint8_t>(text[i]);
        if (attr) target.attr = *attr;
    }
    dirty = true;
}

void State::paint_area(const Rect& r, std::uint8_t attr) {
    for (int y = r.row; y < r.row + r.rows; ++y)
        for (int x = r.col; x < r.col + r.cols; ++x)
            if (on_screen(y, x)) cell(y, x).attr = attr;
    dirty = true;
}

void State::blank(const Rect& r, std::optional<std::uint8_t> attr) {
    for (int y = r.row; y < r.row + r.rows; ++y)
        for (int x = r.col; x < r.col + r.cols; ++x)
            if (on_screen(y, x)) {
                cell(y, x).ch = ' ';
                if (attr) cell(y, x).attr = *attr;
            }
    dirty = true;
}

void State::show_cursor_at(int row, int col) {
    // The frame counts the cursor from 0, and an outside position moves to the nearest edge: row 0
    // is taken as row 1 and stored as 0.
    frame.cursor_row = std::clamp(row, 1, term::kRows) - 1;
    frame.cursor_col = std::clamp(col, 1, term::kCols) - 1;
    frame.cursor_visible = true;
    dirty = true;
}

void State::hide_cursor() {
    frame.cursor_visible = false;
    dirty = true;
}

void State::restore_cursor() {
    if (cursor)
        show_cursor_at(cursor->row, cursor->col);
    else
        hide_cursor();
}

void State::present() {
    if (!dirty) return;
    terminal.present(frame);
    dirty = false;
}

int State::read_key() {
    present();
    return terminal.read_key();
}

}  // namespace screen::detail

namespace screen {

namespace {
std::unique_ptr<detail::State>& session_state() {
    static std::unique_ptr<detail::State> s;
    return s;
}
}  // namespace

Session::Session(term::Terminal& terminal) {
    assert(detail::current_state == nullptr && "only one Session at a time");
    session_state() = std::make_unique<detail::State>(terminal);
    detail::current_state = session_state().get();
}

// The screen the program ends on is shown: a terminal that keeps it (the
// Linux console) is left showing what the program last drew.
Session::~Session() {
    // Uses the frame and the terminal, so it comes before the reset, and the terminal must outlive
    // the Session.
    detail::current_state->present();
    detail::current_state = nullptr;
    session_state().reset();
}

const term::Frame& Session::frame() const {
    return detail::state().frame;
}

}  // namespace screen
