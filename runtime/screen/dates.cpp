/*
 * Turns day numbers into the eight-character dd-mm-yy text and back, leaving the date arithmetic
 * to calendar; 0 and a blank text stand for each other in both directions.
 */
#include "runtime/screen/dates.hpp"

#include "runtime/text/fit.hpp"

namespace screen {

std::string format_date(std::int32_t day) {
    if (day == 0) return std::string(8, ' ');
    const calendar::Date c = calendar::date_of(day);
    // The second modulo keeps yy in 0..99 even for a negative year, so both digits below stay
    // digits.
    int yy = static_cast<int>(((c.year % 100) + 100) % 100);
    std::string s = "dd-mm-yy";
    s[0] = c.day < 10 ? ' ' : static_cast<char>('0' + c.day / 10);
    s[1] = static_cast<char>('0' + c.day % 10);
    s[3] = static_cast<char>('0' + c.month / 10);
    s[4] = static_cast<char>('0' + c.month % 10);
    s[6] = static_cast<char>('0' + yy / 10);
    s[7] = static_cast<char>('0' + yy % 10);
    return s;
}

std::optional<std::int32_t> parse_date(std::string_view text) {
    // The fixed positions read below, up to 7, need all eight characters.
    std::string s = cp866::fit(text, 8);
    if (s.find_first_not_of(' ') == std::string::npos) return 0;
    if ((s[2] != '-' && s[2] != ' ') || (s[5] != '-' && s[5] != ' ')) return std::nullopt;
    static constexpr std::size_t kDigits[] = {0, 1, 3, 4, 6, 7};
    bool any = false;
    for (std::size_t at : kDigits) any = any || s[at] != ' ';
    // Separators without a digit, as in "  -  -  ", count as no date too.
    if (!any) return 0;
    // A blank stands only for the leading zero of a day (" 1-01-27"); a blank
    // anywhere else is a digit not yet typed, and "01-01-  " is no date.
    int v[3] = {0, 0, 0};
    for (std::size_t i = 0; i < 6; ++i) {
        char ch = s[kDigits[i]];
        if (ch == ' ' && i == 0) continue;
        if (ch < '0' || ch > '9') return std::nullopt;
        // i / 2 pairs the digits: " 1-01-27" gives v = {1, 1, 27}, hence 2027.
        v[i / 2] = v[i / 2] * 10 + (ch - '0');
    }
    int day = v[0], month = v[1];
    int year = v[2] >= 72 ? 1900 + v[2] : 2000 + v[2];
    if (!calendar::is_date(year, month, day)) return std::nullopt;
    return calendar::day_number(year, month, day);
}

}  // namespace screen
