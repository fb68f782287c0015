/*
 * Converts between day numbers, ISO dates and the system clock, with each conversion resting on
 * the one day zero below. Text is parsed strictly and answered with nothing when it is no date,
 * which today() turns into a Failure for its setting.
 */
#include "admin/dates.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "admin/failure.hpp"

namespace admin {
namespace {

using namespace std::chrono;

// Day 1 is 29 December 1800, so 1 January 1801 is day 4.
constexpr sys_days kDayZero{year{1800} / December / 28};

std::int32_t day_of(const year_month_day& date) {
    return static_cast<std::int32_t>((sys_days{date} - kDayZero).count());
}

}  // namespace

std::string iso_date(std::int32_t day) {
    if (day == 0) return {};
    const year_month_day date{kDayZero + days{day}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::optional<std::int32_t> parse_iso_date(std::string_view text) {
    // The exact length is tested first, so the fixed positions read here and in the digit loop are
    // all inside the text.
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
    const year_month_day date{year{parts[0]}, month{static_cast<unsigned>(parts[1])},
                              day{static_cast<unsigned>(parts[2])}};
    // Digits alone do not make a date: 2023-02-29 is turned away here, 2024-02-29 passes.
    if (!date.ok()) return std::nullopt;
    return day_of(date);
}

std::int32_t today() {
    // An empty setting counts as none, and the clock is used.
    if (const char* setting = std::getenv("LOANDEX_TODAY"); setting && *setting) {
        if (std::optional<std::int32_t> day = parse_iso_date(setting)) return *day;
        throw Failure(std::string("LOANDEX_TODAY: \"") + setting + "\" is no date (YYYY-MM-DD)");
    }
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm counts years from 1900 and months from 0.
    return day_of(year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday);
}

}  // namespace admin
