/*
 * Builds a script of keys step by step, plays it to a procedure on the headless terminal and reads
 * back the screens kept on the way. Actions and marks are filed under the length of the script so
 * far, which is also the index of the key request they belong to; one hook counts the requests and
 * serves both. The script is therefore built in playing order, before the run. A WindowView then
 * finds cells of a kept frame by window row and column.
 */
#include "tests/forms/form_run.hpp"

#include <gtest/gtest.h>

#include "runtime/screen/screen.hpp"
#include "tests/support/headless_run.hpp"

namespace forms_test {

FormRun& FormRun::keys(std::initializer_list<int> codes) {
    script_.insert(script_.end(), codes.begin(), codes.end());
    return *this;
}

FormRun& FormRun::type(std::string_view cp866_text) {
    // CP866 letters lie above 0x7F, and a signed char would turn them into negative key codes.
    for (char c : cp866_text) script_.push_back(static_cast<unsigned char>(c));
    return *this;
}

FormRun& FormRun::then(std::function<void()> action) {
    actions_[script_.size()].push_back(std::move(action));
    return *this;
}

int FormRun::mark() {
    int m = static_cast<int>(script_.size());
    // The empty entry is what tells run to keep this frame. If the request never comes, at() gives
    // the blank frame and beeps_at() throws.
    frames_[m];
    return m;
}

void FormRun::run(const std::function<void()>& procedure) {
    terminal_.append(script_);
    std::size_t reads = 0;
    terminal_.on_read([&](const term::Frame& frame) {
        std::size_t i = reads++;
        if (auto it = actions_.find(i); it != actions_.end())
            for (auto& action : it->second) action();
        int m = static_cast<int>(i);
        if (frames_.count(m)) {
            frames_[m] = frame;
            beeps_[m] = terminal_.beeps();
        }
    });
    const test_support::Outcome o = test_support::run_headless(terminal_, [&] {
        screen::BLANK_AREA();
        procedure();
    });
    if (o.end == test_support::End::WaitingForKey)
        ADD_FAILURE() << "the procedure still waits for keys after " << reads << " keys";
    else if (o.end == test_support::End::ProgramEnd)
        ADD_FAILURE() << "the program ended from the stop window with code " << o.code;
    else if (o.end != test_support::End::Returned)
        ADD_FAILURE() << "the procedure ended with " << o.end << ": " << o.message;
    EXPECT_EQ(terminal_.keys_left(), 0u) << "the procedure returned with keys unread";
    // The hook holds references to locals of this call, so it must not outlive it.
    terminal_.on_read({});
}

WindowView::WindowView(const term::Frame& frame) : frame_(frame) {
    // The break leaves only the inner loop; the test of top_ ends the outer one.
    for (int r = 0; r < term::kRows && top_ < 0; ++r)
        for (int c = 0; c < term::kCols; ++c)
            if (frame.at(r, c).ch == 0xC9) {  // ╔
                top_ = r;
                left_ = c;
                break;
            }
}

std::string WindowView::cells(int row, int col, int count) const {
    std::string out;
    if (!found()) return out;
    for (int i = 0; i < count; ++i) {
        // In a window whose corner is at frame cell (1, 20), row 3, column 23 is frame cell (3,
        // 42).
        int r = top_ + row - 1, c = left_ + col - 1 + i;
        if (r >= term::kRows || c >= term::kCols) break;
        out += static_cast<char>(frame_.at(r, c).ch);
    }
    return out;
}

std::string WindowView::trimmed(int row, int col, int count) const {
    std::string s = cells(row, col, count);
    auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::uint8_t WindowView::attr(int row, int col) const {
    return frame_.at(top_ + row - 1, left_ + col - 1).attr;
}

std::pair<int, int> WindowView::cursor() const {
    if (!frame_.cursor_visible) return {0, 0};
    return {frame_.cursor_row - top_ + 1, frame_.cursor_col - left_ + 1};
}

bool shows(const term::Frame& frame, std::string_view utf8) {
    return term::render_text(frame).find(utf8) != std::string::npos;
}

}  // namespace forms_test
