/*
 * Places a window, and saves what lies under it on construction to put it back on destruction.
 * Both ends use the shared state, so the Session must outlive the saved area. Overlapping areas
 * must be destroyed in reverse order of creation, or the cells of a closed window come back.
 */
#include "runtime/screen/window.hpp"

#include <algorithm>

namespace screen::detail {

namespace {
// Rounds down for a negative a too, given b above 0: -3 by 2 gives -((3 + 1) / 2) = -2, where
// plain division gives -1.
int floor_div(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
}  // namespace

Rect clip(const Rect& r) {
    int top = std::max(r.row, 1), left = std::max(r.col, 1);
    int bottom = std::min(r.row + r.rows - 1, term::kRows);
    int right = std::min(r.col + r.cols - 1, term::kCols);
    return {top, left, std::max(bottom - top + 1, 0), std::max(right - left + 1, 0)};
}

SavedArea::SavedArea(const Rect& r) : rect_(clip(r)) {
    auto& s = state();
    cells_.reserve(static_cast<std::size_t>(rect_.rows * rect_.cols));
    for (int y = rect_.row; y < rect_.row + rect_.rows; ++y)
        for (int x = rect_.col; x < rect_.col + rect_.cols; ++x) cells_.push_back(s.cell(y, x));
    cursor_row_ = s.frame.cursor_row;
    cursor_col_ = s.frame.cursor_col;
    cursor_visible_ = s.frame.cursor_visible;
    placed_ = s.cursor;
}

SavedArea::~SavedArea() {
    auto& s = state();
    std::size_t i = 0;
    for (int y = rect_.row; y < rect_.row + rect_.rows; ++y)
        for (int x = rect_.col; x < rect_.col + rect_.cols; ++x) s.cell(y, x) = cells_[i++];
    s.frame.cursor_row = cursor_row_;
    s.frame.cursor_col = cursor_col_;
    s.frame.cursor_visible = cursor_visible_;
    s.cursor = placed_;
    s.dirty = true;
}

Rect place_window(int rows, int cols, std::optional<Position> at) {
    if (at) return {at->row, at->col, rows, cols};
    const Rect& area = state().last_area;
    int top = area.row + 1;
    int left = area.col + floor_div(area.cols - cols, 2);
    // The outer max wins when the window is larger than the screen: it then starts at 1 and runs
    // off the far edge.
    top = std::max(std::min(top, term::kRows - rows + 1), 1);
    left = std::max(std::min(left, term::kCols - cols + 1), 1);
    return {top, left, rows, cols};
}

}  // namespace screen::detail
