/*
 * Looks up a key's name in a fixed table and gives the bytes to send for it. Where terminals
 * differ, the plain name has one form and the others carry a suffix in brackets.
 */
#include "tests/e2e/xterm_keys.hpp"

#include <array>
#include <utility>

namespace e2e {
namespace {

// The size must match the number of entries: one too few does not compile, and a spare one would
// be an empty pair that an empty name finds. In the modified forms the parameter 2 is Shift and 5
// is Ctrl.
constexpr std::array<std::pair<std::string_view, std::string_view>, 42> kKeys = {{
    {"Enter", "\r"},
    {"Esc", "\x1b"},
    {"Backspace", "\x7f"},
    {"Tab", "\t"},
    {"Shift+Tab", "\x1b[Z"},
    {"Up", "\x1b[A"},
    {"Down", "\x1b[B"},
    {"Right", "\x1b[C"},
    {"Left", "\x1b[D"},
    {"Home", "\x1b[H"},
    {"End", "\x1b[F"},
    {"PgUp", "\x1b[5~"},
    {"PgDn", "\x1b[6~"},
    {"Ins", "\x1b[2~"},
    {"Del", "\x1b[3~"},
    {"F1", "\x1bOP"},
    {"F2", "\x1bOQ"},
    {"F3", "\x1bOR"},
    {"F4", "\x1bOS"},
    {"F5", "\x1b[15~"},
    {"F6", "\x1b[17~"},
    {"F7", "\x1b[18~"},
    {"F8", "\x1b[19~"},
    {"F9", "\x1b[20~"},
    {"F10", "\x1b[21~"},
    {"F11", "\x1b[23~"},
    {"F12", "\x1b[24~"},
    {"Shift+F1", "\x1b[1;2P"},
    {"Ctrl+Left", "\x1b[1;5D"},
    {"Ctrl+Right", "\x1b[1;5C"},
    {"Ctrl+Home", "\x1b[1;5H"},
    {"Ctrl+End", "\x1b[1;5F"},
    {"Ctrl+PgUp", "\x1b[5;5~"},
    {"Ctrl+PgDn", "\x1b[6;5~"},
    // kitty's protocol
    {"Ctrl+Enter", "\x1b[13;5u"},
    {"Ctrl+Esc", "\x1b[27;5u"},
    // xterm's modifyOtherKeys
    {"Ctrl+Enter (xterm)", "\x1b[27;5;13~"},
    {"Ctrl+Esc (xterm)", "\x1b[27;5;27~"},
    // the Linux console
    {"F1 (linux)", "\x1b[[A"},
    {"F2 (linux)", "\x1b[[B"},
    {"Home (linux)", "\x1b[1~"},
    {"End (linux)", "\x1b[4~"},
}};

}  // namespace

// Names match exactly, case included. The view returned points at a literal, so it stays valid.
std::optional<std::string_view> key_sequence(std::string_view name) {
    for (const auto& [key, bytes] : kKeys)
        if (key == name) return bytes;
    return std::nullopt;
}

}  // namespace e2e
