#pragma once
// Day numbers on the screens (the calendar is runtime/text/calendar.hpp's:
// days from 28 December 1800, 0 no date). Screens show dd-mm-yy with a blank
// for a leading zero of the day; a two-digit year 72-99 is 1972-1999 and
// 00-71 is 2000-2071.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/text/calendar.hpp"

namespace screen {

using calendar::day_number;  // REQUIRES: a real date
using calendar::today;       // from the system clock
// "dd-mm-yy" for a day number; 8 blanks for 0.
std::string format_date(std::int32_t day);
// The day number of "dd-mm-yy", the day's first digit blank or 0; 0 for a
// text without digits; nothing for an impossible date or one with any other
// digit blank.
std::optional<std::int32_t> parse_date(std::string_view text);

}  // namespace screen
