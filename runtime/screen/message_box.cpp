/*
 * Sizes a window to its content, centres it, and draws frame, title and lines over a saved copy of
 * the cells beneath. It then reads keys until one from the caller's list arrives. The saved copy
 * is a local object, so it lasts exactly as long as the wait.
 */
#include "runtime/screen/message_box.hpp"

#include <algorithm>

#include "runtime/screen/screen.hpp"
#include "runtime/screen/state.hpp"
#include "runtime/screen/window.hpp"
#include "runtime/text/fit.hpp"

namespace screen::detail {

int message_box(std::string_view title, const std::vector<std::string>& lines, std::uint8_t colour,
                std::initializer_list<int> keys) {
    auto& s = state();
    std::size_t widest = title.size() + 2;
    for (const auto& l : lines) widest = std::max(widest, l.size());
    // Two columns on each side of the text: a widest line of 44 gives 48 columns, starting at
    // column 17 of 80.
    int cols = std::min(static_cast<int>(widest) + 4, term::kCols);
    int rows = std::min(static_cast<int>(lines.size()) + 4, term::kRows);
    Rect r{(term::kRows - rows) / 2 + 1, (term::kCols - cols) / 2 + 1, rows, cols};
    // Must come before the blanking below, or the window itself would be saved.
    SavedArea covered(r);
    std::uint8_t attr = s.paint(colour);
    s.blank(r, attr);
    for (const Element& el : double_frame(rows, cols, colour)) {
        const Text& t = std::get<Text>(el);
        s.put(r.row + t.row - 1, r.col + t.col - 1, t.text, attr);
    }
    if (!title.empty()) {
        std::string framed = " " + std::string(title) + " ";
        int at = r.col + cp866::centre_offset(static_cast<int>(framed.size()), cols);
        s.put(r.row, at, framed, attr);
    }
    // Lines that would run into the bottom margin are dropped.
    for (std::size_t i = 0; i < lines.size() && static_cast<int>(i) + 4 <= rows; ++i)
        s.put(r.row + 2 + static_cast<int>(i), r.col + 2,
              std::string_view(lines[i]).substr(0, static_cast<std::size_t>(cols - 4)), attr);
    s.hide_cursor();
    for (;;) {
        int k = s.read_key();
        if (std::find(keys.begin(), keys.end(), k) != keys.end()) return k;
        s.beep();
    }
}

}  // namespace screen::detail
