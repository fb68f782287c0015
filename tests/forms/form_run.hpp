#pragma once
// Runs a procedure on the headless terminal with a script of keys, with
// actions run and screens kept at chosen points of the script.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/term/headless.hpp"

namespace forms_test {

class FormRun {
public:
    FormRun& keys(std::initializer_list<int> codes);
    FormRun& type(std::string_view cp866_text);
    // `action` runs just before the next key is taken.
    FormRun& then(std::function<void()> action);
    // Keeps the screen as it is just before the next key is taken.
    int mark();

    // Opens a session on a blanked screen and calls `procedure`. Fails the
    // test when the procedure waits for more keys than the script has, or
    // returns with keys left.
    void run(const std::function<void()>& procedure);

    const term::Frame& at(int mark) const { return frames_.at(mark); }
    int beeps_at(int mark) const { return beeps_.at(mark); }
    int beeps() const { return terminal_.beeps(); }
    const term::Frame& final_frame() const { return terminal_.frame(); }

private:
    term::Headless terminal_;
    std::vector<int> script_;
    std::map<std::size_t, std::vector<std::function<void()>>> actions_;
    std::map<int, term::Frame> frames_;
    std::map<int, int> beeps_;
};

// A floating window on a frame, found by its top-left corner "╔".
class WindowView {
public:
    explicit WindowView(const term::Frame& frame);
    bool found() const { return top_ >= 0; }
    // `count` characters from window row/column (1-based), CP866.
    std::string cells(int row, int col, int count) const;
    // The same with blanks at both ends removed.
    std::string trimmed(int row, int col, int count) const;
    std::uint8_t attr(int row, int col) const;
    // Window row/column of the visible cursor; {0, 0} when hidden.
    std::pair<int, int> cursor() const;
    int top() const { return top_ + 1; }
    int left() const { return left_ + 1; }

private:
    const term::Frame& frame_;
    int top_ = -1;
    int left_ = -1;
};

// Some row of the frame shows `utf8`.
bool shows(const term::Frame& frame, std::string_view utf8);

}  // namespace forms_test
