#pragma once
// Day numbers: days from 28 December 1800 (day 4 is 1 January 1801; 0 is no
// date). Screens show dd-mm-yy with a blank for a leading zero of the day; a
// two-digit year 72-99 is 1972-1999 and 00-71 is 2000-2071.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace screen {

std::int32_t day_number(int year, int month, int day);  // REQUIRES: a real date
// "dd-mm-yy" for a day number; 8 blanks for 0.
std::string format_date(std::int32_t day);
// The day number of "dd-mm-yy", the day's first digit blank or 0; 0 for a
// text without digits; nothing for an impossible date or one with any other
// digit blank.
std::optional<std::int32_t> parse_date(std::string_view text);
// Today, from the system clock.
std::int32_t today();

}  // namespace screen
