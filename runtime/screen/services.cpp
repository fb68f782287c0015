// The services of the whole screen. BLANK_AREA, SHOW_VALUE and SCROLL_AREA
// draw in the current colour while it is forced; otherwise they change the
// characters only, so a window's colour areas survive a list being blanked
// and scrolled inside them.

#include <algorithm>

#include "runtime/screen/screen.hpp"
#include "runtime/screen/state.hpp"

namespace screen {

using detail::Rect;
using detail::state;

namespace {

std::optional<std::uint8_t> output_colour() {
    auto& s = state();
    if (s.forced) return s.colour;
    return std::nullopt;
}

}  // namespace

void PLACE_CURSOR(int row, int col) {
    auto& s = state();
    s.cursor = Position{row, col};
    s.restore_cursor();
}

void PLACE_CURSOR() {
    auto& s = state();
    s.cursor.reset();
    s.restore_cursor();
}

int PEEK_KEY() {
    auto& s = state();
    return s.terminal.peek_key();
}

void BLANK_AREA() {
    auto& s = state();
    Rect all{1, 1, term::kRows, term::kCols};
    s.blank(all, s.colour);
    s.last_area = all;
}

void BLANK_AREA(int row, int col, int rows, int cols) {
    auto& s = state();
    Rect r{row, col, rows, cols};
    s.blank(r, output_colour());
    s.last_area = r;
}

void SHOW_VALUE(int row, int col, std::string_view text) {
    auto& s = state();
    s.put(row, col, text, output_colour());
    s.last_area = Rect{row, col, 1, static_cast<int>(text.size())};
}

void SCROLL_AREA(int row, int col, int rows, int cols, int lines) {
    auto& s = state();
    Rect r{row, col, rows, cols};
    s.last_area = r;
    auto attr = output_colour();
    int top = std::max(row, 1), bottom = std::min(row + rows - 1, term::kRows);
    int left = std::max(col, 1), right = std::min(col + cols - 1, term::kCols);
    if (top > bottom || left > right) return;
    auto row_from = [&](int y) -> int {  // the row whose characters move to y, 0: none
        int src = y + lines;
        return src >= top && src <= bottom ? src : 0;
    };
    auto fill = [&](int y) {
        int src = row_from(y);
        for (int x = left; x <= right; ++x) {
            s.cell(y, x).ch = src != 0 ? s.cell(src, x).ch : ' ';
            if (attr) s.cell(y, x).attr = *attr;
        }
    };
    if (lines > 0)
        for (int y = top; y <= bottom; ++y) fill(y);
    else
        for (int y = bottom; y >= top; --y) fill(y);
    s.dirty = true;
}

void SET_COLOURS(int foreground, int background, std::optional<int> /*border*/) {
    auto& s = state();
    s.colour = static_cast<std::uint8_t>(((background & 0x0F) << 4) | (foreground & 0x0F));
    s.forced = true;
}

void SET_COLOURS() {
    state().forced = false;
}

void BEEP_SOUND() {
    state().beep();
}

void flush() {
    state().present();
}

}  // namespace screen
