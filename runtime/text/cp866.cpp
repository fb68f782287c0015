/*
 * Converts whole strings between UTF-8 and CP866 at run time, a character per loop turn, using the
 * header's lookup and decoding functions.
 */
#include "runtime/text/cp866.hpp"

namespace cp866 {

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+2591 becomes E2 96 91.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string from_utf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        // Even malformed input advances pos, so the loop ends; the U+FFFD returned has no CP866
        // byte and becomes '?'.
        auto byte = from_unicode(decode_utf8(utf8, pos));
        out += byte ? static_cast<char>(*byte) : '?';
    }
    return out;
}

std::string to_utf8(std::string_view cp866_text) {
    std::string out;
    // Cyrillic letters take two bytes; box drawing takes three, so out may still grow.
    out.reserve(cp866_text.size() * 2);
    for (char c : cp866_text) append_utf8(out, to_unicode(static_cast<std::uint8_t>(c)));
    return out;
}

}  // namespace cp866
