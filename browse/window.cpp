/*
 * Collects a window's fixed elements, starting with its double frame, in the order of the calls.
 * Each method returns the window so that a screen can be written as one chain, and legend() builds
 * the key help from area() and text().
 */
#include "browse/window.hpp"

#include <string_view>

#include "runtime/text/cp866.hpp"

namespace browse {

namespace {

constexpr std::uint8_t kWhite = 0x1F;    // white on blue: frames and boxes
constexpr std::uint8_t kKey = 0x1D;      // light magenta on blue: a key's name
constexpr std::uint8_t kKeyDoes = 0x17;  // light grey on blue: what it does

}  // namespace

Window::Window(int rows, int cols) : elements_(screen::double_frame(rows, cols, kWhite)) {}

Window& Window::area(int row, int col, int rows, int cols, std::uint8_t colour) {
    elements_.push_back(screen::Area{row, col, rows, cols, colour});
    return *this;
}

Window& Window::text(int row, int col, std::string_view cp866_text) {
    elements_.push_back(screen::Text{row, col, cp866_text, std::nullopt});
    return *this;
}

Window& Window::legend(const Legend& legend) {
    for (auto& line : screen::single_box(legend.row, 3, 3, legend.cols, legend.dividers, kWhite))
        elements_.push_back(line);
    const std::string_view names[] = {"INS", "DEL", "ENTER"};
    const std::string_view does[] = {legend.inserts, "Удалить"_cp, "Детали"_cp};
    const int row = legend.row + 1;
    // Keys pair with names and does by position, so they must come as insert, delete, enter, and
    // no more than three. With dash 9 the word starts at column 11; "Добавить" then ends at 18,
    // the last cell of an area of 10 columns from 9. A longer word would run past its colour.
    for (std::size_t i = 0; i < legend.keys.size(); ++i) {
        const LegendKey& key = legend.keys[i];
        area(row, key.area, 1, key.area_cols, kKey);
        text(row, key.name, names[i]);
        area(row, key.does, 1, key.does_cols, kKeyDoes);
        text(row, key.dash, "-");
        text(row, key.dash + 2, does[i]);
    }
    return *this;
}

}  // namespace browse
