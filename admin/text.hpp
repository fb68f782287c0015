#pragma once
// The records' CP866 text fields going out as UTF-8 and coming in as the
// member form's entry would take them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/member_rules.hpp"

namespace admin {

// A field for people and spreadsheets: trailing blanks dropped, every byte as
// the glyph the screen shows for it, so no control character from a file
// reaches a terminal.
std::string utf8_of(std::string_view cp866_field);

template <std::size_t N>
std::string utf8_of(const char (&field)[N]) {
    return utf8_of(std::string_view(field, N));
}

// Characters in a field's text (a CP866 byte is one, blanks dropped as
// utf8_of drops them).
std::size_t shown_width(std::string_view cp866_field);

// What the member form's entry field makes of a typed text.
struct Entered {
    std::string cp866;    // without leading or trailing blanks
    std::string refusal;  // not empty: the form would not take the text
};
// Leading blanks are removed, as the form does on completion; a character
// CP866 lacks, a control character or more than the rule's width refuse the
// text, as the form refuses the key.
Entered enter(std::string_view utf8, const CST::TextRule& rule);

// A CP866 text with its capitals made small letters, Latin and Cyrillic
// (Ё, Є, Ї and Ў too), so that texts compare without regard to case.
std::string caseless(std::string_view cp866);

// A command-line argument, typed in the locale's codeset, as UTF-8; nothing
// when it holds bytes no character of the codeset.
std::optional<std::string> utf8_of_argument(std::string_view typed);

// A command-line argument, typed in the locale's codeset, as CP866; nothing
// when it holds a character CP866 lacks or bytes no character of the
// codeset.
std::optional<std::string> cp866_of_argument(std::string_view typed);

// A phone number as the form's nn-nn-nn picture holds it: six digits, with
// or without those hyphens; empty is 0. Nothing for any other text.
std::optional<std::int64_t> phone_number(std::string_view text);
// The six digits of a stored phone number; empty for 0.
std::string phone_text(std::int64_t number);
// A stored phone number as the member form shows it, "12-34-56"; empty for 0.
std::string phone_shown(std::int64_t number);

}  // namespace admin
