#pragma once
// The names of a file set's files, as its declaration gives them: the data
// file "<stem>.DAT" (the declared name), the journal "<stem>.JNL" and key
// file k (from 1) "<stem>.K" + two base-36 digits.

#include <string>
#include <vector>

#include "runtime/files/declarations.hpp"

namespace files {

struct SetPaths {
    std::string data, journal;
    std::vector<std::string> keys;  // in order
};

SetPaths paths_of(const FileDecl& decl);

}  // namespace files
