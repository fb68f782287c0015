#pragma once
// A scratch directory the test runs in, with LX_CUST open for shared use,
// and the member records in it.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "data/lx_cust.hpp"
#include "tests/support/scratch_dir.hpp"

namespace forms_test {

// A fresh directory made the current one; the destructor goes back and
// removes it.
struct ScratchDir : test_support::ScratchDir {
    ScratchDir() : test_support::ScratchDir("forms", Enter::kYes) {}
};

// Creates LX_CUST empty and opens it for shared use (REQUIRES: the current
// directory has none); closes it on destruction.
class MemberFile {
public:
    MemberFile();
    ~MemberFile();
    MemberFile(const MemberFile&) = delete;
    MemberFile& operator=(const MemberFile&) = delete;
};

// A member record from CP866 texts.
CST::Record member(std::string_view user_name, std::string_view full_name = {},
                   std::string_view address = {}, std::int64_t phone = 0);
// ADDs a member; returns its record number.
std::int32_t add(const CST::Record& record);
// Every member, in key order.
std::vector<CST::Record> members();
// The buffer as the member list leaves it before calling the form: cleared
// with no current record for an insert, else record `number` read; ACTION
// := request.
void prepare(int request, std::int32_t number = 0);

// A text field as a string, trailing blanks removed.
template <std::size_t N>
std::string_view text(const char (&field)[N]) {
    std::string_view s(field, N);
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

}  // namespace forms_test
