#pragma once
// Day numbers: days from 28 December 1800 on the proleptic Gregorian
// calendar (day 4 is 1 January 1801; a record's 0 stands for no date). The
// program's one calendar: the screens' dd-mm-yy pictures and the keeper's
// ISO dates both count with it.

#include <cstdint>

namespace calendar {

struct Date {
    std::int64_t year;  // any: a damaged record may hold any day number
    int month, day;
    friend bool operator==(const Date&, const Date&) = default;
};

// Whether the day exists: month 1-12, day 1 to the month's last.
bool is_date(std::int64_t year, int month, int day);
// REQUIRES: is_date(year, month, day), and the day within the day numbers.
std::int32_t day_number(int year, int month, int day);
// The date of any day number.
Date date_of(std::int32_t day);
// Today in local time, from the system clock.
std::int32_t today();

}  // namespace calendar
