#pragma once
// What every frame the program presents must be, whatever keys led to it.

#include <optional>
#include <string>

#include "runtime/term/terminal.hpp"

namespace random_keys {

// The first thing wrong with the frame, in words; none when it is sound:
// - the cursor, when shown, stands on the screen;
// - every cell holds a printable CP866 byte: the program draws only its own
//   texts, typed keys (32 and up) and blank-padded fields, so a control byte
//   means a cell drawn from bytes that were never a text;
// - no text is drawn in its own background colour (it could not be read).
std::optional<std::string> frame_fault(const term::Frame& frame);

// The frame shows the "Program Stop" window.
bool shows_stop_window(const term::Frame& frame);

// The frame as text, with the cursor's place, for a report.
std::string picture(const term::Frame& frame);

}  // namespace random_keys
