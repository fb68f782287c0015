#pragma once
// What a fuzz target does when a property it checks does not hold: says so
// and aborts, which libFuzzer reports as a crash with the input kept, and the
// replay of the corpus as a failed test.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

inline void check(bool holds, const std::string& what) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", what.c_str());
    std::abort();
}

}  // namespace fuzz
