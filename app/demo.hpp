#pragma once
// The demonstration screen, shown until the start-up procedure lands: a
// window with the double frame and Russian texts, an entry field, a menu and
// a list bar, each showing back what it took.

namespace demo {

// The screen's layout, so tests can find its parts.
inline constexpr int kTop = 5;  // the window's top-left on the screen
inline constexpr int kLeft = 16;
inline constexpr int kRows = 16;
inline constexpr int kCols = 50;

// Runs the screen until Esc in its entry field or Ctrl+Esc (F10).
// REQUIRES: a screen::Session is alive.
void run_demo();

}  // namespace demo
