/*
 * Checks the CP866 conversions: literals, single bytes, drawn glyphs and UTF-8 text, including
 * characters and sequences that cannot be converted.
 */
#include "runtime/text/cp866.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Cp866, LiteralsBecomeCp866AtCompileTime) {
    constexpr std::string_view title = "Члены клуба"_cp;
    // Eleven characters make eleven bytes, though the same text takes 21 in UTF-8.
    static_assert(title.size() == 11);
    EXPECT_EQ(title, std::string_view("\x97\xab\xa5\xad\xeb \xaa\xab\xe3\xa1\xa0"));
    static_assert("╔═╗║╚╝"_cp == std::string_view("\xc9\xcd\xbb\xba\xc8\xbc"));
    static_assert("ЁёR.T.W."_cp == std::string_view("\xf0\xf1R.T.W."));
}

// This holds only if to_unicode() gives no two bytes the same code point.
TEST(Cp866, EveryByteRoundTripsThroughUnicode) {
    for (int b = 0; b < 256; ++b) {
        auto cp = cp866::to_unicode(static_cast<std::uint8_t>(b));
        ASSERT_EQ(cp866::from_unicode(cp), b) << b;
    }
}

TEST(Cp866, ControlBytesAreDrawnAsGlyphsNeverAsControls) {
    for (int b : {0x00, 0x07, 0x1B, 0x0A, 0x7F}) {
        char32_t g = cp866::glyph(static_cast<std::uint8_t>(b));
        EXPECT_TRUE(g == 0x20 || g >= 0xA0) << b;
    }
    EXPECT_EQ(cp866::glyph(0x1B), U'←');
}

TEST(Cp866, Utf8ConversionBothWays) {
    EXPECT_EQ(cp866::to_utf8("Вещь"_cp), "Вещь");
    EXPECT_EQ(cp866::from_utf8("Имя ☃"), std::string("Имя "_cp) + "?");
    std::size_t pos = 0;
    EXPECT_EQ(cp866::decode_utf8("\xD0", pos), U'\xFFFD');  // truncated sequence
    // One byte is consumed even on failure, so a decoding loop moves on.
    EXPECT_EQ(pos, 1u);
}

}  // namespace
