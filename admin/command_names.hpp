#pragma once
// The keeper's commands by name: the one nearest a mistyped name.

#include <string>
#include <string_view>
#include <vector>

namespace admin {

// The name of `names` fewest edits (a letter added, dropped, changed, or two
// neighbours swapped) away from `typed` (its Latin capitals taken as small
// letters), the first of them on a tie.
// REQUIRES: names not empty.
std::string nearest_name(std::string_view typed, const std::vector<std::string>& names);

}  // namespace admin
