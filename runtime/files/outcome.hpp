#pragma once
// The outcome of a data-file operation that the program is told of through
// ERROR_CODE(): done, or one of codes.hpp's first group (end of a list 33,
// not found 35, a duplicate 40, ...). Returned, never thrown, as LevelDB
// returns a Status and LMDB a code; what cannot be told back is an Error
// (error.hpp).

#include "runtime/files/codes.hpp"

namespace files {

class [[nodiscard]] Outcome {
public:
    constexpr Outcome() = default;  // done
    constexpr explicit Outcome(int code) : code_(code) {}

    constexpr bool done() const { return code_ == 0; }
    constexpr int code() const { return code_; }

private:
    int code_ = 0;
};

}  // namespace files
