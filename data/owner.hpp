#pragma once
#include <string>

namespace data {

// The data files' owner identifier, from which their scrambling key comes:
// the setting LOANDEX_OWNER (4 characters), else the built-in one.
std::string owner_identifier();

}  // namespace data
