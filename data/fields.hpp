#pragma once
// The stored forms of the record fields that are not plain text. Record
// buffers are byte images laid out field by field with no padding, so
// numbers are kept as bytes and read and written through these types.

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace data {

// LONG: a 32-bit signed integer, little-endian, at any offset.
struct Long {
    std::array<unsigned char, 4> bytes{};

    constexpr std::int32_t get() const {
        std::uint32_t u = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                          std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
        return static_cast<std::int32_t>(u);
    }
    constexpr void set(std::int64_t value) {
        auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(u >> (8 * i));
    }
    friend bool operator==(const Long&, const Long&) = default;
};

// DECIMAL(7,0): packed decimal in 4 bytes: the sign in the first half-byte
// (0 positive, 0xD negative), then the seven digits, most significant first.
// Zero is four zero bytes.
struct Decimal7 {
    std::array<unsigned char, 4> bytes{};

    static constexpr std::int64_t kMax = 9'999'999;

    constexpr std::int64_t get() const {
        std::int64_t value = 0;
        for (int nibble = 1; nibble < 8; ++nibble) value = value * 10 + digit(nibble);
        return (bytes[0] >> 4) == 0xD ? -value : value;
    }
    // Values beyond seven digits keep their last seven.
    constexpr void set(std::int64_t value) {
        bool negative = value < 0;
        // 0 - u avoids negating the most negative value
        std::uint64_t magnitude =
            negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        magnitude %= 10'000'000;
        bytes = {};
        for (int nibble = 7; nibble >= 1; --nibble) {
            put(nibble, static_cast<unsigned char>(magnitude % 10));
            magnitude /= 10;
        }
        if (negative && get() != 0) bytes[0] = static_cast<unsigned char>(bytes[0] | 0xD0);
    }
    friend bool operator==(const Decimal7&, const Decimal7&) = default;

private:
    constexpr int digit(int nibble) const {
        unsigned char b = bytes[static_cast<std::size_t>(nibble / 2)];
        int d = nibble % 2 == 0 ? b >> 4 : b & 0x0F;
        return d > 9 ? 0 : d;  // a damaged half-byte reads as 0
    }
    constexpr void put(int nibble, unsigned char d) {
        auto& b = bytes[static_cast<std::size_t>(nibble / 2)];
        b = nibble % 2 == 0 ? static_cast<unsigned char>((b & 0x0F) | (d << 4))
                            : static_cast<unsigned char>((b & 0xF0) | d);
    }
};

// Fills a text field with blanks.
template <std::size_t N>
constexpr void blank(char (&text)[N]) {
    for (auto& c : text) c = ' ';
}

// Stores text in a text field: blank-padded, or cut to the field's size.
template <std::size_t N>
void put_text(char (&field)[N], std::string_view text) {
    blank(field);
    if (!text.empty()) std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

}  // namespace data
