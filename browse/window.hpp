#pragma once
// The painted elements of a list's window, all built one way: the white
// double frame first, then colour areas, texts and the legend in the order
// they are added. A text takes the colour of the cells beneath it, so its
// area is added before it. The main menu's window is built the same way.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/screen/screen.hpp"

namespace browse {

// One key of a legend, in window columns: the key's name on its own
// magenta area, then "-" and what the key does on a grey area.
struct LegendKey {
    int area, area_cols;  // the key's area
    int name;             // where its name starts
    int does, does_cols;  // the area of what it does
    int dash;             // "-"; the words start two columns after it
};

// The INS/DEL/ENTER legend under a list's rows: a box from column 3 whose
// middle row holds the three keys, one in each cell.
struct Legend {
    int row;                        // the box's top row
    int cols;                       // the box's width
    std::vector<int> dividers;      // the columns between its cells
    std::array<LegendKey, 3> keys;  // INS, DEL and ENTER
    std::string_view inserts;       // what INS does, CP866
};

class Window {
public:
    Window(int rows, int cols);

    Window& area(int row, int col, int rows, int cols, std::uint8_t colour);
    Window& text(int row, int col, std::string_view cp866_text);
    Window& legend(const Legend& legend);

    std::vector<screen::Element> elements() const { return elements_; }

private:
    std::vector<screen::Element> elements_;
};

}  // namespace browse
