// The field pictures over arbitrary typed text: a value a picture stored,
// shown through the picture and stored again, is the same value, and what a
// picture shows is exactly as wide as the picture.
//
// Input: one byte of choices (bits 0-2: the picture and the variable kind,
// bits 3-7: the width of a text picture), then the text of the field (for a
// text variable, first a byte for the variable's size).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/check.hpp"
#include "runtime/screen/screen.hpp"

namespace {

using screen::Picture;
using screen::Var;

// A record's LONG: four bytes, little-endian, as the loan dates are kept.
struct Long {
    unsigned char bytes[4] = {};
    std::int64_t get() const {
        std::uint32_t u = 0;
        for (int i = 3; i >= 0; --i) u = u << 8 | bytes[i];
        return static_cast<std::int32_t>(u);
    }
    void set(std::int64_t v) {
        auto u = static_cast<std::uint32_t>(v);
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(u);
            u >>= 8;
        }
    }
};

// Stores `shown`; if the picture took it, shows the value and stores that
// again. VALUE reads the variable back.
template <class Value>
void round_trip(const Picture& picture, std::string_view shown, const Var& var, Value value,
                const char* what) {
    if (!screen::store(picture, shown, var)) return;
    const auto stored = value();
    const std::string text = screen::format(picture, var);
    fuzz::check(text.size() == static_cast<std::size_t>(picture.width),
                std::string(what) + ": shown " + std::to_string(text.size()) + " wide");
    fuzz::check(screen::store(picture, text, var),
                std::string(what) + ": the text shown, \"" + text + "\", is refused");
    fuzz::check(value() == stored, std::string(what) + ": \"" + std::string(shown) +
                                       "\" stored, shown as \"" + text +
                                       "\" and stored again changes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int width = 1 + (data[0] >> 3);  // 1 to 32
    std::string_view shown(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] & 7) {
        case 0: {
            std::int32_t day = 0;
            round_trip(
                Picture::date(), shown, Var(day), [&] { return day; }, "date");
            break;
        }
        case 1: {
            Long day;
            round_trip(
                Picture::date(), shown, Var(day), [&] { return day.get(); }, "date LONG");
            break;
        }
        case 2: {
            std::int32_t phone = 0;
            round_trip(
                Picture::phone(), shown, Var(phone), [&] { return phone; }, "phone");
            break;
        }
        case 3: {
            // The variable's size in the text's first byte; a field's text
            // is as wide as the field.
            if (shown.empty()) break;
            char text[40];
            std::memset(text, 'x', sizeof text);
            const std::size_t n = 1 + static_cast<std::uint8_t>(shown[0]) % sizeof text;
            shown = shown.substr(1, static_cast<std::size_t>(width));
            round_trip(
                Picture::string(width), shown, Var(text, n), [&] { return std::string(text, n); },
                "text");
            break;
        }
        case 4: {
            shown = shown.substr(0, static_cast<std::size_t>(width));
            std::int32_t n = 0;
            round_trip(
                Picture::string(width), shown, Var(n), [&] { return n; }, "number");
            break;
        }
        case 5: {
            shown = shown.substr(0, static_cast<std::size_t>(width));
            std::int16_t n = 0;
            round_trip(
                Picture::string(width), shown, Var(n), [&] { return n; }, "short number");
            break;
        }
        default:
            break;
    }
    return 0;
}
