/*
 * Judges one frame and turns it into text for a report. The cursor is checked first, then the
 * cells from the top left, row by row, and the first breach ends the search, so a fault names a
 * single place. Frames count rows and columns from 0, while the messages count from 1.
 */
#include "tests/random/frame_check.hpp"

#include <cstdio>

#include "runtime/term/headless.hpp"

namespace random_keys {

namespace {

std::string at(int row, int col) {
    return " at row " + std::to_string(row + 1) + ", column " + std::to_string(col + 1);
}

std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// The background as the 16-colour renderer shows it: bit 7 is its bright half.
int background(std::uint8_t attr) {
    // Attribute 0x99 gives 1 from bits 4 to 6 plus 8 from bit 7, so 9, which equals its low four
    // bits: such text would be invisible.
    return ((attr >> 4) & 0x07) | ((attr & 0x80) ? 0x08 : 0);
}

bool blank_glyph(std::uint8_t ch) {
    return ch == ' ' || ch == 0xFF;  // 0xFF is the no-break space
}

}  // namespace

std::optional<std::string> frame_fault(const term::Frame& frame) {
    // A hidden cursor may hold any position.
    if (frame.cursor_visible && (frame.cursor_row < 0 || frame.cursor_row >= term::kRows ||
                                 frame.cursor_col < 0 || frame.cursor_col >= term::kCols))
        return "the cursor is shown off the screen" + at(frame.cursor_row, frame.cursor_col);
    for (int row = 0; row < term::kRows; ++row) {
        for (int col = 0; col < term::kCols; ++col) {
            const term::Cell& cell = frame.at(row, col);
            if (cell.ch < 0x20 || cell.ch == 0x7F)
                return "control byte " + hex(cell.ch) + at(row, col);
            // Blanks are exempt because they have no strokes to lose: a space with attribute 0x11
            // passes, a letter with it does not.
            if (!blank_glyph(cell.ch) && (cell.attr & 0x0F) == background(cell.attr))
                return "text in its own background colour (attribute " + hex(cell.attr) + ")" +
                       at(row, col);
        }
    }
    return std::nullopt;
}

bool shows_stop_window(const term::Frame& frame) {
    for (int row = 0; row < term::kRows; ++row)
        if (term::render_row(frame, row).find(" Program Stop ") != std::string::npos) return true;
    return false;
}

std::string picture(const term::Frame& frame) {
    std::string out = term::render_text(frame);
    out += frame.cursor_visible ? "(cursor at row " + std::to_string(frame.cursor_row + 1) +
                                      ", column " + std::to_string(frame.cursor_col + 1) + ")\n"
                                : "(cursor hidden)\n";
    return out;
}

}  // namespace random_keys
