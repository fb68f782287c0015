/*
 * Converts between the records' CP866 bytes and UTF-8, and between phone numbers and their text.
 * Outgoing fields are trimmed and turned into glyphs byte by byte; entered text is decoded, mapped
 * to CP866 one character at a time and then held to its TextRule. Command-line arguments pass from
 * the locale's codeset through UTF-8. Refused input comes back as an empty optional or a refusal
 * text.
 */
#include "admin/text.hpp"

#include "runtime/text/codeset.hpp"
#include "runtime/text/cp866.hpp"
#include "runtime/text/latin.hpp"

namespace admin {
namespace {

std::string_view trimmed(std::string_view field) {
    // The explicit length 2 keeps the NUL in the set, so fields padded with blanks or NULs are
    // both trimmed.
    std::size_t end = field.find_last_not_of(std::string_view(" \0", 2));
    return end == std::string_view::npos ? std::string_view{} : field.substr(0, end + 1);
}

}  // namespace

std::string utf8_of(std::string_view cp866_field) {
    std::string out;
    for (char c : trimmed(cp866_field))
        cp866::append_utf8(out, cp866::glyph(static_cast<std::uint8_t>(c)));
    return out;
}

std::size_t shown_width(std::string_view cp866_field) {
    return trimmed(cp866_field).size();
}

Entered enter(std::string_view utf8, const CST::TextRule& rule) {
    Entered e;
    // The loop has no step of its own: decode_utf8() moves pos past each character.
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t cp = cp866::decode_utf8(utf8, pos);
        // U+FFFD stands for a decoding error here, so that character itself, if typed, is refused
        // with the same message.
        if (cp == 0xFFFD) return {{}, "not UTF-8 text"};
        std::optional<std::uint8_t> byte = cp866::from_unicode(cp);
        if (!byte) {
            std::string shown;
            cp866::append_utf8(shown, cp);
            return {{}, "\"" + shown + "\" cannot be typed (no CP866 character)"};
        }
        if (*byte < 0x20 || *byte == 0x7F) return {{}, "a control character cannot be typed"};
        char c = static_cast<char>(*byte);
        if (rule.upper) c = cp866::latin_upper(c);
        e.cp866 += c;
    }
    // Trimming comes before the width test, so outer blanks do not count: " AB " fits a width of
    // 2. Inner blanks stay.
    std::size_t first = e.cp866.find_first_not_of(' ');
    e.cp866 = first == std::string::npos
                  ? std::string{}
                  : e.cp866.substr(first, e.cp866.find_last_not_of(' ') - first + 1);
    if (rule.required && e.cp866.empty()) e.refusal = "must not be blank";
    if (e.cp866.size() > static_cast<std::size_t>(rule.width))
        e.refusal = "longer than " + std::to_string(rule.width) + " characters";
    return e;
}

// "12-34-56" and "123456" both give 123456, while "12-3456" gives nothing. The limit of six digits
// also keeps std::stoll in range.
std::optional<std::int64_t> phone_number(std::string_view text) {
    if (text.empty()) return 0;
    std::string digits;
    if (text.size() == 8 && text[2] == '-' && text[5] == '-')
        digits = std::string(text.substr(0, 2)) + std::string(text.substr(3, 2)) +
                 std::string(text.substr(6, 2));
    else
        digits = text;
    if (digits.size() != 6 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoll(digits);
}

// Pads to six digits but keeps the sign and any further digits: 1234 gives "001234" and -1234567
// gives "-1234567".
std::string phone_text(std::int64_t number) {
    if (number == 0) return {};
    std::string s = std::to_string(number < 0 ? -number : number);
    if (s.size() < 6) s.insert(0, 6 - s.size(), '0');
    return number < 0 ? "-" + s : s;
}

std::string caseless(std::string_view cp866) {
    std::string out(cp866);
    for (char& ch : out) {
        const auto c = static_cast<unsigned char>(ch);
        unsigned char small = c;
        // CP866 splits the small Cyrillic letters into two runs, hence two offsets: 0x80 goes to
        // 0xA0, but 0x90 to 0xE0. From 0xF0 to 0xF7 each capital is even and its small letter
        // follows it, as 0xF0 and 0xF1.
        if (c >= 'A' && c <= 'Z')
            small = static_cast<unsigned char>(c + 0x20);
        else if (c >= 0x80 && c <= 0x8F)
            small = static_cast<unsigned char>(c + 0x20);  // А-П
        else if (c >= 0x90 && c <= 0x9F)
            small = static_cast<unsigned char>(c + 0x50);  // Р-Я
        else if (c >= 0xF0 && c <= 0xF7 && c % 2 == 0)
            small = static_cast<unsigned char>(c + 1);
        ch = static_cast<char>(small);
    }
    return out;
}

std::optional<std::string> utf8_of_argument(std::string_view typed) {
    return codeset::to_utf8(codeset::of_locale(), typed);
}

// Unlike enter(), applies no trimming, case change or width limit.
std::optional<std::string> cp866_of_argument(std::string_view typed) {
    const std::optional<std::string> utf8 = utf8_of_argument(typed);
    if (!utf8) return std::nullopt;
    std::string out;
    for (std::size_t pos = 0; pos < utf8->size();) {
        const std::optional<std::uint8_t> byte =
            cp866::from_unicode(cp866::decode_utf8(*utf8, pos));
        if (!byte) return std::nullopt;
        out += static_cast<char>(*byte);
    }
    return out;
}

// Unlike phone_text(), drops the sign and any digits above the sixth: -1234567 shows as
// "23-45-67". Only a stored 0 is blank; 1000000 shows as "00-00-00".
std::string phone_shown(std::int64_t number) {
    if (number == 0) return {};
    // the form's picture: the last six digits of the magnitude
    std::string digits = std::to_string((number < 0 ? -number : number) % 1000000);
    digits.insert(0, 6 - digits.size(), '0');
    return digits.substr(0, 2) + "-" + digits.substr(2, 2) + "-" + digits.substr(4, 2);
}

}  // namespace admin
