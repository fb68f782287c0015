/*
 * Gives key codes their texts: named keys come from a fixed table searched by code, printable ones
 * from a table of quoted glyphs built on first use.
 */
#include "runtime/term/keys.hpp"

#include <array>
#include <string>
#include <utility>

#include "runtime/text/cp866.hpp"

namespace key {

namespace {

// A key constant without a row here is named "unknown key"; name() compares codes, so it does not
// depend on the row order.
constexpr Named kNamed[] = {
    {ESC, "Esc"},
    {ENTER, "Enter"},
    {BACKSPACE, "Backspace"},
    {TAB, "Tab"},
    {SHIFT_TAB, "Shift+Tab"},
    {HOME, "Home"},
    {UP, "Up"},
    {PGUP, "PgUp"},
    {LEFT, "Left"},
    {RIGHT, "Right"},
    {END, "End"},
    {CTRL_LEFT, "Ctrl+Left"},
    {CTRL_RIGHT, "Ctrl+Right"},
    {DOWN, "Down"},
    {PGDN, "PgDn"},
    {INS, "Ins"},
    {DEL, "Del"},
    {F1, "F1"},
    {SHIFT_F1, "Shift+F1"},
    {CTRL_HOME, "Ctrl+Home"},
    {CTRL_END, "Ctrl+End"},
    {F3, "F3"},
    {F4, "F4"},
    {CTRL_ESC, "Ctrl+Esc"},
    {CTRL_ENTER, "Ctrl+Enter"},
    {F5, "F5"},
    {F6, "F6"},
    {F7, "F7"},
    {CTRL_PGUP, "Ctrl+PgUp"},
    {F8, "F8"},
    {F9, "F9"},
    {F11, "F11"},
    {CTRL_PGDN, "Ctrl+PgDn"},
    {F12, "F12"},
};

// Printable characters are named by their glyph in quotes, as UTF-8.
std::array<std::string, 256> make_printable_names() {
    std::array<std::string, 256> names;
    // Entries 0 to 31 stay empty; name() never reads them.
    for (int b = 32; b < 256; ++b) {
        std::string s(1, '\'');
        cp866::append_utf8(s, cp866::glyph(static_cast<std::uint8_t>(b)));
        s.push_back('\'');
        names[static_cast<std::size_t>(b)] = std::move(s);
    }
    return names;
}

}  // namespace

std::span<const Named> named_keys() {
    return kNamed;
}

const char* name(int code) {
    if (code == 0) return "none";
    if (code >= 32 && code < 256) {
        // Static because the caller gets a pointer into these strings: code 97 returns "'a'",
        // still valid after the call.
        static const std::array<std::string, 256> printable = make_printable_names();
        return printable[static_cast<std::size_t>(code)].c_str();
    }
    for (const Named& n : kNamed)
        if (n.code == code) return n.text;
    // Reached by 1 to 31, by negative codes such as Decoder::kRefused (-1), and by codes from 256
    // up without a row.
    return "unknown key";
}

}  // namespace key
