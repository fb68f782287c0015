#pragma once
// CP866, the code page of every text inside the program: record buffers,
// screen cells and key codes 32 to 255. This is the one table the program has;
// source files hold Russian texts as UTF-8 literals and turn them into CP866
// at compile time with the `_cp` literal:
//
//   constexpr std::string_view title = "Члены клуба"_cp;   // 11 CP866 bytes
//
// A literal holding a character CP866 lacks does not compile.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cp866 {

// Unicode code point of each CP866 byte read as text: 0x00-0x7F are ASCII.
inline constexpr std::array<char32_t, 128> kUpperHalf = {
    // 0x80-0x9F: А-Я
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A,
    0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425,
    0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    // 0xA0-0xAF: а-п
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A,
    0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    // 0xB0-0xDF: shades, box drawing and blocks
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551,
    0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568,
    0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588,
    0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0-0xEF: р-я
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A,
    0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    // 0xF0-0xFF
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7,
    0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};

// The glyphs the PC screen shows for the control bytes 0x00-0x1F (0x00 is
// blank); 0x7F shows as U+2302. Drawing never sends a control byte.
inline constexpr std::array<char32_t, 32> kControlGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
inline constexpr char32_t kDeleteGlyph = 0x2302;

// The code point of `byte` read as text.
constexpr char32_t to_unicode(std::uint8_t byte) {
    return byte < 0x80 ? char32_t{byte} : kUpperHalf[byte - 0x80];
}

// The code point drawn for `byte` in a screen cell: never a control character.
constexpr char32_t glyph(std::uint8_t byte) {
    if (byte < 0x20) return kControlGlyphs[byte];
    if (byte == 0x7F) return kDeleteGlyph;
    return to_unicode(byte);
}

// The CP866 byte of a code point, if CP866 has it. Control code points map to
// themselves (they are never drawn as such, see glyph()).
constexpr std::optional<std::uint8_t> from_unicode(char32_t cp) {
    if (cp < 0x80) return static_cast<std::uint8_t>(cp);
    for (std::size_t i = 0; i < kUpperHalf.size(); ++i)
        if (kUpperHalf[i] == cp) return static_cast<std::uint8_t>(0x80 + i);
    return std::nullopt;
}

// Decodes one UTF-8 sequence at s[pos]; advances pos. Returns U+FFFD for a
// malformed sequence (consuming one byte).
constexpr char32_t decode_utf8(std::string_view s, std::size_t& pos) {
    auto b0 = static_cast<unsigned char>(s[pos]);
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || pos + len > s.size()) {
        ++pos;
        return 0xFFFD;
    }
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t i = 1; i < len; ++i) {
        auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    pos += len;
    return cp;
}

// UTF-8 text to CP866; characters CP866 lacks become '?'.
std::string from_utf8(std::string_view utf8);
// CP866 text to UTF-8, bytes read as text (controls stay controls).
std::string to_utf8(std::string_view cp866_text);
// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t cp);

namespace detail {
template <std::size_t N>
struct Utf8Literal {
    char bytes[N]{};
    consteval Utf8Literal(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) bytes[i] = s[i];
    }
    consteval std::size_t length() const {
        std::string_view v(bytes, N - 1);
        std::size_t n = 0;
        for (std::size_t pos = 0; pos < v.size(); ++n) decode_utf8(v, pos);
        return n;
    }
};

template <std::size_t N>
struct Encoded {
    char bytes[N + 1]{};
};

template <Utf8Literal L>
consteval auto encode() {
    Encoded<L.length()> out{};
    std::string_view v(L.bytes, sizeof(L.bytes) - 1);
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < v.size();) {
        auto byte = from_unicode(decode_utf8(v, pos));
        if (!byte) throw "character outside CP866";  // a compile error in consteval
        out.bytes[n++] = static_cast<char>(*byte);
    }
    return out;
}

template <Utf8Literal L>
inline constexpr auto kEncoded = encode<L>();
}  // namespace detail

}  // namespace cp866

// "Текст"_cp: the CP866 bytes of a UTF-8 literal, made at compile time.
template <cp866::detail::Utf8Literal L>
constexpr std::string_view operator""_cp() {
    return {cp866::detail::kEncoded<L>.bytes, sizeof(cp866::detail::kEncoded<L>.bytes) - 1};
}
