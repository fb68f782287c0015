#include "runtime/text/latin.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// Every byte, in both the signed and the unsigned form a caller may hold it:
// the Latin small letters become their capitals, everything else (Cyrillic
// letters of either case, box drawing, controls) is left as it is.
TEST(LatinUpper, CapitalsTheTwentySixLatinLettersAndNothingElse) {
    constexpr std::string_view kSmall = "abcdefghijklmnopqrstuvwxyz";
    constexpr std::string_view kCapital = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int b = 0; b < 256; ++b) {
        const std::size_t letter = kSmall.find(static_cast<char>(b));
        const auto want =
            static_cast<unsigned char>(letter == std::string_view::npos ? b : kCapital[letter]);
        EXPECT_EQ(cp866::latin_upper(static_cast<unsigned char>(b)), want) << b;
        EXPECT_EQ(cp866::latin_upper(static_cast<char>(b)), static_cast<char>(want)) << b;
    }
    static_assert(cp866::latin_upper('z') == 'Z', "usable in constant expressions");
}

}  // namespace
