#include "runtime/screen/dates.hpp"

#include <ctime>

#include "runtime/text/fit.hpp"

namespace screen {

namespace {

// Days since 1 January 1970 of a proleptic Gregorian date.
constexpr std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    std::int64_t year;
    int month, day;
};

constexpr Civil civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

constexpr std::int64_t kEpoch = days_from_civil(1800, 12, 28);

bool leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

}  // namespace

std::int32_t day_number(int year, int month, int day) {
    return static_cast<std::int32_t>(days_from_civil(year, month, day) - kEpoch);
}

std::string format_date(std::int32_t day) {
    if (day == 0) return std::string(8, ' ');
    Civil c = civil_from_days(day + kEpoch);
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
    std::string s = cp866::fit(text, 8);
    if (s.find_first_not_of(' ') == std::string::npos) return 0;
    if ((s[2] != '-' && s[2] != ' ') || (s[5] != '-' && s[5] != ' ')) return std::nullopt;
    static constexpr std::size_t kDigits[] = {0, 1, 3, 4, 6, 7};
    bool any = false;
    for (std::size_t at : kDigits) any = any || s[at] != ' ';
    if (!any) return 0;
    // A blank stands only for the leading zero of a day (" 1-01-27"); a blank
    // anywhere else is a digit not yet typed, and "01-01-  " is no date.
    int v[3] = {0, 0, 0};
    for (std::size_t i = 0; i < 6; ++i) {
        char ch = s[kDigits[i]];
        if (ch == ' ' && i == 0) continue;
        if (ch < '0' || ch > '9') return std::nullopt;
        v[i / 2] = v[i / 2] * 10 + (ch - '0');
    }
    int day = v[0], month = v[1];
    int year = v[2] >= 72 ? 1900 + v[2] : 2000 + v[2];
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
    return day_number(year, month, day);
}

std::int32_t today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return day_number(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace screen
