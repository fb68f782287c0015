#pragma once
// The club's file sets made and read through the data-file services, in a
// test's directory.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "data/lx_cust.hpp"
#include "data/lx_data.hpp"

namespace admin_test {

// Records from UTF-8 texts (turned into CP866, blank-padded).
CST::Record member(std::string_view user, std::string_view full_name, std::string_view address,
                   std::int64_t phone);
DAT::Record loan(std::string_view thing, std::string_view owner, std::string_view user,
                 std::int32_t began, std::int32_t due);

// Creates both sets in dir and adds the records, each an ADD.
void make_club(const std::filesystem::path& dir, const std::vector<CST::Record>& members,
               const std::vector<DAT::Record>& loans);

// Every record of the set in dir, along its first key.
std::vector<CST::Record> members_in(const std::filesystem::path& dir);
std::vector<DAT::Record> loans_in(const std::filesystem::path& dir);

// A loan's ADD at a station that stops in its commit, once the journal and
// the data file's first page are written: LX_DATA.JNL is left hot.
void stop_in_commit(const std::filesystem::path& dir);

// A small club: Latin and Cyrillic names, texts with commas and quotes,
// phones with a leading zero and none.
std::vector<CST::Record> sample_members();
std::vector<DAT::Record> sample_loans();

}  // namespace admin_test
