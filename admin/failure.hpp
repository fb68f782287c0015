#pragma once
#include <stdexcept>

namespace admin {

// A command that cannot go on; what() names the file or setting concerned.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace admin
