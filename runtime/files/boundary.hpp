#pragma once
// The edge of the data-file services: the one place an Error becomes the
// program's FatalError, whose what() is "<operation> <file>: <code> <text>
// (<detail>)". The operations of files.hpp and of keeper.hpp run their work
// through it.

#include <string>
#include <string_view>

#include "runtime/files/codes.hpp"
#include "runtime/files/error.hpp"

namespace files {

// "<code> <text> (<detail>)".
inline std::string wording(const Error& e) {
    return error_wording(e.code(), e.detail());
}

FatalError fatal_report(std::string_view operation, std::string_view file, const Error& e);

// Runs `work`; an Error it throws leaves as fatal_report(operation, file, it).
// `file` is read when the Error comes, so that long work may move it from
// file to file.
template <class Work>
auto at_edge(std::string_view operation, const std::string& file, Work&& work) -> decltype(work()) {
    try {
        return work();
    } catch (const Error& e) {
        throw fatal_report(operation, file, e);
    }
}

}  // namespace files
