/*
 * Checks the bytes that bring a terminal from the frame it shows to the next one. The renderer
 * remembers what it sent last, so the tests with exact bytes depend on the order of updates. The
 * others feed the bytes to Vt, a small terminal model, and compare its screen with the frame cell
 * by cell. Both cover several outputs, since the locale's codeset decides which bytes a glyph
 * becomes and the terminal's name decides how bright colours are sent.
 */
#include "runtime/term/renderer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "runtime/text/cp866.hpp"
#include "tests/runtime/term/vt.hpp"

namespace {

using term::Colours;
using term::Frame;
using term::Output;
using term::Renderer;
using term::testing::Vt;

// The CP866 byte a terminal shows for a cell's byte.
std::uint8_t shown(std::uint8_t ch, Output output) {
    if (ch == 0x00) return ' ';  // blank in both outputs
    if (output == Output::kUtf8) return ch;
    // These bytes would act as controls if sent raw, and this output has no other way to send
    // their glyphs.
    if (ch < 0x20 || ch == 0x7F) return '?';
    // 0x9B is the capital Ы in CP866 but also the control CSI, so its small letter 0xEB is shown
    // in its place.
    return ch == 0x9B ? 0xEB : ch;
}

// An ASSERT here leaves only this helper, so a caller that loops must look for a fatal failure
// itself. The cursor's place is compared only while the cursor is visible.
void expect_seen(const Vt& vt, const Frame& frame, Output output) {
    ASSERT_EQ(vt.error, "");
    for (int r = 0; r < term::kRows; ++r)
        for (int c = 0; c < term::kCols; ++c) {
            const term::Cell& want = frame.at(r, c);
            const term::Cell& got = vt.screen.at(r, c);
            ASSERT_EQ(got.ch, shown(want.ch, output)) << r << "," << c;
            ASSERT_EQ(got.attr, want.attr) << r << "," << c;
        }
    ASSERT_EQ(vt.screen.cursor_visible, frame.cursor_visible);
    if (frame.cursor_visible) {
        ASSERT_EQ(vt.screen.cursor_row, frame.cursor_row);
        ASSERT_EQ(vt.screen.cursor_col, frame.cursor_col);
    }
}

// PC colours have blue in bit 0 and red in bit 2, ANSI colours the other way round: PC 1, blue,
// becomes ANSI 4, and PC 6, brown, becomes ANSI 3. With 16 colours the bright ones use codes from
// 90 and 100. With 8, a bright foreground is bold (1, ended by 22) and a bright background is
// blink (5, ended by 25). With no known previous attribute the sequence starts with a reset.
TEST(Renderer, SgrMapsPcColoursToAnsi) {
    struct Case {
        std::optional<std::uint8_t> from;
        std::uint8_t to;
        Colours colours;
        const char* bytes;
    } cases[] = {
        {std::nullopt, 0x07, Colours::kBright16, "\x1b[0;37;40m"},
        {0x07, 0x1B, Colours::kBright16, "\x1b[96;44m"},  // light cyan on blue
        {0x1B, 0x1F, Colours::kBright16, "\x1b[97m"},     // only the foreground
        {0x1F, 0x4F, Colours::kBright16, "\x1b[41m"},     // only the background: red
        {0x10, 0x16, Colours::kBright16, "\x1b[33m"},     // brown is ANSI yellow
        {0x10, 0x13, Colours::kBright16, "\x1b[36m"},     // cyan
        {0x10, 0x15, Colours::kBright16, "\x1b[35m"},
        {0x10, 0x1C, Colours::kBright16, "\x1b[91m"},  // light red
        {0x10, 0x1A, Colours::kBright16, "\x1b[92m"},
        {0x1F, 0x9F, Colours::kBright16, "\x1b[104m"},  // bright blue background
        {0x07, 0x60, Colours::kBright16, "\x1b[30;43m"},
        {0x1E, 0x1E, Colours::kBright16, ""},
        {std::nullopt, 0x1E, Colours::kBasic8, "\x1b[0;1;33;44m"},
        {std::nullopt, 0xF8, Colours::kBasic8, "\x1b[0;1;5;30;47m"},
        {0x1E, 0x17, Colours::kBasic8, "\x1b[22;37m"},
        {0x17, 0x97, Colours::kBasic8, "\x1b[5m"},
        {0x97, 0x07, Colours::kBasic8, "\x1b[25;40m"},
        {0x07, 0x0F, Colours::kBasic8, "\x1b[1m"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(term::sgr(c.from, c.to, c.colours), c.bytes)
            << (c.from ? int{*c.from} : -1) << " -> " << int{c.to};
}

// Codeset names that are unknown or plain ASCII fall back to UTF-8. KOI8-R, CP1251 and ISO-8859-5
// each get an output that is neither of the two built-in ones.
TEST(Renderer, OutputAndColoursFromTheEnvironment) {
    EXPECT_EQ(term::output_for_codeset("CP866"), Output::kCp866);
    EXPECT_EQ(term::output_for_codeset("IBM866"), Output::kCp866);
    EXPECT_EQ(term::output_for_codeset("UTF-8"), Output::kUtf8);
    EXPECT_EQ(term::output_for_codeset("ANSI_X3.4-1968"), Output::kUtf8);
    EXPECT_EQ(term::output_for_codeset("utf8"), Output::kUtf8);
    EXPECT_EQ(term::output_for_codeset("NO-SUCH-CODESET"), Output::kUtf8);
    for (const char* other : {"KOI8-R", "CP1251", "ISO-8859-5"}) {
        EXPECT_NE(term::output_for_codeset(other), Output::kUtf8) << other;
        EXPECT_NE(term::output_for_codeset(other), Output::kCp866) << other;
    }
    for (const char* t : {"linux", "xterm", "screen", ""})
        EXPECT_EQ(term::colours_for_term(t), Colours::kBasic8) << t;
    for (const char* t : {"xterm-256color", "screen-256color", "tmux-256color", "xterm-kitty",
                          "foot", "rxvt-unicode-256color", "linux-16color"})
        EXPECT_EQ(term::colours_for_term(t), Colours::kBright16) << t;
}

// The steps build on each other: each starts from the frame, cursor place and colour the step
// before left, so none can be moved or dropped alone. After 'x' in column 40 the cursor stands at
// 41, and sending the blank there again takes one byte where a move right takes three.
TEST(Renderer, SmallChangesSendTheChangedCellsAndTheShortestMoves) {
    Renderer r;
    Frame f;
    r.update(f);  // the full first frame
    struct Step {
        const char* what;
        std::function<void(Frame&)> change;
        const char* bytes;
    } steps[] = {
        {"nothing", [](Frame&) {}, ""},
        {"one cell", [](Frame& g) { g.at(10, 40).ch = 'x'; }, "\x1b[11;41Hx"},
        {"two right: redraw the blank between", [](Frame& g) { g.at(10, 42).ch = 'y'; }, " y"},
        {"far right, new colour",
         [](Frame& g) {
             g.at(10, 50) = {'z', 0x1E};
         },
         "\x1b[7C\x1b[93;44mz"},
        {"row below, one left",
         [](Frame& g) {
             // The last 'z' left the cursor in column 51. The newline keeps the column, so one
             // step left is still needed.
             g.at(11, 50) = {'z', 0x1E};
         },
         "\n\x1b[Dz"},
        {"row start",
         [](Frame& g) {
             g.at(12, 0) = {'a', 0x1E};
         },
         "\n\ra"},
        {"up",
         [](Frame& g) {
             // The 'a' in column 0 left the cursor in column 1, so going up ten rows is enough.
             g.at(2, 1) = {'b', 0x1E};
         },
         "\x1b[10Ab"},
        {"home",
         [](Frame& g) {
             g.at(0, 0) = {'c', 0x1E};
         },
         "\x1b[Hc"},
        {"run of three",
         [](Frame& g) {
             g.at(0, 1) = g.at(0, 2) = g.at(0, 3) = {'d', 0x1E};
         },
         "ddd"},
        {"Cyrillic",
         [](Frame& g) {
             g.at(0, 4) = {0xEF, 0x1E};
         },
         "я"},
        {"control byte as its glyph",
         [](Frame& g) {
             g.at(0, 5) = {0x1B, 0x1E};
         },
         "←"},
        {"last column",
         [](Frame& g) {
             g.at(24, 79) = {'e', 0x1E};
         },
         "\x1b[25;80He"},
        {"after the last column",
         [](Frame& g) {
             // After a character in the last column, terminals differ on where the cursor stands
             // until the next one is printed. The move is therefore absolute, not counted from
             // there.
             g.at(23, 0) = {'f', 0x1E};
         },
         "\x1b[24Hf"},
        {"cursor shown",
         [](Frame& g) { g.cursor_visible = true, g.cursor_row = 5, g.cursor_col = 5; },
         "\x1b[6;6H\x1b[?25h"},
        {"cursor moved", [](Frame& g) { g.cursor_col = 8; }, "\x1b[3C"},
        {"typing at the cursor",
         [](Frame& g) {
             // The character itself carries the cursor to column 9, where the frame wants it, so
             // no move follows.
             g.at(5, 8) = {'g', 0x1E}, g.cursor_col = 9;
         },
         "g"},
        {"cursor hidden", [](Frame& g) { g.cursor_visible = false; }, "\x1b[?25l"},
    };
    for (const Step& s : steps) {
        s.change(f);
        EXPECT_EQ(r.update(f), s.bytes) << s.what;
    }
}

// Random changes go through the renderer into the terminal model, which must match the frame after
// each update. The seed is fixed, so a failure comes back at the same step. Both outputs are run
// with both colour sets.
TEST(Renderer, WhatTheTerminalShowsIsTheFrame) {
    for (Output output : {Output::kUtf8, Output::kCp866})
        for (Colours colours : {Colours::kBright16, Colours::kBasic8}) {
            SCOPED_TRACE(testing::Message() << "cp866 " << (output == Output::kCp866) << " basic "
                                            << (colours == Colours::kBasic8));
            std::mt19937 rng(866);
            Renderer r(output, colours);
            Vt vt(output, colours);
            Frame f;
            for (int step = 0; step < 300; ++step) {
                int kind = static_cast<int>(rng() % 10);
                if (kind == 0) {  // a list scrolls one row in a window
                    int top = static_cast<int>(rng() % 20);
                    // Each row takes the one below it, from the top down, so no row is overwritten
                    // before it is copied. The highest row read is 19 + 4 = 23, still inside the
                    // frame.
                    for (int row = top; row < top + 4; ++row)
                        for (int col = 10; col < 60; ++col) f.at(row, col) = f.at(row + 1, col);
                } else if (kind == 1) {
                    f.cursor_visible = rng() % 2;
                    f.cursor_row = static_cast<int>(rng() % term::kRows);
                    f.cursor_col = static_cast<int>(rng() % term::kCols);
                } else if (kind == 2 && step % 50 == 0) {
                    // A full redraw in the middle of the run must leave the renderer's memory in
                    // step with the terminal. The check comes with the next update, which sends
                    // only differences.
                    vt.feed(r.redraw(f));
                    continue;
                }
                for (int n = static_cast<int>(rng() % 12); n > 0; --n) {
                    int row = static_cast<int>(rng() % term::kRows);
                    int col = static_cast<int>(rng() % term::kCols);
                    // Mostly few colours, as on real screens, so runs of one colour occur.
                    auto attr = static_cast<std::uint8_t>(rng() % 4 ? 0x1B + rng() % 3 : rng());
                    f.at(row, col) = {static_cast<std::uint8_t>(rng()), attr};
                }
                vt.feed(r.update(f));
                expect_seen(vt, f, output);
                // Without this the loop would go on after a mismatch, as the ASSERT ended only
                // expect_seen.
                if (testing::Test::HasFatalFailure()) return;
            }
        }
}

TEST(Renderer, EveryByteIsDrawnAsAGlyphNeverAsAControl) {
    Frame f;
    // All 256 byte values, in four rows of 64.
    for (int b = 0; b < 256; ++b) f.at(b / 64, b % 64) = {static_cast<std::uint8_t>(b), 0x1F};
    for (Output output : {Output::kUtf8, Output::kCp866}) {
        Vt vt(output, Colours::kBright16);
        Renderer r(output);
        std::string bytes = r.update(f);
        vt.feed(bytes);
        expect_seen(vt, f, output);
        // Outside the renderer's own sequences no control byte is sent.
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            auto b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1B) {
                // Jumps to the letter that ends the escape sequence, and the loop then steps past
                // it. The glyph of byte 0x1B is not sent as an ESC byte, so each ESC found here
                // starts a sequence.
                i = bytes.find_first_of("HABCDJmhl", i);
                continue;
            }
            // In UTF-8 the byte 0x9B may be the later part of a character. In CP866 output it
            // would be the control CSI.
            EXPECT_TRUE(b >= 0x20 && b != 0x7F && (output == Output::kUtf8 || b != 0x9B))
                << "byte " << int{b} << " at " << i;
        }
    }
}

// The cells' glyphs in the locale's own codeset: its byte where it has the
// glyph, a look-alike or '?' where it lacks it or has it only at a C1 control.
TEST(Renderer, AnotherCodesetGetsItsOwnBytes) {
    Renderer r(term::output_for_codeset("KOI8-R"));
    Frame f;
    // Sends the first full frame, so the next update holds only the text's cells.
    r.update(f);
    std::string text = std::string("Жук я Ё ╔═╗ ─│┌ ░ Ї№"_cp) + '\x01';  // ☺
    for (std::size_t i = 0; i < text.size(); ++i)
        f.at(3, 5 + static_cast<int>(i)) = {static_cast<std::uint8_t>(text[i]), 0x1F};
    // KOI8-R has the double lines at 0xA0 and above, so they go out as they are. Its single lines
    // and shades lie in 0x80 to 0x9F and become "-|+" and "#". The last three glyphs are not in it
    // and become "?".
    EXPECT_EQ(r.update(f), "\x1b[4;6H\x1b[97;44m\xf6\xd5\xcb \xd1 \xb3 \xa5\xa0\xa8 -|+ # ???");
}

// A terminal outside UTF-8 mode reads bytes 0x80-0x9F as C1 controls (0x9B is
// CSI): only CP866 itself sends them, as its letters.
TEST(Renderer, NoCodesetButCp866SendsAByteThatIsAControl) {
    Frame f;
    for (int b = 0; b < 256; ++b) f.at(b / 64, b % 64) = {static_cast<std::uint8_t>(b), 0x1F};
    // The last two are multi-byte codesets, the others single-byte. The rule is the same for all:
    // no byte from 0x80 to 0x9F.
    for (const char* codeset : {"KOI8-R", "KOI8-U", "CP1251", "ISO-8859-5", "GB18030", "EUC-JP"}) {
        std::string bytes = Renderer(term::output_for_codeset(codeset)).update(f);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            auto b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1B) {
                i = bytes.find_first_of("HABCDJmhl", i);
                continue;
            }
            EXPECT_TRUE(b >= 0x20 && b != 0x7F && (b < 0x80 || b > 0x9F))
                << codeset << ": byte " << int{b} << " at " << i;
        }
    }
}

TEST(Renderer, RedrawAndInvalidateSendEveryCellAgain) {
    Renderer r;
    Frame f;
    f.at(3, 3) = {'q', 0x1F};
    std::string first = r.update(f);
    EXPECT_EQ(r.update(f), "");
    // Makes the renderer forget what the terminal shows, so the same frame, which had just given
    // no bytes, is sent whole again.
    r.invalidate();
    EXPECT_EQ(r.update(f), first);
    EXPECT_EQ(r.redraw(f), first);
    // The reset comes before the clear because many terminals fill the cleared screen with the
    // current background.
    EXPECT_EQ(first.rfind("\x1b[0m\x1b[2J", 0), 0u);  // starts by clearing
    Vt vt(Output::kUtf8, Colours::kBright16);
    // Leaves text, a changed colour and a moved cursor behind. The full frame must come out right
    // whatever was there before.
    vt.feed("\x1b[31mjunk everywhere");
    vt.feed(first);
    expect_seen(vt, f, Output::kUtf8);
}

}  // namespace
