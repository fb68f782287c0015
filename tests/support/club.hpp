#pragma once
// A club's two file sets made and read through the data-file services, as a
// station makes and reads them, for tests and benchmarks: one builder for
// every suite, each giving only its own members and loans.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "data/lx_cust.hpp"
#include "data/lx_data.hpp"

namespace test_support {

// Records from UTF-8 texts (turned into CP866, blank-padded).
CST::Record member(std::string_view user, std::string_view full_name = {},
                   std::string_view address = {}, std::int64_t phone = 0);
DAT::Record loan(std::string_view thing, std::string_view owner, std::string_view user,
                 std::int32_t began = 0, std::int32_t due = 0);

// Creates both sets in `dir` as start-up does and ADDs the records, without
// syncing (nothing is crashed while they are made; syncing is on again
// afterwards). Throws std::runtime_error naming the operation that failed.
// REQUIRES: the program's files (LX_CUST, LX_DATA) closed; leaves them
// closed, their buffers blank.
void make_club(const std::filesystem::path& dir, const std::vector<CST::Record>& members,
               const std::vector<DAT::Record>& loans = {});

// Every record of the set in `dir`, along its first key. Throws
// std::runtime_error when the set cannot be read. REQUIRES and leaves: as
// make_club().
std::vector<CST::Record> members_in(const std::filesystem::path& dir);
std::vector<DAT::Record> loans_in(const std::filesystem::path& dir);

// The problems the integrity check finds in both sets of the current
// directory, each named by its set ("LX_CUST: ..."); none when sound.
std::vector<std::string> integrity_problems();

// The globals, record buffers and both files as a new station has them:
// the files closed (a hold that cannot be cleared is left for the next
// station's wait), ACTION done, MY_NAME and MESSAGE blank, TODAY_DATE 0.
void fresh_station();

// Copies the regular files of `from` into `to` (which exists).
void copy_files(const std::filesystem::path& from, const std::filesystem::path& to);

// The current directory for the object's lifetime.
class InDir {
public:
    explicit InDir(const std::filesystem::path& dir);
    ~InDir();
    InDir(const InDir&) = delete;
    InDir& operator=(const InDir&) = delete;

private:
    std::filesystem::path previous_;
};

}  // namespace test_support
