#include "runtime/term/renderer.hpp"

#include <array>

namespace term {

namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to
// ANSI's (black, red, green, yellow, blue, magenta, cyan, white).
constexpr std::array<int, 8> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

std::string csi(int n, char final) {
    std::string s = "\x1b[";
    if (n != 1) s += std::to_string(n);
    s += final;
    return s;
}

std::string cup(int row, int col) {
    std::string s = "\x1b[";
    if (row != 0 || col != 0) s += std::to_string(row + 1);
    if (col != 0) s += ';' + std::to_string(col + 1);
    s += 'H';
    return s;
}

void add(std::string& params, int p) {
    if (!params.empty()) params += ';';
    params += std::to_string(p);
}

}  // namespace

Colours colours_for_term(std::string_view term) {
    for (std::string_view basic : {"", "linux", "xterm", "xterm-color", "screen", "vt100", "vt220"})
        if (term == basic) return Colours::kBasic8;
    return Colours::kBright16;
}

std::string sgr(std::optional<std::uint8_t> from, std::uint8_t to, Colours colours) {
    if (from == to) return {};
    std::string params;
    int fg = to & 0x0F;
    int bg = (to >> 4) & 0x07;
    bool bright_bg = (to & 0x80) != 0;
    if (colours == Colours::kBright16) {
        int fg_code = fg < 8 ? 30 + kAnsi[fg] : 90 + kAnsi[fg - 8];
        int bg_code = (bright_bg ? 100 : 40) + kAnsi[bg];
        if (!from) add(params, 0);
        if (!from || (*from & 0x0F) != fg) add(params, fg_code);
        if (!from || (*from >> 4) != (to >> 4)) add(params, bg_code);
    } else {
        bool bold = fg >= 8;
        if (!from) {
            add(params, 0);
            if (bold) add(params, 1);
            if (bright_bg) add(params, 5);
        } else {
            bool was_bold = (*from & 0x08) != 0;
            bool was_blink = (*from & 0x80) != 0;
            if (was_bold != bold) add(params, bold ? 1 : 22);
            if (was_blink != bright_bg) add(params, bright_bg ? 5 : 25);
        }
        if (!from || (*from & 0x07) != (fg & 0x07)) add(params, 30 + kAnsi[fg & 0x07]);
        if (!from || ((*from >> 4) & 0x07) != bg) add(params, 40 + kAnsi[bg]);
    }
    return "\x1b[" + params + "m";
}

void Renderer::invalidate() {
    shown_.reset();
    attr_.reset();
    row_ = col_ = -1;
    cursor_visible_.reset();
}

std::string Renderer::redraw(const Frame& frame) {
    invalidate();
    // Cleared first: a terminal larger than the frame shows nothing else.
    std::string out = "\x1b[0m\x1b[2J";
    out.reserve(kRows * kCols * 3);
    if (frame.cursor_visible != cursor_visible_) {
        // Hidden while drawing, so it does not run across the screen.
        out += "\x1b[?25l";
        cursor_visible_ = false;
    }
    for (int row = 0; row < kRows; ++row)
        for (int col = 0; col < kCols; ++col) draw_cell(out, frame, row, col);
    finish(out, frame);
    return out;
}

std::string Renderer::update(const Frame& frame) {
    if (!shown_) return redraw(frame);
    std::string out;
    for (int row = 0; row < kRows; ++row)
        for (int col = 0; col < kCols; ++col)
            if (frame.at(row, col) != shown_->at(row, col)) draw_cell(out, frame, row, col);
    finish(out, frame);
    return out;
}

void Renderer::draw_cell(std::string& out, const Frame& frame, int row, int col) {
    move_to(out, frame, row, col);
    const Cell& cell = frame.at(row, col);
    out += sgr(attr_, cell.attr, colours_);
    attr_ = cell.attr;
    output_.append(out, cell.ch);
    // After the last column the cursor waits to wrap: its place is not known.
    if (col + 1 < kCols) {
        col_ = col + 1;
    } else {
        row_ = col_ = -1;
    }
}

// Moves the cursor by the shortest of: an absolute address, relative moves
// (a line feed for one row down), or redrawing the unchanged cells in between.
// REQUIRES: the cells between the cursor and (row, col) are shown as in `frame`.
void Renderer::move_to(std::string& out, const Frame& frame, int row, int col) {
    if (row == row_ && col == col_) return;
    std::string best = cup(row, col);
    if (row_ >= 0) {
        auto consider = [&](std::string s) {
            if (s.size() < best.size()) best = std::move(s);
        };
        std::string vertical;
        if (row > row_) {
            vertical = row - row_ <= 3 ? std::string(static_cast<std::size_t>(row - row_), '\n')
                                       : csi(row - row_, 'B');
        } else if (row < row_) {
            vertical = csi(row_ - row, 'A');
        }
        if (col == col_) consider(vertical);
        if (col > col_) consider(vertical + csi(col - col_, 'C'));
        if (col < col_) consider(vertical + csi(col_ - col, 'D'));
        consider(vertical + "\r" + (col > 0 ? csi(col, 'C') : ""));
        if (row == row_ && col > col_) {
            std::string cells;
            bool same_attr = true;
            for (int c = col_; c < col && same_attr; ++c) {
                same_attr = attr_ == frame.at(row, c).attr;
                output_.append(cells, frame.at(row, c).ch);
            }
            if (same_attr) consider(cells);
        }
    }
    out += best;
    row_ = row;
    col_ = col;
}

void Renderer::finish(std::string& out, const Frame& frame) {
    if (frame.cursor_visible) {
        move_to(out, frame, frame.cursor_row, frame.cursor_col);
        if (cursor_visible_ != true) out += "\x1b[?25h";
    } else if (cursor_visible_ != false) {
        out += "\x1b[?25l";
    }
    cursor_visible_ = frame.cursor_visible;
    shown_ = frame;
}

}  // namespace term
