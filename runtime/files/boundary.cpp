/*
 * Joins operation, file and wording(e) into one message and carries the Error's code along.
 */
#include "runtime/files/boundary.hpp"

namespace files {

FatalError fatal_report(std::string_view operation, std::string_view file, const Error& e) {
    return FatalError(std::string(operation) + " " + std::string(file) + ": " + wording(e),
                      e.code());
}

}  // namespace files
