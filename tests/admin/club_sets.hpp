#pragma once
// The club's file sets of the keeper's tool's tests (test_support::make_club
// and the rest of tests/support/club.hpp), a sample club, and a stopped
// commit.

#include <filesystem>
#include <vector>

#include "tests/support/club.hpp"

namespace admin_test {

using test_support::loan;
using test_support::loans_in;
using test_support::make_club;
using test_support::member;
using test_support::members_in;

// A loan's ADD at a station that stops in its commit, once the journal and
// the data file's first page are written: LX_DATA.JNL is left hot.
void stop_in_commit(const std::filesystem::path& dir);

// A small club: Latin and Cyrillic names, texts with commas and quotes,
// phones with a leading zero and none.
std::vector<CST::Record> sample_members();
std::vector<DAT::Record> sample_loans();

}  // namespace admin_test
