#pragma once
// Every member of a set held in memory by user name, compared as the member
// key CST:NAME compares names (Latin letters without regard to case, the
// field's ten bytes, trailing blanks included), so that a loan's owner or
// user can be looked up without a read of the file per loan.

#include <string>
#include <string_view>
#include <unordered_map>

#include "admin/club.hpp"

namespace admin {

class MemberIndex {
public:
    // Reads every member of the open set. Throws Failure when it cannot.
    explicit MemberIndex(Members& members);

    // The member a loan's name field names; nullptr for none.
    const CST::Record* find(std::string_view name_field) const;
    std::size_t size() const { return by_name_.size(); }

    // The name as the key holds it.
    static std::string folded(std::string_view name_field);

private:
    std::unordered_map<std::string, CST::Record> by_name_;
};

}  // namespace admin
