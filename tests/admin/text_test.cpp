// Fields going out as UTF-8 and coming in as the member form takes them;
// ISO dates of day numbers.

#include "admin/text.hpp"

#include <gtest/gtest.h>

#include "admin/dates.hpp"
#include "runtime/text/calendar.hpp"

namespace admin {
namespace {

// The member form's rules.
constexpr const CST::TextRule& kUser = CST::kUserNameRule;
constexpr const CST::TextRule& kFull = CST::kFullNameRule;
constexpr const CST::TextRule& kAddress = CST::kAddressRule;

TEST(Enter, TakesWhatTheFormTakesAndRefusesTheRest) {
    struct Case {
        const char* typed;
        CST::TextRule rule;
        std::string cp866;  // when taken
        std::string refusal;
    };
    // The limit counts CP866 characters after conversion. Eleven letters are one too many for the
    // user name and ten pass. An empty address is taken, while a user name of blanks only is
    // refused.
    const Case cases[] = {
        {"alex", kUser, "ALEX", ""},
        {"  Alex b  ", kUser, "ALEX B", ""},      // leading blanks go, as on completion
        {"петя", kUser, "\xAF\xA5\xE2\xEF", ""},  // Cyrillic is not upper-cased
        {"ёЁ№", kAddress, "\xF1\xF0\xFC", ""},
        {"", kAddress, "", ""},
        {"   ", kUser, "", "must not be blank"},
        {"ABCDEFGHIJK", kUser, "", "longer than 10 characters"},
        {"ABCDEFGHIJ", kUser, "ABCDEFGHIJ", ""},
        {"Иван\tИ", kFull, "", "a control character cannot be typed"},
        {"x☺", kFull, "", "\"☺\" cannot be typed (no CP866 character)"},
        {"\xFF", kFull, "", "not UTF-8 text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const Entered e = enter(c.typed, c.rule);
        EXPECT_EQ(e.refusal, c.refusal);
        // The converted bytes are compared only for a text that was taken; after a refusal nothing
        // is asked of them.
        if (c.refusal.empty()) {
            EXPECT_EQ(e.cp866, c.cp866);
        }
    }
}

TEST(Phone, SixDigitsWithOrWithoutHyphensOrNone) {
    // An empty optional means refused, while 0 is the accepted value of an empty text. Hyphens
    // come both or not at all, so "12-3456" is refused.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"", 0},         {"123456", 123456}, {"12-34-56", 123456}, {"012345", 12345}, {"12345", {}},
        {"1234567", {}}, {"12-3456", {}},    {"ab-cd-ef", {}},     {"12 34 56", {}},
    };
    for (const auto& [text, number] : cases) EXPECT_EQ(phone_number(text), number) << text;
    EXPECT_EQ(phone_text(0), "");
    // The number has lost its leading zero; padding to six digits brings it back, which lets the
    // round trip below hold.
    EXPECT_EQ(phone_text(12345), "012345");
    EXPECT_EQ(phone_number(phone_text(12345)), 12345);
}

TEST(Utf8Of, DropsTrailingBlanksAndNeverPassesAControlCharacter) {
    EXPECT_EQ(utf8_of(std::string_view("\x8F\xA5\xE2\xEF  ")), "Петя");
    EXPECT_EQ(utf8_of(std::string_view("\x1B[2J\x07 x ")), "←[2J• x");
    EXPECT_EQ(utf8_of(std::string_view("    ")), "");
    // Four letters are left once the trailing blanks go; their UTF-8 form would be eight bytes.
    EXPECT_EQ(shown_width("\x8F\xA5\xE2\xEF  "), 4u);
}

TEST(IsoDate, DayNumbersBothWays) {
    EXPECT_EQ(iso_date(0), "");
    // Day 0 has no date and gives an empty text; day 4 is the first of 1801.
    EXPECT_EQ(iso_date(4), "1801-01-01");
    for (auto [y, m, d] :
         {std::tuple{1972, 10, 22}, {2000, 2, 29}, {2071, 12, 31}, {2024, 3, 15}}) {
        const std::int32_t day = calendar::day_number(y, m, d);
        // Ten characters of a date and the terminator.
        char text[11];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
        EXPECT_EQ(iso_date(day), text);
        EXPECT_EQ(parse_iso_date(text), day);
    }
    // The first two have the right shape but name no day of the calendar: February 2024 has 29
    // days and February 2023 has 28.
    for (const char* bad :
         {"2024-02-30", "2023-02-29", "2024-2-01", "2024/02/01", "abcd-ef-gh", ""})
        EXPECT_EQ(parse_iso_date(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace admin
