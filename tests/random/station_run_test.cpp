// The checks of a random run, each shown to fail on a procedure that breaks
// its rule, and the real program started again as often as it ends.

#include "tests/random/station_run.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/loandex.hpp"
#include "runtime/screen/screen.hpp"
#include "runtime/term/keys.hpp"
#include "tests/random/frame_check.hpp"
#include "tests/random/start_dir.hpp"
#include "tests/support/scratch_dir.hpp"

namespace random_keys {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits for one key, as any screen does.
void wait_key() {
    // Nothing but a pause field, which is enough to make ACCEPT ask for a key.
    screen::ScreenDef def{.rows = 3,
                          .cols = 10,
                          .at = screen::Position{1, 1},
                          .colour = 0x07,
                          .help = {},
                          .elements = {},
                          .displays = {},
                          .fields = {screen::PauseField{2, 2, ""}}};
    screen::Screen s(def);
    s.ACCEPT();
}

// Colour 1 on colour 1 gives the attribute 0x11, whose letter cannot be seen. The fault is found
// when the frame is presented, so the procedure goes on to wait for a key.
void unreadable_text() {
    screen::SET_COLOURS(1, 1);
    screen::SHOW_VALUE(5, 5, "x");
    wait_key();
}

void control_byte() {
    screen::SHOW_VALUE(5, 5, "\x01");
    wait_key();
}

void stop_window() {
    wait_key();
    screen::PROGRAM_STOP("a test stops");
}

void aborts() {
    // Taking a key first gives the report a count to show: "after key 1".
    wait_key();
    std::abort();
}

void hangs() {
    wait_key();
    // No byte reaches the parent from here on, so the quiet limit runs out and the process is
    // killed.
    for (;;) std::this_thread::sleep_for(10ms);
}

void throws() {
    wait_key();
    throw std::runtime_error("thrown by the test");
}

// Garbles the last bytes of the member file, whose pages are authenticated.
void damages_the_member_file() {
    wait_key();
    // The station has made the data directory current, so the bare name is enough.
    const auto size = fs::file_size("LX_CUST.DAT");
    // Opening for both reading and writing keeps the contents; the 16 bytes written replace the
    // last 16 and the size stays the same.
    std::fstream f("LX_CUST.DAT", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(size - 16));
    f.write("garbage garbage!", 16);
}

// Returns once both stations are in it: a run that started them one after
// the other would leave the first waiting here.
void meets_the_other() {
    // The process number keeps the two names apart. The temporary stream creates the empty file
    // and closes it at once.
    std::ofstream("here-" + std::to_string(::getpid()));
    for (;;) {
        int here = 0;
        for (const auto& e : fs::directory_iterator("."))
            here += e.path().filename().string().starts_with("here-");
        if (here == 2) break;
        std::this_thread::sleep_for(5ms);
    }
    // The one key of the script is read after the meeting. On the next start both files are still
    // there, so the loop ends at once and this call meets the end of the script.
    wait_key();
}

#if defined(__SANITIZE_ADDRESS__)
// Built with AddressSanitizer only, since without it nothing would report this read or the leak
// below.
void reads_past_an_array() {
    wait_key();
    // volatile keeps the compiler from dropping a read whose value is not used.
    volatile char* bytes = new char[4];
    volatile char beyond = bytes[4];
    (void)beyond;
    delete[] bytes;
}

void leaks() {
    wait_key();
    // Not freed on purpose: the check at process exit reports it, which is why station() leaves
    // through exit().
    char* lost = new char[64];
    std::memset(lost, 1, 64);
}
#endif

struct Case {
    const char* what;
    Program program;
    Fault fault;
    const char* detail;  // a part of the detail the report must give
};
// GoogleTest finds this overload by its argument and prints the words instead of the bytes of the
// struct.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.what;
}

class ChecksOfARun : public ::testing::TestWithParam<Case> {
protected:
    // GoogleTest makes a new fixture object for each test, so files damaged by one case do not
    // reach the next.
    void SetUp() override { make_start_dir(dir_.path()); }
    const fs::path& dir() const { return dir_.path(); }

private:
    test_support::ScratchDir dir_{"random-check"};
};

TEST_P(ChecksOfARun, ReportTheFault) {
    const Case& c = GetParam();
    // A procedure asks for one key per start, so two keys allow a second start when no fault stops
    // the first, as with the leak. The 500 ms limit keeps the hanging case short.
    RunResult r = run_stations(dir(), {{key::ENTER, key::ENTER}}, c.program, Limits{500ms});
    ASSERT_EQ(r.stations.size(), 1u);
    EXPECT_EQ(r.fault(), c.fault) << r.detail();
    EXPECT_NE(r.detail().find(c.detail), std::string::npos) << r.detail();
}

std::vector<Case> procedures() {
    // The details tie each fault to its cause: signal 6 is SIGABRT, and "after key 1" holds
    // because those procedures take one key before they fail.
    std::vector<Case> cases = {
        {"text in its background colour", unreadable_text, Fault::BadFrame,
         "own background colour (attribute 0x11) at row 5, column 5"},
        {"a control byte drawn", control_byte, Fault::BadFrame, "control byte 0x01"},
        {"the stop window", stop_window, Fault::StopWindow, "a test stops"},
        {"an abort", aborts, Fault::Crash, "signal 6 after key 1"},
        {"no key read", hangs, Fault::Hang, "after key 1"},
        {"an exception", throws, Fault::Error, "thrown by the test"},
        {"damaged files", damages_the_member_file, Fault::Integrity, "LX_CUST"},
    };
#if defined(__SANITIZE_ADDRESS__)
    cases.push_back(
        {"a read past an array", reads_past_an_array, Fault::Sanitizer, "heap-buffer-overflow"});
    cases.push_back({"a leak", leaks, Fault::Sanitizer, "LeakSanitizer"});
#endif
    return cases;
}

// Names parameterised cases by their index.
struct CaseName {
    // A template, because the two suites below pass different parameter types.
    template <class Info>
    std::string operator()(const Info& param) const {
        // Test names may hold only letters, digits and underscores, so the words in `what` would
        // not do; index 3 gives "case3".
        return "case" + std::to_string(param.index);
    }
};

INSTANTIATE_TEST_SUITE_P(Procedures, ChecksOfARun, ::testing::ValuesIn(procedures()), CaseName());

// A plain test on the parameterised fixture: it may use the directory but not GetParam().
TEST_F(ChecksOfARun, TheProgramStartsAgainEachTimeItEnds) {
    // Esc in the untouched name field ends the program; each Esc is a start.
    RunResult r = run_stations(dir(), {{key::ESC, key::ESC, key::ESC}});
    ASSERT_EQ(r.stations.size(), 1u);
    EXPECT_EQ(r.fault(), Fault::None) << r.detail();
    EXPECT_EQ(r.stations[0].keys_read, 3u);
    // The fourth start finds the script used up and ends by ScriptEnded, which is not counted as a
    // return.
    EXPECT_EQ(r.stations[0].returns, 3);
}

TEST_F(ChecksOfARun, TwoStationsRunAtTheSameTime) {
    // A station left alone would read no key for 2 seconds and be reported as a hang, so a run
    // without faults shows that the two overlapped.
    RunResult r =
        run_stations(dir(), {{key::ENTER}, {key::ENTER}}, meets_the_other, Limits{2000ms});
    ASSERT_EQ(r.stations.size(), 2u);
    EXPECT_EQ(r.fault(), Fault::None) << r.detail();
    EXPECT_EQ(r.stations[0].keys_read + r.stations[1].keys_read, 2u);
}

TEST_F(ChecksOfARun, TheFilesAreCheckedAfterEveryStationEnded) {
    // The damage is done after the last key, past every station's own check.
    RunResult r = run_stations(dir(), {{key::ESC}}, LOANDEX);
    // The files must be sound up to here, so that the fault below can come from the damage alone.
    ASSERT_EQ(r.fault(), Fault::None) << r.detail();
    std::fstream f(dir() / "LX_DATA.DAT", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(-16, std::ios::end);
    f.write("garbage garbage!", 16);
    // Closing writes the buffered bytes out before the next run reads the file.
    f.close();
    // No scripts means no stations, so the fault can come only from the final check in the parent.
    r = run_stations(dir(), {}, LOANDEX);
    EXPECT_EQ(r.fault(), Fault::Integrity);
    EXPECT_NE(r.detail().find("LX_DATA"), std::string::npos) << r.detail();
}

struct FrameCase {
    const char* what;
    void (*change)(term::Frame&);
    const char* fault;  // a part of the words; empty: sound
};
void PrintTo(const FrameCase& c, std::ostream* out) {
    *out << c.what;
}

class FrameRules : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameRules, TellWhatIsWrong) {
    const FrameCase& c = GetParam();
    term::Frame frame;
    c.change(frame);
    auto fault = frame_fault(frame);
    if (*c.fault == '\0') {
        // The streamed part is evaluated only when the expectation fails, and then there is a
        // fault to dereference.
        EXPECT_FALSE(fault) << *fault;
    } else {
        // ASSERT leaves the test here, before an empty result is dereferenced below.
        ASSERT_TRUE(fault);
        EXPECT_NE(fault->find(c.fault), std::string::npos) << *fault;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameRules,
    ::testing::Values(
        FrameCase{"a blank screen", [](term::Frame&) {}, ""},
        FrameCase{"the cursor in the last cell",
                  [](term::Frame& f) {
                      f.cursor_visible = true;
                      // Rows and columns count from 0 here, so 24 and 79 are the last cell of a
                      // screen of 25 by 80. The messages count from 1, which turns row 25 in the
                      // next case into "row 26".
                      f.cursor_row = 24;
                      f.cursor_col = 79;
                  },
                  ""},
        FrameCase{"the cursor below the screen",
                  [](term::Frame& f) {
                      f.cursor_visible = true;
                      f.cursor_row = 25;
                  },
                  "cursor is shown off the screen at row 26, column 1"},
        FrameCase{"a hidden cursor anywhere", [](term::Frame& f) { f.cursor_col = -1; }, ""},
        FrameCase{"a NUL byte", [](term::Frame& f) { f.at(3, 4).ch = 0x00; },
                  "control byte 0x00 at row 4, column 5"},
        FrameCase{"DEL", [](term::Frame& f) { f.at(0, 0).ch = 0x7F; }, "control byte 0x7F"},
        FrameCase{"grey on grey",
                  [](term::Frame& f) {
                      // The high digit is the background and the low digit the text; both are 7,
                      // so the letter cannot be seen.
                      f.at(0, 0) = {'x', 0x77};
                  },
                  "own background colour (attribute 0x77)"},
        FrameCase{"bright white on bright white",
                  [](term::Frame& f) {
                      f.at(0, 0) = {'x', 0xFF};
                  },
                  "(attribute 0xFF)"},
        FrameCase{"grey on bright white, a reversed highlight",
                  [](term::Frame& f) {
                      // F and 7 count as different colours. If the top bit of the background were
                      // left out, both would be 7 and this case would be a fault.
                      f.at(0, 0) = {'x', 0xF7};
                  },
                  ""},
        FrameCase{"blue on bright white, the reverse of white on blue",
                  [](term::Frame& f) {
                      f.at(0, 0) = {'x', 0xF1};
                  },
                  ""},
        FrameCase{"a blank in one colour",
                  [](term::Frame& f) {
                      // A blank shows no text, so equal colours hide nothing.
                      f.at(0, 0) = {' ', 0x44};
                  },
                  ""},
        FrameCase{"box drawing and the last CP866 letters",
                  [](term::Frame& f) {
                      f.at(0, 0).ch = 0xC9;
                      f.at(0, 1).ch = 0xEF;
                      f.at(0, 2).ch = 0xFE;
                  },
                  ""}),
    CaseName());

TEST(StopWindow, IsKnownByItsTitle) {
    term::Frame frame;
    EXPECT_FALSE(shows_stop_window(frame));
    // The blanks around the words are part of what is drawn: 14 cells, from column 30 to column
    // 43.
    const std::string title = " Program Stop ";
    for (std::size_t i = 0; i < title.size(); ++i)
        frame.at(9, 30 + static_cast<int>(i)).ch = static_cast<std::uint8_t>(title[i]);
    EXPECT_TRUE(shows_stop_window(frame));
}

}  // namespace
}  // namespace random_keys
