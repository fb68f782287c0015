// Linked into every test binary: the file sets tests make are throwaway, so
// they are made with the least key derivation cost libsodium allows (one
// pass over 8 KiB), and the many sets and station starts of the tests cost
// microseconds each rather than an Argon2id evaluation at the interactive
// limits. Tests of the cost itself set it back with set_key_cost_for_tests.

#include "runtime/files/files.hpp"

namespace {

const bool cheap_keys = [] {
    files::set_key_cost_for_tests(1, 8192);
    return true;
}();

}  // namespace
