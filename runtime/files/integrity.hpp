#pragma once
// The integrity check of a file set: every live record exactly once in every
// key file and in key order, each entry naming a live record with that key
// value, unique keys without equal values, free slots and pages each
// accounted for once, headers consistent with the files and the declaration,
// every byte of every page authenticated (operations check only the parts
// of a page they read), and no journal left to roll back. It reads the files as one more station
// (shared lock, no sharing mode), so it may run beside stations at work.

#include <string>
#include <vector>

#include "runtime/files/declarations.hpp"

namespace files {

// The problems found, each one line; empty when the set is sound. A set that
// cannot be opened at all is one problem saying why.
std::vector<std::string> check_integrity(const FileDecl& decl);

}  // namespace files
