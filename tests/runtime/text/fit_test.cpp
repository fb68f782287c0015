/*
 * Runs the fitting and centring helpers over tables of texts and widths; widths count CP866 bytes,
 * one to a character.
 */
#include "runtime/text/fit.hpp"

#include <gtest/gtest.h>

#include "runtime/text/cp866.hpp"

namespace {

using cp866::OddBlank;

// A zero or negative width gives an empty string rather than an error.
TEST(Fit, CutsOrPadsToTheWidth) {
    struct Case {
        std::string_view text;
        int width;
        std::string fitted;
    } cases[] = {
        {"abc", 5, "abc  "},
        {"abcdef", 4, "abcd"},
        {"abcd", 4, "abcd"},
        {"", 3, "   "},
        {"abc", 0, ""},
        {"abc", -2, ""},
        {"Иван"_cp, 6, std::string("Иван"_cp) + "  "},
    };
    for (const Case& c : cases) EXPECT_EQ(cp866::fit(c.text, c.width), c.fitted) << c.text;
}

// The odd blank after the text (the form's message line) or before it (the
// start-up notices), the text trimmed first and cut to the width.
TEST(Centred, TrimsThenCentresWithTheOddBlankWhereAsked) {
    struct Case {
        std::string_view text;
        int width;
        OddBlank odd;
        std::string centred;
    } cases[] = {
        {"abc", 10, OddBlank::kAfter, "   abc    "},  {"abc", 10, OddBlank::kBefore, "    abc   "},
        {"abcd", 10, OddBlank::kAfter, "   abcd   "}, {"abcd", 10, OddBlank::kBefore, "   abcd   "},
        {"  ab  ", 6, OddBlank::kAfter, "  ab  "},    {"   a b", 6, OddBlank::kBefore, "  a b "},
        {"abcdefgh", 5, OddBlank::kBefore, "abcde"},  {" abcdef ", 6, OddBlank::kAfter, "abcdef"},
        {"      ", 4, OddBlank::kAfter, "    "},      {"", 3, OddBlank::kBefore, "   "},
    };
    // "   a b" in 6 is trimmed to 3 characters, leaving 3 blanks: kBefore puts 2 in front and 1
    // behind. Trimming first also lets " abcdef " fit whole into 6.
    for (const Case& c : cases)
        EXPECT_EQ(cp866::centred(c.text, c.width, c.odd), c.centred)
            << "'" << c.text << "' in " << c.width;
}

// A length of 3 in 10 leaves 7 blanks, so the offset is 3, or 4 with the odd blank before. A text
// longer than the width starts at 0, not at a negative offset.
TEST(Centred, OffsetOfATextOfAGivenLength) {
    EXPECT_EQ(cp866::centre_offset(3, 10), 3);
    EXPECT_EQ(cp866::centre_offset(3, 10, OddBlank::kBefore), 4);
    EXPECT_EQ(cp866::centre_offset(4, 10, OddBlank::kBefore), 3);
    EXPECT_EQ(cp866::centre_offset(12, 10, OddBlank::kBefore), 0);
}

}  // namespace
