/*
 * Checks how stored values become fixed-width screen text and come back. Dates go straight through
 * format_date and parse_date, while a Picture formats or stores through a Var bound to the
 * variable under test. A store that is refused must leave that variable as it was, so several
 * checks reuse the value left by the step before them.
 */
#include <gtest/gtest.h>

#include "runtime/screen/dates.hpp"
#include "runtime/screen/screen.hpp"

namespace {

using screen::Picture;
using screen::Var;

// Only days 1 to 9 show a blank for their first digit: 10, 20 and 30 keep it.
TEST(Dates, DayNumbersAndTheirTexts) {
    struct Case {
        std::int32_t day;
        const char* text;
    } cases[] = {
        {62755, "22-10-72"}, {72686, "31-12-99"}, {72687, " 1-01-00"}, {98984, "31-12-71"},
        {0, "        "},     {62743, "10-10-72"}, {62753, "20-10-72"}, {62763, "30-10-72"},
    };
    // Each pair is checked in both directions, which also fixes the century: 72 reads as 1972 (day
    // 62755) but 71 as 2071 (day 98984), so two-digit years cover 1972 to 2071.
    for (const auto& c : cases) {
        EXPECT_EQ(screen::format_date(c.day), c.text) << c.day;
        EXPECT_EQ(screen::parse_date(c.text), c.day) << c.text;
    }
    EXPECT_EQ(screen::day_number(1801, 1, 1), 4);
    // The text drops the century, so a date in 1801 is checked for formatting only.
    EXPECT_EQ(screen::format_date(4), " 1-01-01");
    EXPECT_EQ(screen::day_number(1972, 10, 22), 62755);
}

// A blank reads as zero only as the day's first digit: anywhere else it is a
// digit not typed, and the date is refused rather than guessed.
TEST(Dates, ReadingTakesABlankOnlyForTheDaysLeadingZeroAndRefusesImpossibleDates) {
    EXPECT_EQ(screen::parse_date(" 5-03-96"), screen::day_number(1996, 3, 5));
    EXPECT_EQ(screen::parse_date("05-03-96"), screen::day_number(1996, 3, 5));
    // 2000 is a leap year because 400 divides it; 29-02-99 below is refused because 1999 is not.
    EXPECT_EQ(screen::parse_date("29-02-00"), screen::day_number(2000, 2, 29));
    EXPECT_EQ(screen::parse_date("  -  -  "), 0);
    for (const char* bad : {"31-02-95", " 5-13-95", " 0-01-95", "29-02-99", "32-01-80", "1a-01-80",
                            "01/01/80", "01-01-  ", "01-01-2 ", "01-01- 7", "1 -01-27", "  -01-27",
                            " 1- 1-27", " 1-1 -27", "  -  -27", "01-  -  "})
        EXPECT_EQ(screen::parse_date(bad), std::nullopt) << bad;
}

TEST(Dates, TodayIsARealDayInThisCentury) {
    std::int32_t t = screen::today();
    EXPECT_GE(t, screen::day_number(2024, 1, 1));
    // The round trip holds only for years that two digits can name, up to 31-12-71.
    EXPECT_EQ(screen::parse_date(screen::format_date(t)), t);
}

TEST(Pictures, FormatAndStoreThroughEachKind) {
    std::int32_t n = 0;
    struct Case {
        Picture picture;
        std::int64_t value;
        const char* shown;
    } cases[] = {
        {Picture::date(), 62755, "22-10-72"},   {Picture::date(), 0, "        "},
        {Picture::phone(), 123456, "12-34-56"}, {Picture::phone(), 0, "00-00-00"},
        {Picture::phone(), 5, "00-00-05"},      {Picture::string(6), 42, "42    "},
    };
    for (const auto& c : cases) {
        n = static_cast<std::int32_t>(c.value);
        EXPECT_EQ(screen::format(c.picture, Var(n)), c.shown) << c.shown;
        // A value none of the cases expects, so a store that reports success without writing is
        // caught.
        n = -1;
        ASSERT_TRUE(screen::store(c.picture, c.shown, Var(n))) << c.shown;
        EXPECT_EQ(n, c.value) << c.shown;
    }
    n = 7;
    // In a phone, unlike a date, a blank in any position reads as zero: the pairs become 01, 20
    // and 03, giving 12003.
    EXPECT_TRUE(screen::store(Picture::phone(), " 1-2 - 3", Var(n)));
    EXPECT_EQ(n, 12003);
    for (const char* bad : {"12-ab-56", "12/34/56"}) {
        EXPECT_FALSE(screen::store(Picture::phone(), bad, Var(n))) << bad;
        EXPECT_EQ(n, 12003);
    }
    EXPECT_FALSE(screen::store(Picture::date(), "31-02-95", Var(n)));
    EXPECT_EQ(n, 12003);
}

TEST(Pictures, StringPictureOverAWiderTextStoresTheShownPartAndBlanks) {
    char var[40];
    Var(var).set_text("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd");
    EXPECT_EQ(screen::format(Picture::string(15), Var(var)), "ABCDEFGHIJKLMNO");
    // The picture shows 15 of the 40 characters, yet the store rewrites the whole variable: the 25
    // beyond the picture become blanks even though the shown text did not change.
    ASSERT_TRUE(screen::store(Picture::string(15), "ABCDEFGHIJKLMNO", Var(var)));
    EXPECT_EQ(std::string(var, 40), "ABCDEFGHIJKLMNO" + std::string(25, ' '));
}

TEST(Vars, TextsAndNumbersConvert) {
    char text[6];
    std::int16_t small = 0;
    std::uint8_t byte = 0;
    struct Packed {  // a record's number kept in a form of its own
        std::int64_t v = 0;
        std::int64_t get() const { return v; }
        void set(std::int64_t x) { v = x; }
    } packed;
    Var(text).set_text("toolongtext");
    EXPECT_EQ(Var(text).text(), "toolon");
    // Numbers go into a text left-aligned and blank-padded, and number() ignores that padding when
    // reading back.
    Var(text).set_number(-12);
    EXPECT_EQ(Var(text).text(), "-12   ");
    EXPECT_EQ(Var(text).number(), -12);
    Var(small).set_text(" 301 ");
    EXPECT_EQ(small, 301);
    Var(byte).set_text("x");
    EXPECT_EQ(byte, 0);
    Var(packed).set_number(1234567);
    EXPECT_EQ(Var(packed).text(), "1234567");
    EXPECT_TRUE(Var().empty());
}

}  // namespace
