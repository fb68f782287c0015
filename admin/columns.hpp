#pragma once
// The CSV columns of the exports, which the import of members reads back.

#include <array>
#include <string_view>

namespace admin {

inline constexpr std::array<std::string_view, 4> kMemberColumns = {"user_name", "full_name",
                                                                   "address", "phone"};
inline constexpr std::array<std::string_view, 6> kLoanColumns = {"thing", "owner", "user",
                                                                 "began", "due",   "overdue"};

}  // namespace admin
