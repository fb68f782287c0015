#pragma once
// What a window covers: the cells of its rectangle, the cursor and the
// PLACE_CURSOR setting, given back when it closes.

#include <optional>
#include <vector>

#include "runtime/screen/state.hpp"

namespace screen::detail {

class SavedArea {
public:
    explicit SavedArea(const Rect& r);
    ~SavedArea();
    SavedArea(const SavedArea&) = delete;
    SavedArea& operator=(const SavedArea&) = delete;

private:
    Rect rect_;
    std::vector<term::Cell> cells_;
    int cursor_row_, cursor_col_;
    bool cursor_visible_;
    std::optional<Position> placed_;
};

// Where a window of rows x cols goes: `at`, or floating by the last area
// written (one row below it, centred on its columns, shifted to fit).
Rect place_window(int rows, int cols, std::optional<Position> at);

// The rectangle clipped to the screen.
Rect clip(const Rect& r);

}  // namespace screen::detail
