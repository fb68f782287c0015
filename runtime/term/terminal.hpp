#pragma once
// The boundary between the screen services and whatever shows the screen: the
// real terminal (tty.hpp) or the headless one of the tests (headless.hpp).

#include <array>
#include <cstdint>

namespace term {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

// One cell of the PC text screen: a CP866 byte and its colour attribute (low
// nibble foreground, bits 4-6 background, PC colour order).
struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// The whole screen as the program means it to be seen.
struct Frame {
    std::array<Cell, kRows * kCols> cells{};
    int cursor_row = 0;  // 0-based
    int cursor_col = 0;
    bool cursor_visible = false;

    Cell& at(int row, int col) { return cells[static_cast<std::size_t>(row * kCols + col)]; }
    const Cell& at(int row, int col) const {
        return cells[static_cast<std::size_t>(row * kCols + col)];
    }
    friend bool operator==(const Frame&, const Frame&) = default;
};

class Terminal {
public:
    virtual ~Terminal() = default;

    // Makes `frame` what the user sees (sending only what changed).
    virtual void present(const Frame& frame) = 0;
    // Waits for the next key and returns its code (keys.hpp).
    virtual int read_key() = 0;
    // The code of the key waiting to be read, without taking it; 0 when none.
    virtual int peek_key() = 0;
    // The bell.
    virtual void beep() = 0;
};

}  // namespace term
