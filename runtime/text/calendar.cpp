/*
 * Converts between civil dates and day numbers by way of days since 1970, shifting by kEpoch in
 * both directions so that day_number() and date_of() undo each other. No state is kept.
 */
#include "runtime/text/calendar.hpp"

#include <ctime>

namespace calendar {

namespace {

// Days since 1 January 1970 of a proleptic Gregorian date, and back, for any
// year a 32-bit day number reaches.
constexpr std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    // Years run from March, so a leap day falls last and the month offsets need no leap test.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are biased to round down: -1 gives era -1
    // and yoe 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr Date civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing: the era's last day, 146096, becomes 145999 and
    // gives year 399, not 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

constexpr std::int64_t kEpoch = days_from_civil(1800, 12, 28);

bool leap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

}  // namespace

bool is_date(std::int64_t year, int month, int day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    return day <= (month == 2 && leap(year) ? 29 : kDays[month - 1]);
}

std::int32_t day_number(int year, int month, int day) {
    return static_cast<std::int32_t>(days_from_civil(year, month, day) - kEpoch);
}

Date date_of(std::int32_t day) {
    // kEpoch is 64-bit, so the sum cannot overflow for any day.
    return civil_from_days(day + kEpoch);
}

std::int32_t today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return day_number(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace calendar
