#pragma once
// Headless runs of the member list on real data files: a fresh directory made
// current, LX_CUST opened for shared use as start-up opens it, keys fed to the
// list in batches (a batch is in the keyboard buffer at once) and the screen
// kept as it stood whenever a batch was due.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "browse/engine.hpp"
#include "runtime/term/headless.hpp"
#include "tests/support/scratch_dir.hpp"

namespace browse_test {

// A member as the list shows it, and the record behind it.
struct Member {
    std::string name;  // UTF-8
    std::int64_t phone = 0;
};

// What the list shows: its three rows (name and phone, UTF-8, trimmed; ""
// for a blank row), the bar's row (0: none) and the locator's text.
struct View {
    std::vector<std::string> rows;
    int bar = 0;
    std::string locator;
    bool list_open = false;  // the list's window is on the screen
};
View view_of(const term::Frame& frame);
std::string describe(const View& v);  // for failure messages

// The text of cells (0-based row, column) as UTF-8, trailing blanks cut.
std::string cells(const term::Frame& frame, int row, int col, int count);

class ListTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // SetUp in two halves: a fresh current directory, then LX_CUST open.
    void make_directory();
    void open_files();

    // Adds a member; returns its record number.
    std::int32_t add(const Member& m);
    void add_all(const std::vector<std::string>& names);
    // Removes the member with this user name (UTF-8).
    void remove(const std::string& name);
    std::int32_t record_number(const std::string& name);

    // Runs FRIENDS' table with `form` as its form (none: the list's own form).
    // views[i] is the screen when batch i was due; views.back() when the list
    // returned. Fails the test when the list asks for a key after the last
    // batch.
    std::vector<View> run(const std::vector<std::vector<int>>& batches,
                          std::function<void()> form = {});

    // Changes the table run() runs (the list's own when unset).
    std::function<void(browse::ListDef&)> adjust;
    // Called whenever a batch is due, before it is given (the batch's index).
    std::function<void(std::size_t)> between;
    std::vector<term::Frame> frames;  // the frames behind the last run's views

    std::optional<test_support::ScratchDir> dir_;
};

// Keys of a UTF-8 text (each character one CP866 key).
std::vector<int> text_keys(const std::string& utf8);

}  // namespace browse_test
