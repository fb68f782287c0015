#pragma once
// A program run in a pseudo-terminal, its output read by a terminal emulator
// (libvterm) so a test sees the screen as a person would: glyphs, PC colours,
// the cursor and the alternate screen. Keys are sent as a terminal sends them.
// Nothing here sleeps: every wait reads output until a state holds or a bound
// passes, and a failed wait carries a dump of the screen.
//
//   e2e::Options o;
//   o.cwd = dir;  // the data files' directory
//   e2e::PtyProgram p(e2e::loandex_binary(), o);
//   ASSERT_TRUE(p.wait_for_text("Меня зовут"));
//   p.send_text("Иванов");
//   p.send_key("Enter");
//   EXPECT_TRUE(p.wait_for_shown({{{3, 20}, "Иванов", 0x1F}}));
//   EXPECT_EQ(p.cell(3, 20).attr(), 0x1F) << p.dump();
//   p.send_key("F10");
//   EXPECT_EQ(p.wait_exit(), 0) << p.dump();
//
// Rows and columns are 1-based, as the program's own screen positions are.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

using Timeout = std::chrono::milliseconds;
inline constexpr Timeout kTimeout{10000};

// The path of the loandex binary of this build.
const char* loandex_binary();

// One screen cell as the emulator holds it.
struct Cell {
    std::string glyph = " ";  // UTF-8; a blank for an empty cell
    char32_t code = U' ';
    int fg = 7;  // PC colour 0-15; -1 for a colour outside the 16
    int bg = 0;
    bool default_fg = true;  // the terminal's own colours (shown as 7 and 0)
    bool default_bg = true;
    bool bold = false;
    bool blink = false;
    bool reverse = false;

    // The PC attribute: fg in the low nibble, bg in bits 4-6, a bright bg in bit 7.
    std::uint8_t attr() const;
    // The PC attribute as an 8-colour terminal shows it: bold brightens the
    // foreground, blink the background.
    std::uint8_t attr_8colour() const;
};

struct Position {
    int row;
    int col;
    friend bool operator==(const Position&, const Position&) = default;
};

// A text expected at a position, each of its cells in the colour `attr`
// (any colour when none).
struct Shown {
    Position at;
    std::string text;  // UTF-8
    std::optional<std::uint8_t> attr;
};

// The number of cells a UTF-8 text takes (one per code point).
int cells_of(std::string_view utf8);

struct Options {
    std::vector<std::string> args;  // after the program's name
    int rows = 25;
    int cols = 80;
    std::string term = "xterm-256color";
    std::string lang = "C.UTF-8";  // LANG; empty: unset
    // More variables, or overrides (LC_ALL, LOANDEX_OWNER...). The child gets
    // only PATH, HOME, the sanitizers' options, LOANDEX_TEST_TMP, TERM, LANG
    // and these.
    std::vector<std::pair<std::string, std::string>> env;
    std::string cwd;  // empty: the test's own
};

class PtyProgram {
public:
    // Starts `path` in a new pseudo-terminal. Throws std::runtime_error when
    // the terminal cannot be made.
    explicit PtyProgram(const std::string& path, Options options = {});
    // Kills the program if it still runs.
    ~PtyProgram();
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    // ---- Input, as the terminal's keyboard sends it
    void send(std::string_view bytes);  // raw bytes
    void send_text(std::string_view utf8) { send(utf8); }
    void send_key(std::string_view name);  // a name of xterm_keys.hpp; throws on an unknown one
    void send_signal(int sig);
    // New terminal size: the emulator's and the pty's (the program gets SIGWINCH).
    void resize(int rows, int cols);

    // ---- Waiting: reads output until the state holds; fails with a dump
    // when the bound passes or the program ends first.
    ::testing::AssertionResult wait_for(const std::function<bool(const PtyProgram&)>& state,
                                        std::string_view what, Timeout timeout = kTimeout);
    ::testing::AssertionResult wait_for_text(std::string_view utf8, int row, int col,
                                             Timeout timeout = kTimeout);
    ::testing::AssertionResult wait_for_text(std::string_view utf8, Timeout timeout = kTimeout);
    // Until every one is shown; the failure names those that are not.
    // `eight_colours`: compare attr_8colour() (TERM=linux and the like).
    ::testing::AssertionResult wait_for_shown(const std::vector<Shown>& expected,
                                              bool eight_colours = false,
                                              Timeout timeout = kTimeout);
    // Reads output to its end and reaps the program: its exit code, 128 + the
    // signal that killed it, or none when it did not end in time (it is then
    // killed).
    std::optional<int> wait_exit(Timeout timeout = kTimeout);
    bool ended() const { return status_.has_value(); }

    // ---- The screen now (what has been read so far)
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    Cell cell(int row, int col) const;
    std::string text(int row, int col, int count) const;  // `count` cells as UTF-8
    std::string row_text(int row) const;                  // trailing blanks removed
    std::optional<Position> find(std::string_view utf8) const;
    bool shows(const Shown& expected, bool eight_colours = false) const;
    bool contains(std::string_view utf8) const { return find(utf8).has_value(); }
    Position cursor() const;
    bool cursor_visible() const { return cursor_visible_; }
    bool alt_screen() const { return alt_screen_; }
    // Every byte the program wrote to the terminal.
    const std::string& output() const { return output_; }
    // The screen as numbered lines, the cursor, the modes and the end of the
    // raw output, for failure messages.
    std::string dump() const;

private:
    // One round of I/O: writes what is queued for the program, reads what it
    // wrote and feeds the emulator. Waits at most `timeout_ms` for either.
    void pump(int timeout_ms);
    void reap(bool block);
    static int on_termprop(int prop, void* value, void* self);
    static void on_output(const char* bytes, std::size_t len, void* self);

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int master_ = -1;
    int pidfd_ = -1;
    pid_t pid_ = -1;
    int rows_;
    int cols_;
    bool eof_ = false;
    std::optional<int> status_;
    bool cursor_visible_ = true;
    bool alt_screen_ = false;
    std::string output_;
    std::string to_child_;  // keys and the emulator's answers not yet written
};

}  // namespace e2e
