// Frames and boxes as elements. Text elements refer to their characters, so
// every piece here is a view into static storage: a corner, or a run of line
// characters cut from a screen-wide line.

#include <algorithm>
#include <string>

#include "runtime/screen/screen.hpp"
#include "runtime/text/cp866.hpp"

namespace screen {

namespace {

std::string_view run_of(std::string_view glyph, int n) {
    static const std::string double_line(term::kCols, "═"_cp[0]);
    static const std::string single_line(term::kCols, "─"_cp[0]);
    const std::string& line = glyph == "═"_cp ? double_line : single_line;
    return std::string_view(line).substr(0,
                                         static_cast<std::size_t>(std::clamp(n, 0, term::kCols)));
}

// One horizontal edge from `col` over `cols` cells: the corners, and a joint
// at every divider column.
void edge(std::vector<Element>& out, int row, int col, int cols, const std::vector<int>& dividers,
          std::string_view left, std::string_view joint, std::string_view right,
          std::string_view line, std::uint8_t colour) {
    out.push_back(Text{row, col, left, colour});
    int from = col + 1;
    for (int d : dividers) {
        out.push_back(Text{row, from, run_of(line, d - from), colour});
        out.push_back(Text{row, d, joint, colour});
        from = d + 1;
    }
    int last = col + cols - 1;
    out.push_back(Text{row, from, run_of(line, last - from), colour});
    out.push_back(Text{row, last, right, colour});
}

}  // namespace

std::vector<Element> double_frame(int rows, int cols, std::uint8_t colour) {
    std::vector<Element> out;
    edge(out, 1, 1, cols, {}, "╔"_cp, {}, "╗"_cp, "═"_cp, colour);
    for (int r = 2; r < rows; ++r) {
        out.push_back(Text{r, 1, "║"_cp, colour});
        out.push_back(Text{r, cols, "║"_cp, colour});
    }
    edge(out, rows, 1, cols, {}, "╚"_cp, {}, "╝"_cp, "═"_cp, colour);
    return out;
}

std::vector<Element> single_box(int row, int col, int rows, int cols, std::vector<int> dividers,
                                std::uint8_t colour) {
    std::sort(dividers.begin(), dividers.end());
    std::vector<Element> out;
    edge(out, row, col, cols, dividers, "┌"_cp, "┬"_cp, "┐"_cp, "─"_cp, colour);
    for (int r = row + 1; r < row + rows - 1; ++r) {
        out.push_back(Text{r, col, "│"_cp, colour});
        for (int d : dividers) out.push_back(Text{r, d, "│"_cp, colour});
        out.push_back(Text{r, col + cols - 1, "│"_cp, colour});
    }
    edge(out, row + rows - 1, col, cols, dividers, "└"_cp, "┴"_cp, "┘"_cp, "─"_cp, colour);
    return out;
}

}  // namespace screen
