// The demonstration screen through a real pseudo-terminal: what a person sees,
// what the keys do, and the terminal given back at the end.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/demo.hpp"
#include "runtime/text/cp866.hpp"
#include "tests/e2e/pty_harness.hpp"
#include "tests/e2e/xterm_keys.hpp"

namespace e2e {
namespace {

// A position inside the demonstration window.
Position win(int row, int col) {
    return {demo::kTop + row - 1, demo::kLeft + col - 1};
}

const std::string kTitle = "ДЕМОНСТРАЦИЯ ЭКРАНА";
const std::string kBlankEntry(10, ' ');

// Waits until the whole window is drawn: its title and its last corner.
::testing::AssertionResult shows_demo(PtyProgram& p) {
    return p.wait_for(
        [](const PtyProgram& s) {
            Position t = win(2, 16), corner = win(demo::kRows, demo::kCols);
            return s.text(t.row, t.col, cells_of(kTitle)) == kTitle &&
                   s.cell(corner.row, corner.col).glyph == "╝";
        },
        "the demonstration screen");
}

::testing::AssertionResult shows_at(PtyProgram& p, Position at, const std::string& text) {
    return p.wait_for_text(text, at.row, at.col);
}

TEST(Demo, ShowsTheWindowWithCyrillicAndBoxDrawingInItsColours) {
    PtyProgram p(loandex_binary());
    ASSERT_TRUE(shows_demo(p));
    const std::vector<Shown> expected = {
        {win(1, 1), "╔═════", 0x1F},
        {win(1, 45), "═════╗", 0x1F},
        {win(2, 1), "║", 0x1F},
        {win(9, 50), "║", 0x1F},
        {win(16, 1), "╚════", 0x1F},
        {win(16, 46), "════╝", 0x1F},
        {win(2, 16), kTitle, 0x1F},
        {win(2, 2), "              ", 0x1B},
        {win(4, 3), "Имя:", 0x1B},
        {win(4, 15), kBlankEntry, 0x1E},  // the entry being edited: yellow
        {win(8, 15), "Первый  Второй  Третий", 0x1B},
        {win(11, 15), "Иванов     Москва", 0x1B},
        {win(13, 15), "Сидоров    Псков", 0x1B},
        {win(15, 10), "Esc, F10 - выход", 0x1B},
        {{1, 1}, std::string(80, ' '), 0x07},
        {{demo::kTop, 1}, std::string(demo::kLeft - 1, ' '), 0x07},
        {{25, 1}, std::string(80, ' '), 0x07},
    };
    EXPECT_TRUE(p.wait_for_shown(expected));
    EXPECT_TRUE(p.alt_screen());
    EXPECT_TRUE(p.wait_for([](const PtyProgram& s) { return s.cursor() == win(4, 15); },
                           "the cursor in the entry field"));
}

// The demo shows the text it stored and the CP866 code of its first byte.
TEST(Demo, TypedCharactersArriveAsTheirCp866Codes) {
    struct Case {
        const char* typed;
        int code;
    };
    for (const Case& c : {Case{"я", 0xEF}, Case{"Ж", 0x86}, Case{"ё", 0xF1}, Case{"Ёлка", 0xF0},
                          Case{"№", 0xFC}, Case{"q", 'q'}}) {
        SCOPED_TRACE(c.typed);
        PtyProgram p(loandex_binary());
        ASSERT_TRUE(shows_demo(p));
        p.send_text(c.typed);
        ASSERT_TRUE(shows_at(p, win(4, 15), c.typed));
        p.send_key("Enter");
        std::string code = std::to_string(c.code);
        ASSERT_TRUE(shows_at(p, win(6, 15), code));
        std::string received = c.typed + std::string(10 - cells_of(c.typed), ' ');
        EXPECT_TRUE(
            p.wait_for_shown({{win(5, 15), received, 0x1A},
                              {win(6, 15), code, 0x1A},
                              {win(4, 15), received, 0x1C}}));  // no longer edited: light red
    }
}

TEST(Demo, MenuAndListBarReportWhatWasChosen) {
    PtyProgram p(loandex_binary());
    ASSERT_TRUE(shows_demo(p));
    p.send_key("Enter");  // the entry, left blank
    ASSERT_TRUE(p.wait_for(
        [](const PtyProgram& s) {
            return s.shows({win(8, 15), "Первый", 0x30});
        },
        "the highlight on the first menu item"));
    p.send_key("Right");
    p.send_key("Right");
    ASSERT_TRUE(p.wait_for(
        [](const PtyProgram& s) {
            return s.shows({win(8, 31), "Третий", 0x30});
        },
        "the highlight on the third menu item"));
    EXPECT_TRUE(p.wait_for_shown({{win(8, 15), "Первый", 0x1B}}));
    p.send_key("Enter");
    ASSERT_TRUE(shows_at(p, win(9, 19), "3"));
    // The list bar: the reverse of the rows' colours, over the window's width of it.
    ASSERT_TRUE(p.wait_for(
        [](const PtyProgram& s) {
            return s.shows({win(11, 14), " Иванов     Москва  ", 0xB1});
        },
        "the list bar on the first row"));
    p.send_key("Down");
    p.send_key("Down");
    ASSERT_TRUE(p.wait_for(
        [](const PtyProgram& s) {
            return s.shows({win(13, 14), " Сидоров    Псков   ", 0xB1});
        },
        "the list bar on the third row"));
    EXPECT_TRUE(p.wait_for_shown({{win(11, 14), " Иванов     Москва  ", 0x1B}}));
    p.send_key("Enter");
    ASSERT_TRUE(shows_at(p, win(14, 19), "3"));
    p.send_key("F10");
    EXPECT_EQ(p.wait_exit(), 0) << p.dump();
}

// Where each sequence that the program turned on was turned off again, after
// it was turned on and in the reverse order.
void expect_modes_undone(const PtyProgram& p) {
    const std::string& out = p.output();
    const std::vector<std::pair<std::string, std::string>> modes = {
        {"\x1b[?1049h", "\x1b[?1049l"},  // alternate screen
        {"\x1b[>4;1m", "\x1b[>4;0m"},    // modifyOtherKeys
        {"\x1b[>5u", "\x1b[<u"},         // kitty's keyboard protocol
        {"\x1b[?2004h", "\x1b[?2004l"},  // bracketed paste
    };
    std::size_t later = std::string::npos;
    for (const auto& [on, off] : modes) {
        std::size_t set = out.rfind(on), reset = out.rfind(off);
        ASSERT_NE(set, std::string::npos) << "never turned on: " << on.substr(1);
        ASSERT_NE(reset, std::string::npos) << "never turned off: " << off.substr(1);
        EXPECT_GT(reset, set) << off.substr(1);
        if (later != std::string::npos) {
            EXPECT_GT(later, reset) << off.substr(1);
        }
        later = reset;
    }
    EXPECT_FALSE(p.alt_screen()) << p.dump();
    EXPECT_TRUE(p.cursor_visible()) << p.dump();
}

TEST(Demo, EndsWithCodeZeroAndGivesTheTerminalBack) {
    for (const char* key : {"F10", "Ctrl+Esc", "Ctrl+Esc (xterm)", "Esc"}) {
        SCOPED_TRACE(key);
        PtyProgram p(loandex_binary());
        ASSERT_TRUE(shows_demo(p));
        p.send_key(key);
        EXPECT_EQ(p.wait_exit(), 0) << p.dump();
        expect_modes_undone(p);
    }
}

// Keys typed after the last one the program took are read away before it
// ends, so the shell that started it gets none of them.
TEST(Demo, LeavesNoTypedBytesToTheShell) {
    PtyProgram p("/bin/sh", [] {
        Options s;
        s.args = {"-c",
                  "\"$0\"; echo \"EXIT=$?\"; stty -icanon -echo min 0 time 0; "
                  "dd bs=256 count=1 2>/dev/null | od -An -tx1; echo END",
                  loandex_binary()};
        return s;
    }());
    ASSERT_TRUE(shows_demo(p));
    p.send(std::string(*key_sequence("F10")) + "abc\x1b[A");
    ASSERT_TRUE(p.wait_for_text("END"));
    ASSERT_TRUE(p.contains("EXIT=0")) << p.dump();
    Position exit_at = *p.find("EXIT=0"), end_at = *p.find("END");
    EXPECT_EQ(end_at.row, exit_at.row + 1) << "bytes left for the shell:\n" << p.dump();
    EXPECT_EQ(p.wait_exit(), 0) << p.dump();
}

TEST(Demo, EscFirstRestoresAChangedEntryThenLeaves) {
    PtyProgram p(loandex_binary());
    ASSERT_TRUE(shows_demo(p));
    p.send_text("ab");
    ASSERT_TRUE(shows_at(p, win(4, 15), "ab"));
    p.send_key("Esc");
    ASSERT_TRUE(shows_at(p, win(4, 15), kBlankEntry));
    p.send_text("c");  // still editing the entry
    ASSERT_TRUE(shows_at(p, win(4, 15), "c "));
    p.send_key("Esc");
    ASSERT_TRUE(shows_at(p, win(4, 15), kBlankEntry));
    p.send_key("Esc");
    EXPECT_EQ(p.wait_exit(), 0) << p.dump();
}

TEST(Demo, GivesTheTerminalBackWhenKilledBySignal) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        PtyProgram p(loandex_binary());
        ASSERT_TRUE(shows_demo(p));
        p.send_signal(sig);
        EXPECT_EQ(p.wait_exit(), 128 + sig) << p.dump();
        expect_modes_undone(p);
    }
}

// Every parameter of every SGR sequence in `out`.
std::vector<int> sgr_parameters(const std::string& out) {
    std::vector<int> params;
    for (std::size_t at = out.find("\x1b["); at != std::string::npos;
         at = out.find("\x1b[", at + 1)) {
        std::size_t end = out.find_first_not_of("0123456789;", at + 2);
        if (end == std::string::npos || out[end] != 'm') continue;
        std::string list = out.substr(at + 2, end - at - 2);
        for (std::size_t pos = 0; pos <= list.size();) {
            std::size_t semi = std::min(list.find(';', pos), list.size());
            params.push_back(semi == pos ? 0 : std::stoi(list.substr(pos, semi - pos)));
            pos = semi + 1;
        }
    }
    return params;
}

// The Linux console: no key protocols, no alternate screen, 8 colours with
// bold for the bright foregrounds.
TEST(Demo, OnTheLinuxConsoleSendsNoKeyProtocolsAndUsesEightColours) {
    Options o;
    o.term = "linux";
    PtyProgram p(loandex_binary(), o);
    ASSERT_TRUE(shows_demo(p));
    EXPECT_TRUE(p.wait_for_shown({{win(1, 1), "╔═════", 0x1F},
                                  {win(2, 16), kTitle, 0x1F},
                                  {win(4, 3), "Имя:", 0x1B},
                                  {win(4, 15), kBlankEntry, 0x1E}},
                                 true));
    for (std::string_view seq : {"\x1b[?1049h", "\x1b[>4;1m", "\x1b[>5u", "\x1b[?2004h"})
        EXPECT_EQ(p.output().find(seq), std::string::npos) << seq.substr(1);
    for (int param : sgr_parameters(p.output()))
        EXPECT_FALSE(param >= 90 && param <= 107) << "SGR " << param;
    p.send_key("F10");
    EXPECT_EQ(p.wait_exit(), 0) << p.dump();
}

bool shows_notice(const PtyProgram& p) {
    return p.contains("80x25") && !p.contains("╔");
}

TEST(Demo, ASmallTerminalShowsTheNoticeUntilResized) {
    struct Case {
        const char* name;
        int rows, cols;              // at start
        int small_rows, small_cols;  // resized to, then back to 80x25
    };
    for (const Case& c :
         {Case{"starts at 70x20", 20, 70, 20, 70}, Case{"shrinks by a column", 25, 80, 25, 79},
          Case{"shrinks by a row", 25, 80, 24, 80}}) {
        SCOPED_TRACE(c.name);
        Options o;
        o.rows = c.rows;
        o.cols = c.cols;
        PtyProgram p(loandex_binary(), o);
        if (c.rows == 25 && c.cols == 80) {
            ASSERT_TRUE(shows_demo(p));
            p.send_text("я");
            p.send_key("Enter");
            ASSERT_TRUE(shows_at(p, win(6, 15), "239"));
            p.resize(c.small_rows, c.small_cols);
        }
        ASSERT_TRUE(p.wait_for(shows_notice, "the size notice"));
        for (int row = 2; row <= p.rows(); ++row)
            EXPECT_EQ(p.row_text(row), "") << "row " << row << "\n" << p.dump();
        p.resize(25, 80);
        ASSERT_TRUE(shows_demo(p));
        EXPECT_FALSE(p.contains("80x25")) << p.dump();
        if (c.rows == 25 && c.cols == 80) {
            EXPECT_TRUE(p.wait_for_shown({{win(6, 15), "239", 0x1A}}));
        }
        p.send_key("F10");
        EXPECT_EQ(p.wait_exit(), 0) << p.dump();
    }
}

// Invalid UTF-8, characters CP866 lacks and escape sequences no key sends:
// none of it may type anything, so the text typed after them is all the entry holds.
TEST(Demo, BadInputTypesNothing) {
    std::mt19937 random(20261222);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const std::vector<std::string> foreign = {"€", "中", "ä", "😀", "ß", "Ω"};
    const std::string finals = "xyqtplhmnJKr";  // finals of no key sequence
    std::string bad;
    for (int i = 0; i < 400; ++i) {
        switch (pick(0, 3)) {
            case 0:  // a byte that starts no UTF-8 character
                bad += static_cast<char>(pick(0, 1) ? pick(0x80, 0xBF) : pick(0xF8, 0xFF));
                break;
            case 1:
                bad += foreign[static_cast<std::size_t>(pick(0, 5))];
                break;
            case 2:
                bad +=
                    "\x1b[" + std::to_string(pick(0, 999)) + ";" + std::to_string(pick(0, 99)) +
                    finals[static_cast<std::size_t>(pick(0, static_cast<int>(finals.size()) - 1))];
                break;
            case 3:
                bad += "\x1b[" + std::to_string(pick(30, 99)) + "~";
                break;
        }
    }
    PtyProgram p(loandex_binary());
    ASSERT_TRUE(shows_demo(p));
    p.send(bad);
    p.send_text("я");
    p.send_key("Enter");
    ASSERT_TRUE(shows_at(p, win(6, 15), "239"));
    EXPECT_TRUE(p.wait_for_shown(
        {{win(5, 15), "я" + std::string(9, ' '), 0x1A}, {win(1, 1), "╔═════", 0x1F}}));
    p.send_key("F10");
    EXPECT_EQ(p.wait_exit(), 0) << p.dump();
}

bool intact(const PtyProgram& p) {
    static const std::u32string table = [] {
        std::u32string t;
        for (int b = 0; b < 256; ++b) t += cp866::glyph(static_cast<std::uint8_t>(b));
        return t;
    }();
    for (int row = 1; row <= p.rows(); ++row)
        for (int col = 1; col <= p.cols(); ++col)
            if (table.find(p.cell(row, col).code) == std::u32string::npos) return false;
    return p.shows({win(1, 1), "╔═════", 0x1F}) && p.shows({win(2, 16), kTitle, 0x1F}) &&
           p.shows({win(16, 46), "════╝", 0x1F}) &&
           p.shows({win(15, 10), "Esc, F10 - выход", 0x1B});
}

// Random bytes in every field: the program keeps running, draws only glyphs
// of its table, and still ends normally. Esc is sent only as the start of a
// sequence, since Esc alone would legitimately leave.
TEST(Demo, RandomBytesNeverBreakIt) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::string bytes;
        for (int i = 0; i < 3000; ++i) {
            auto b = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
            bytes += b;
            if (b == '\x1b') bytes += '[';
        }
        PtyProgram p(loandex_binary());
        ASSERT_TRUE(shows_demo(p));
        for (std::size_t at = 0; at < bytes.size(); at += 64) p.send(bytes.substr(at, 64));
        // Ends whatever sequence the bytes left open.
        p.send("~");
        EXPECT_TRUE(p.wait_for(intact, "the window intact, only glyphs of the table shown"));
        p.send_key("Ctrl+Esc");
        EXPECT_EQ(p.wait_exit(), 0) << p.dump();
    }
}

}  // namespace
}  // namespace e2e
