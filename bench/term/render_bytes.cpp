// Bytes sent to the terminal for the changes a session is made of, against a
// full redraw of the same screen: the renderer should cost the changed cells
// and little more.

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/term/renderer.hpp"
#include "runtime/text/cp866.hpp"

namespace {

using term::Frame;

// Text that runs past the right edge is cut at kCols. The row and a negative column are not
// checked, so callers must pass a start inside the frame. One byte fills one cell, which is why
// the text must already be CP866.
void text(Frame& f, int row, int col, std::string_view cp866_text, std::uint8_t attr) {
    for (std::size_t i = 0; i < cp866_text.size() && col + static_cast<int>(i) < term::kCols; ++i)
        f.at(row, col + static_cast<int>(i)) = {static_cast<std::uint8_t>(cp866_text[i]), attr};
}

// Nothing is clipped here: the whole rectangle must lie within the frame. The fill goes first
// because it also covers the border cells, which the frame characters then replace.
void window(Frame& f, int top, int left, int height, int width, std::uint8_t frame_attr,
            std::uint8_t fill_attr) {
    for (int r = top; r < top + height; ++r)
        for (int c = left; c < left + width; ++c) f.at(r, c) = {' ', fill_attr};
    // In CP866 each box character is a single byte, so box[0] to box[5] pick whole characters; in
    // UTF-8 the same indexes would land inside them.
    std::string_view box = "╔═╗║╚╝"_cp;
    auto cell = [&](int r, int c, char ch) {
        f.at(r, c) = {static_cast<std::uint8_t>(ch), frame_attr};
    };
    for (int c = left + 1; c < left + width - 1; ++c) {
        cell(top, c, box[1]);
        cell(top + height - 1, c, box[1]);
    }
    for (int r = top + 1; r < top + height - 1; ++r) {
        cell(r, left, box[3]);
        cell(r, left + width - 1, box[3]);
    }
    cell(top, left, box[0]);
    cell(top, left + width - 1, box[2]);
    cell(top + height - 1, left, box[4]);
    cell(top + height - 1, left + width - 1, box[5]);
}

// The line is formatted in UTF-8 and converted as a whole, so that each character ends up as one
// byte for text(). Index 2, for example, yields user02 and the number 102-1074.
const std::vector<std::string> kMembers = [] {
    const char* names[] = {"Иванов Иван Иванович",    "Петрова Мария Сергеевна", "Сидоров Пётр",
                           "Кузнецова Анна",          "Смирнов Алексей",         "Попова Елена",
                           "Волков Дмитрий Олегович", "Новикова Ольга"};
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "user%02zu     %-26s  %03zu-%04zu", i, names[i], 100 + i,
                      1000 + 37 * i);
        rows.push_back(cp866::from_utf8(line));
    }
    return rows;
}();

// A list window of `rows` rows showing members from `first`, the bar on `bar`.
Frame list_screen(int rows, int first, int bar) {
    Frame f;
    window(f, 4, 8, rows + 4, 64, 0x1F, 0x1B);
    text(f, 5, 10, "Члены клуба"_cp, 0x1F);
    for (int i = 0; i < rows; ++i) {
        // The index wraps round the member list, so any non-negative `first` is valid.
        std::string_view line = kMembers[static_cast<std::size_t>(first + i) % kMembers.size()];
        // The bar belongs to a row of the window, not to a member: when `first` changes and `bar`
        // does not, the highlight stays in place while the names move under it.
        text(f, 6 + i, 10, line, i == bar ? 0x71 : 0x1B);
    }
    text(f, 7 + rows, 10, "Ins добавить  Del удалить  Enter изменить"_cp, 0x1E);
    return f;
}

Frame form_screen(std::string_view typed) {
    Frame f = list_screen(5, 0, 0);
    window(f, 7, 20, 9, 37, 0x1F, 0x1B);
    text(f, 9, 22, "Имя:"_cp, 0x1B);
    // The blank field is laid down before the typed text, so the cells not yet typed in keep the
    // field's colour.
    text(f, 9, 28, std::string(10, ' '), 0x1E);
    text(f, 9, 28, typed, 0x1E);
    f.cursor_visible = true;
    f.cursor_row = 9;
    // Bytes equal cells in CP866, so the size gives the column: "abc" puts the cursor at 31.
    f.cursor_col = 28 + static_cast<int>(typed.size());
    return f;
}

// Counts cells that differ in character or attribute. A cursor move is not counted, though the
// renderer may send bytes for it.
int changed_cells(const Frame& a, const Frame& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.cells.size(); ++i) n += a.cells[i] != b.cells[i];
    return n;
}

void row(const char* what, const Frame& before, const Frame& after) {
    term::Renderer r;
    // This primes the renderer with the old screen; its output is dropped, so the next update
    // measures the change alone. The full cost comes from a new renderer that has seen no frame.
    r.update(before);
    std::size_t bytes = r.update(after).size();
    std::size_t full = term::Renderer().update(after).size();
    constexpr int kRuns = 2000;
    auto start = std::chrono::steady_clock::now();
    std::size_t sink = 0;
    // The renderer holds `after` when the loop starts, so beginning with `before` makes each pass
    // a real change. The time is thus a mean over both directions.
    for (int i = 0; i < kRuns; ++i) sink += r.update(i % 2 ? after : before).size();
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count() /
                kRuns;
    // The divisor is at least 1, so two equal frames do not divide by zero.
    std::printf("%-30s %8d %8zu %8.2f %8zu %7.1f%% %8.1f\n", what, changed_cells(before, after),
                bytes, static_cast<double>(bytes) / std::max(changed_cells(before, after), 1), full,
                100.0 * static_cast<double>(bytes) / static_cast<double>(full), us);
    // Using the sum here keeps the timed calls from being optimised away.
    if (sink == 0) std::puts("");
}

}  // namespace

int main() {
    std::printf("%-30s %8s %8s %8s %8s %8s %8s\n", "change", "cells", "bytes", "b/cell", "full",
                "of full", "us/upd");
    row("scroll 3-row list by one", list_screen(3, 0, 2), list_screen(3, 1, 2));
    row("scroll 5-row list by one", list_screen(5, 0, 4), list_screen(5, 1, 4));
    row("move bar down one row", list_screen(5, 0, 1), list_screen(5, 0, 2));
    // One cell changes, at column 30, and the cursor moves from 30 to 31. The Cyrillic case below
    // differs only in the letters, so the two rows compare directly.
    row("type one character", form_screen("ab"_cp), form_screen("abc"_cp));
    row("type one Cyrillic character", form_screen("аб"_cp), form_screen("абв"_cp));
    Frame blank;
    row("full screen from blank", blank, list_screen(5, 0, 0));
    return 0;
}
