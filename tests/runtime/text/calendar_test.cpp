/*
 * Checks the conversion between dates and day numbers, and the test for real dates. One table pins
 * fixed pairs in both directions, a long walk checks that consecutive numbers give consecutive
 * dates, and short lists cover leap years and impossible months or days. The pairs tie the walk to
 * the right epoch: a count shifted by a constant both ways would pass the walk alone.
 */
#include "runtime/text/calendar.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using calendar::Date;

// Day 0 is the date in the name, so 29, 30 and 31 December are 1, 2 and 3, and 1 January 1801 is
// 4; earlier dates count below zero.
TEST(Calendar, DayNumbersCountFrom28December1800) {
    const struct {
        Date date;
        std::int32_t day;
    } cases[] = {
        {{1800, 12, 28}, 0},    {{1801, 1, 1}, 4},       {{1972, 10, 22}, 62755},
        {{2000, 2, 29}, 72746}, {{2071, 12, 31}, 98984}, {{1800, 12, 27}, -1},
        {{1600, 3, 1}, -73350},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(calendar::day_number(static_cast<int>(c.date.year), c.date.month, c.date.day),
                  c.day)
            << c.date.year << "-" << c.date.month << "-" << c.date.day;
        EXPECT_EQ(calendar::date_of(c.day), c.date) << c.day;
    }
}

// Every day of some five thousand years is a real date, follows the day
// before it and reads back as its own number.
TEST(Calendar, EveryDayFollowsTheOneBeforeAndReadsBack) {
    // The first day of the loop needs a predecessor too, so this is the date one day below its
    // range.
    Date before = calendar::date_of(-1'000'001);
    for (std::int32_t day = -1'000'000; day <= 1'000'000; ++day) {
        const Date d = calendar::date_of(day);
        // ASSERT stops at the first bad day, where EXPECT could report some two million of them.
        ASSERT_TRUE(calendar::is_date(d.year, d.month, d.day)) << day;
        const bool next_day =
            d.year == before.year && d.month == before.month && d.day == before.day + 1;
        const bool next_month = d.year == before.year && d.month == before.month + 1 && d.day == 1;
        const bool next_year = d.year == before.year + 1 && d.month == 1 && d.day == 1;
        ASSERT_TRUE(next_day || next_month || next_year) << day;
        ASSERT_EQ(calendar::day_number(static_cast<int>(d.year), d.month, d.day), day);
        before = d;
    }
}

TEST(Calendar, RealDatesOnly) {
    for (auto [y, m, d] : {std::tuple{2000, 2, 29},
                           {2024, 2, 29},
                           {1999, 12, 31},
                           {2023, 4, 30},
                           {0, 2, 29},
                           {-4, 2, 29}})
        EXPECT_TRUE(calendar::is_date(y, m, d)) << y << "-" << m << "-" << d;
    // 1900 divides by 100 but not by 400, so it has no 29 February, while 2000 and year 0 above
    // have one.
    for (auto [y, m, d] : {std::tuple{1900, 2, 29},
                           {2023, 2, 29},
                           {2023, 4, 31},
                           {2023, 0, 1},
                           {2023, 13, 1},
                           {2023, 1, 0},
                           {2023, 1, 32}})
        EXPECT_FALSE(calendar::is_date(y, m, d)) << y << "-" << m << "-" << d;
}

// A damaged record may hold any day number: it still has a date.
TEST(Calendar, TheFarthestDayNumbersHaveADate) {
    EXPECT_EQ(calendar::date_of(INT32_MAX), (Date{5881411, 7, 8}));
    EXPECT_EQ(calendar::date_of(INT32_MIN), (Date{-5877810, 6, 18}));
}

}  // namespace
