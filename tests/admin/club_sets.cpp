/*
 * Makes club file sets for the tests and reads them back. UTF-8 texts are turned into CP866 fields
 * of zeroed records, which are added one ADD at a time to sets opened for creation, and come back
 * in the order of the first key. Members and loans share these two paths through templates on the
 * set and its record. A further helper breaks off a commit on a set that must already exist.
 */
#include "tests/admin/club_sets.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "admin/club.hpp"
#include "runtime/files/fault_env.hpp"
#include "runtime/screen/dates.hpp"
#include "runtime/text/cp866.hpp"

namespace admin_test {
namespace {

template <std::size_t N>
void put(char (&field)[N], std::string_view utf8) {
    data::put_text(field, cp866::from_utf8(utf8));
}

template <class Set, class Record>
std::vector<Record> all_of(const std::filesystem::path& dir) {
    Set set(dir.string());
    admin::open(set.file, admin::Use::Read);
    std::vector<Record> records;
    files::SET(files::Key(set.file, 0));
    for (files::NEXT(set.file); files::ERROR_CODE() == 0; files::NEXT(set.file))
        records.push_back(set.record);
    // The loop ends at whatever code is not 0, so the code must be looked at here: a failed read
    // would otherwise pass for the end of a shorter set.
    EXPECT_EQ(files::ERROR_CODE(), files::kRecordNotAvailable);
    return records;
}

// The set is opened before the loop, so an empty vector still leaves a set without records. A
// failed ADD returns from this function only; the caller goes on in a test already marked as
// failed.
template <class Set, class Record>
void add_all(const std::filesystem::path& dir, const std::vector<Record>& records) {
    Set set(dir.string());
    admin::open(set.file, admin::Use::Create);
    for (const Record& r : records) {
        set.record = r;
        files::ADD(set.file);
        ASSERT_EQ(files::ERROR_CODE(), 0);
    }
}

}  // namespace

CST::Record member(std::string_view user, std::string_view full_name, std::string_view address,
                   std::int64_t phone) {
    CST::Record r{};
    put(r.USRNAM, user);
    put(r.FULLNAM, full_name);
    put(r.ADDR, address);
    r.PHONE.set(phone);
    return r;
}

DAT::Record loan(std::string_view thing, std::string_view owner, std::string_view user,
                 std::int32_t began, std::int32_t due) {
    DAT::Record r{};
    put(r.SUBJ, thing);
    put(r.OWNER, owner);
    put(r.USER, user);
    r.BEGTIME.set(began);
    r.ENDTIME.set(due);
    return r;
}

void make_club(const std::filesystem::path& dir, const std::vector<CST::Record>& members,
               const std::vector<DAT::Record>& loans) {
    add_all<admin::Members>(dir, members);
    add_all<admin::Loans>(dir, loans);
}

std::vector<CST::Record> members_in(const std::filesystem::path& dir) {
    return all_of<admin::Members, CST::Record>(dir);
}

std::vector<DAT::Record> loans_in(const std::filesystem::path& dir) {
    return all_of<admin::Loans, DAT::Record>(dir);
}

void stop_in_commit(const std::filesystem::path& dir) {
    files::FaultEnv env;
    files::set_env(&env);
    {
        // The inner block destroys the set while env is still installed, and env is uninstalled
        // before it goes out of scope itself.
        admin::Loans loans(dir.string());
        admin::open(loans.file, admin::Use::Write);
        loans.record = sample_loans().front();
        // Armed after the open, so that the stop falls into the ADD and not into the opening.
        env.stop_after(2);
        EXPECT_THROW(files::ADD(loans.file), files::FatalError);
    }
    files::set_env(nullptr);
}

// Deliberately not in key order: a reading along the key gives ALEX, OLGA, Ж, петя.
std::vector<CST::Record> sample_members() {
    return {member("ALEX", "Алексей Петров", "Москва, Тверь 1", 123456),
            member("петя", "Пётр \"Петя\" Ли", "", 0), member("OLGA", "Ольга", "СПб", 12345),
            member("Ж", "Жанна Ё", "a \"b\", c", 999999)};
}

std::vector<DAT::Record> sample_loans() {
    // Day numbers count single days, so with January's 31 and February's 29 days jan1 + 74 is
    // 2024-03-15 and jan1 - 30 is 2023-12-02. A due day of 0 stands for no due date.
    const std::int32_t jan1 = screen::day_number(2024, 1, 1);
    return {loan("Велосипед", "ALEX", "петя", jan1 - 30, jan1),
            loan("Book, \"Dune\"", "петя", "ALEX", jan1, jan1 + 74),
            loan("Зонт", "OLGA", "ALEX", jan1 + 10, jan1 + 73),
            loan("Лыжи", "OLGA", "Ж", jan1, screen::day_number(2025, 6, 1)),
            loan("Нож", "ALEX", "OLGA", jan1, 0)};
}

}  // namespace admin_test
