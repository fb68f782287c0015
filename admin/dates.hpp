#pragma once
// Day numbers (runtime/text/calendar.hpp's; 0: no date) as ISO 8601 dates,
// and today.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace admin {

// "YYYY-MM-DD"; empty for 0.
std::string iso_date(std::int32_t day);
// The day number of "YYYY-MM-DD"; nothing for another text or no real date.
std::optional<std::int32_t> parse_iso_date(std::string_view text);
// Today: the setting LOANDEX_TODAY (YYYY-MM-DD, read by this tool only, so
// that its reports can be pinned to a day), else the local date of the
// system clock. Throws Failure when the setting is no date.
std::int32_t today();

}  // namespace admin
