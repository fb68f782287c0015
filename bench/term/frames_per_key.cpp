// Frames and bytes the terminal is sent for each key of a session: the main
// menu, the member list called from it, and the member form called from the
// list, on a small member file in a fresh directory. Bytes are what the
// renderer sends for the frames (UTF-8, 16 colours), as the real terminal
// would be sent them.
//
//   build/bench/term/frames_per_key

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/main_menu.hpp"
#include "data/lx_cust.hpp"
#include "data/lx_data.hpp"
#include "runtime/files/files.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/term/keys.hpp"
#include "runtime/term/renderer.hpp"
#include "tests/support/club.hpp"
#include "tests/support/headless_run.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

constexpr int kMembers = 40;

// The headless terminal, with the bytes its frames would cost and the count
// of frames and bytes whenever a key was asked for.
class Meter : public term::Headless {
public:
    using Headless::Headless;

    struct Mark {
        int frames;
        std::size_t bytes;
    };

    void present(const term::Frame& frame) override {
        bytes_ += renderer_.update(frame).size();
        Headless::present(frame);
    }
    int read_key() override {
        marks.push_back({presents(), bytes_});
        return Headless::read_key();
    }
    // Keys come one at a time, each after the screen showed the one before.
    int peek_key() override { return 0; }
    Mark now() const { return {presents(), bytes_}; }

    std::vector<Mark> marks;  // marks[i]: when key i was asked for

private:
    term::Renderer renderer_;
    std::size_t bytes_ = 0;
};

// A fresh current directory with both data files open, members A01..A40
// (phones 1001..1040) in the member file; removed afterwards.
class Club {
public:
    Club() {
        std::vector<CST::Record> members;
        for (int i = 1; i <= kMembers; ++i) {
            char name[4];
            std::snprintf(name, sizeof name, "A%02d", i);
            members.push_back(test_support::member(name, {}, {}, 1000 + i));
        }
        test_support::make_club(dir_.path(), members);
        for (files::File* f : {&LX_CUST, &LX_DATA}) {
            files::SHARE(*f);
            if (!files::ERROR_TEXT().empty())
                throw std::runtime_error(std::string(files::ERROR_TEXT()));
        }
    }
    ~Club() {
        files::CLOSE(LX_CUST);
        files::CLOSE(LX_DATA);
    }

private:
    test_support::ScratchDir dir_{"frames-bench", test_support::ScratchDir::Enter::kYes};
};

struct Step {
    int key;
    const char* what;  // what the key does here
};

}  // namespace

int main() {
    Club club;
    // The member list shows three rows; "A01" is a member, so the name takes
    // the menu on to its items.
    const std::vector<Step> steps = {
        {'A', "main menu: type a character in the name"},
        {'0', "main menu: type a character in the name"},
        {'1', "main menu: type a character in the name"},
        {key::F1, "main menu: F1 opens help"},
        {key::ESC, "help: Esc closes it"},
        {key::ENTER, "main menu: Enter completes the name"},
        {key::DOWN, "main menu: Down moves the highlight"},
        {key::DOWN, "main menu: Down moves the highlight"},
        {key::ENTER, "main menu: Enter opens the member list"},
        {key::DOWN, "member list: Down moves the bar"},
        {key::DOWN, "member list: Down moves the bar"},
        {key::DOWN, "member list: Down scrolls"},
        {key::PGDN, "member list: PgDn"},
        {key::UP, "member list: Up moves the bar"},
        {'A', "member list: a locator character"},
        {key::INS, "member list: Ins opens the member form"},
        {'Q', "member form: type a character in an entry"},
        {'R', "member form: type a character in an entry"},
        {key::CTRL_ESC, "member form: Ctrl+Esc closes it"},
        {key::CTRL_ESC, "member list: Ctrl+Esc closes it"},
        {key::CTRL_ESC, "main menu: Ctrl+Esc leaves"},
    };
    std::vector<int> script;
    for (const Step& s : steps) script.push_back(s.key);

    Meter terminal(script);
    // From the session's start (a blank screen) to its end, with the frames
    // sent when it starts and ends.
    const Meter::Mark start = terminal.now();
    const test_support::Outcome outcome = test_support::run_headless(terminal, MAIN);
    const Meter::Mark end = terminal.now();
    if (outcome.end != test_support::End::Returned) {
        std::fprintf(stderr, "the session ended: %s %s\n", test_support::name(outcome.end),
                     outcome.message.c_str());
        return 1;
    }
    if (terminal.marks.size() != steps.size() || terminal.keys_left() != 0) {
        std::fprintf(stderr, "the session took %zu keys of %zu\n", terminal.marks.size(),
                     steps.size());
        return 1;
    }

    std::printf("%-46s %-10s %6s %8s\n", "step", "key", "frames", "bytes");
    auto row = [](const char* what, const char* key, Meter::Mark from, Meter::Mark to) {
        std::printf("%-46s %-10s %6d %8zu\n", what, key, to.frames - from.frames,
                    to.bytes - from.bytes);
    };
    row("session starts, main menu opens", "", start, terminal.marks[0]);
    int most = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        Meter::Mark to = i + 1 < steps.size() ? terminal.marks[i + 1] : end;
        row(steps[i].what, key::name(steps[i].key), terminal.marks[i], to);
        most = std::max(most, to.frames - terminal.marks[i].frames);
    }
    std::printf("%-46s %-10s %6d %8zu\n", "whole session", "", end.frames - start.frames,
                end.bytes - start.bytes);
    std::printf("most frames for one key: %d\n", most);
    return 0;
}
