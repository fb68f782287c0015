#pragma once
// Key codes: a printable character is its CP866 byte (32 to 255); named keys
// are 256 and up. The codes the procedures test are fixed; the other named
// keys have codes of their own in the same range. This is the one table.

#include <span>

namespace key {

inline constexpr int ESC = 256;
inline constexpr int ENTER = 257;
inline constexpr int BACKSPACE = 258;
inline constexpr int TAB = 259;
inline constexpr int SHIFT_TAB = 260;
inline constexpr int HOME = 261;
inline constexpr int UP = 262;
inline constexpr int PGUP = 263;
inline constexpr int LEFT = 264;
inline constexpr int RIGHT = 265;
inline constexpr int END = 266;
inline constexpr int CTRL_LEFT = 267;
inline constexpr int CTRL_RIGHT = 268;
inline constexpr int DOWN = 269;
inline constexpr int PGDN = 270;
inline constexpr int INS = 271;
inline constexpr int DEL = 272;
inline constexpr int F1 = 273;
inline constexpr int SHIFT_F1 = 274;
inline constexpr int CTRL_HOME = 275;
inline constexpr int CTRL_END = 276;
inline constexpr int F3 = 277;
inline constexpr int F4 = 278;
inline constexpr int CTRL_ESC = 279;    // also F10
inline constexpr int CTRL_ENTER = 280;  // also F2
inline constexpr int F5 = 281;
inline constexpr int F6 = 282;
inline constexpr int F7 = 283;
inline constexpr int CTRL_PGUP = 284;
inline constexpr int F8 = 285;
inline constexpr int F9 = 286;
inline constexpr int F11 = 287;
inline constexpr int CTRL_PGDN = 288;
inline constexpr int F12 = 289;

// The text a key code is known by in tests and messages ("Ctrl+Enter", "'a'").
const char* name(int code);

// The named keys' texts, one entry a code: the table name() reads.
struct Named {
    int code;
    const char* text;
};
std::span<const Named> named_keys();

}  // namespace key
