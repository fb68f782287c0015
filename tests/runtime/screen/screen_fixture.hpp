#pragma once
// A headless terminal bound to a Session, and ways to read the screen back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/screen/screen.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/term/keys.hpp"
#include "runtime/text/cp866.hpp"

namespace screen_test {

class ScreenTest : public ::testing::Test {
protected:
    term::Headless terminal;
    screen::Session session{terminal};

    void keys(const std::vector<int>& k) { terminal.append(k); }
    void type(std::string_view cp866_text) { terminal.append_text(cp866_text); }

    // CP866 characters of the screen from (row, col), 1-based.
    std::string chars(int row, int col, int n) const {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += static_cast<char>(session.frame().at(row - 1, col - 1 + i).ch);
        return out;
    }
    std::uint8_t attr(int row, int col) const { return session.frame().at(row - 1, col - 1).attr; }
    std::string text() const { return term::render_text(session.frame()); }
};

// Text variables of record fields are fixed-length, blank-padded.
template <std::size_t N>
void set(char (&var)[N], std::string_view value) {
    screen::Var(var).set_text(value);
}
template <std::size_t N>
std::string str(const char (&var)[N]) {
    return std::string(var, N);
}

}  // namespace screen_test
