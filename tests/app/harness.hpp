#pragma once
// Running the program's procedures headless on real data files in a scratch
// directory, with every frame recorded.

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/term/headless.hpp"
#include "tests/support/headless_run.hpp"
#include "tests/support/scratch_dir.hpp"

namespace app_test {

// The headless runner of every suite (tests/support/headless_run.hpp):
// Recorder keeps every frame presented and the screen before each key; run()
// runs a procedure until it returns, asks for a key the script does not
// have, ends the program, or throws.
using test_support::End;
using test_support::Outcome;
using test_support::Recorder;

inline Outcome run(Recorder& terminal, void (*procedure)()) {
    return test_support::run_headless(terminal, procedure);
}

// A fresh scratch directory as the current directory, and the globals, the
// record buffers and both data files as a new station has them, before and
// after.
class DataDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    bool exists(const std::string& name) const { return std::filesystem::exists(dir() / name); }
    void remove(const std::string& name) const { std::filesystem::remove(dir() / name); }
    const std::filesystem::path& dir() const { return scratch_->path(); }

    // Members with these user names (CP866), in a member file made here.
    static void add_members(std::initializer_list<std::string_view> names);
    // The member file has a member of exactly this user name.
    static bool has_member(std::string_view name);

private:
    std::optional<test_support::ScratchDir> scratch_;
};

// Names parameterised cases by their index.
struct CaseName {
    template <class Info>
    std::string operator()(const Info& param) const {
        return "case" + std::to_string(param.index);
    }
};

// Row `row` (0-based) from column `col`, `count` glyphs, as UTF-8.
std::string cells(const term::Frame& frame, int row, int col, int count);
// Some row of the frame shows `utf8` (compared glyph by glyph).
bool shows(const term::Frame& frame, std::string_view utf8);

}  // namespace app_test
