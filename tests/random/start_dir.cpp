/*
 * Fills a directory with three members and five loans through the test_support helpers. The loan
 * dates are counted from today, so a run on any day meets the same mix of current and overdue
 * loans.
 */
#include "tests/random/start_dir.hpp"

#include "runtime/screen/dates.hpp"
#include "tests/support/club.hpp"

namespace random_keys {

namespace fs = std::filesystem;

void make_start_dir(const fs::path& dir) {
    using test_support::loan;
    using test_support::member;
    // loans by how many days ago they began and in how many they are due
    const std::int32_t today = screen::today();
    // A negative due_in_days makes a loan overdue: 30 and -2 give one begun 30 days ago and due
    // the day before yesterday.
    auto lent = [&](std::string_view thing, std::string_view owner, std::string_view user,
                    int begun_days_ago, int due_in_days) {
        return loan(thing, owner, user, today - begun_days_ago, today + due_in_days);
    };
    test_support::make_club(
        dir,
        {member("IVAN", "Иван Петров", "Садовая 5", 123456),
         member("ПЕТЯ", "Пётр Иванов", "Лесная 12", 0),
         member("ANNA", "Anna Smirnova", "Mira 1", 654321)},
        {lent("Велосипед", "IVAN", "ПЕТЯ", 10, 20), lent("Палатка", "IVAN", "ANNA", 3, 4),
         lent("Гитара", "ПЕТЯ", "IVAN", 30, -2), lent("Book", "ANNA", "ПЕТЯ", 1, 365),
         lent("Лыжи", "ANNA", "IVAN", 100, 60)});
#ifdef LOANDEX_HLP_PATH
    // copy_file throws if the target exists, so the directory must not hold a help file yet.
    fs::copy_file(LOANDEX_HLP_PATH, dir / "LOANDEX.HLP");
#endif
}

}  // namespace random_keys
