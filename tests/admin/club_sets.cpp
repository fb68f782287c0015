/*
 * Supplies the members and loans whose texts, phones and dates the admin tests spell out again in
 * their expected output, and a loan's addition cut short in its commit.
 */
#include "tests/admin/club_sets.hpp"

#include <gtest/gtest.h>

#include "admin/club.hpp"
#include "runtime/files/fault_env.hpp"
#include "runtime/screen/dates.hpp"

namespace admin_test {

void stop_in_commit(const std::filesystem::path& dir) {
    files::FaultEnv env;
    files::set_env(&env);
    {
        admin::Loans loans(dir.string());
        admin::open(loans.file, admin::Use::Write);
        loans.record = sample_loans().front();
        env.stop_after(2);
        EXPECT_THROW(files::ADD(loans.file), files::FatalError);
    }
    // Reset only after the inner block has destroyed the loans, so that their cleanup too runs
    // under the stopped environment.
    files::set_env(nullptr);
}

std::vector<CST::Record> sample_members() {
    return {member("ALEX", "Алексей Петров", "Москва, Тверь 1", 123456),
            member("петя", "Пётр \"Петя\" Ли", "", 0), member("OLGA", "Ольга", "СПб", 12345),
            member("Ж", "Жанна Ё", "a \"b\", c", 999999)};
}

std::vector<DAT::Record> sample_loans() {
    // Counted from 1 January of a leap year, +74 is 15 March and +73 is 14 March.
    const std::int32_t jan1 = screen::day_number(2024, 1, 1);
    return {loan("Велосипед", "ALEX", "петя", jan1 - 30, jan1),
            loan("Book, \"Dune\"", "петя", "ALEX", jan1, jan1 + 74),
            loan("Зонт", "OLGA", "ALEX", jan1 + 10, jan1 + 73),
            loan("Лыжи", "OLGA", "Ж", jan1, screen::day_number(2025, 6, 1)),
            loan("Нож", "ALEX", "OLGA", jan1, 0)};
}

}  // namespace admin_test
