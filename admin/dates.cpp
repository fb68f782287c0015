/*
 * Converts between day numbers and ISO dates through the calendar functions, and lets a setting
 * stand in for the clock.
 */
#include "admin/dates.hpp"

#include <cstdio>
#include <cstdlib>

#include "admin/failure.hpp"
#include "runtime/text/calendar.hpp"

namespace admin {

std::string iso_date(std::int32_t day) {
    if (day == 0) return {};
    const calendar::Date date = calendar::date_of(day);
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d", static_cast<long long>(date.year),
                  date.month, date.day);
    return text;
}

std::optional<std::int32_t> parse_iso_date(std::string_view text) {
    // The length test comes first, so every index below lies inside the text. "2024-03-05" gives
    // the parts 2024, 3 and 5; signs and blanks are refused as non-digits.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    int parts[3] = {0, 0, 0};
    const std::size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
    for (int i = 0; i < 3; ++i) {
        for (std::size_t k = 0; k < lengths[i]; ++k) {
            char c = text[starts[i] + k];
            if (c < '0' || c > '9') return std::nullopt;
            parts[i] = parts[i] * 10 + (c - '0');
        }
    }
    // Ten well-placed characters may still name no real day, so this is asked before day_number().
    if (!calendar::is_date(parts[0], parts[1], parts[2])) return std::nullopt;
    return calendar::day_number(parts[0], parts[1], parts[2]);
}

std::int32_t today() {
    // An empty setting counts as unset.
    if (const char* setting = std::getenv("LOANDEX_TODAY"); setting && *setting) {
        if (std::optional<std::int32_t> day = parse_iso_date(setting)) return *day;
        throw Failure(std::string("LOANDEX_TODAY: \"") + setting + "\" is no date (YYYY-MM-DD)");
    }
    return calendar::today();
}

}  // namespace admin
