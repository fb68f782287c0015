// The harness itself, against small shell programs whose output is known.

#include "tests/e2e/pty_harness.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/xterm_keys.hpp"
#include "tests/support/scratch_dir.hpp"

namespace e2e {
namespace {

// Puts the script into `args` as `-c script`, replacing whatever `args` held; the other options
// pass through, so a test can set the size, environment or directory first.
Options shell(std::string script, Options o = {}) {
    o.args = {"-c", std::move(script)};
    return o;
}

TEST(PtyHarness, ReadsGlyphsAtTheirCells) {
    // "конец" is printed last, so once it is on the screen everything before it has been read too.
    // Its five cells are columns 75-79, which leaves column 80 free and the screen unscrolled.
    PtyProgram p("/bin/sh", shell(R"(printf '\033[3;10HПривет ╔═╗\033[25;75Hконец')"));
    ASSERT_TRUE(p.wait_for_text("конец", 25, 75));
    // Ten cells from column 10: "Привет" in 10-15, a blank in 16 and the box glyphs in 17-19.
    // Columns count cells and not bytes, so "р" is at 11 and "═" at 18.
    EXPECT_EQ(p.text(3, 10, 10), "Привет ╔═╗");
    EXPECT_EQ(p.cell(3, 11).glyph, "р");
    EXPECT_EQ(p.cell(3, 11).code, U'р');
    EXPECT_EQ(p.cell(3, 18).code, U'═');
    EXPECT_EQ(p.cell(3, 9).glyph, " ");
    EXPECT_EQ(p.find("╔═╗"), (Position{3, 17}));
    EXPECT_EQ(p.row_text(3), "         Привет ╔═╗");
    EXPECT_FALSE(p.contains("Пока"));
    EXPECT_EQ(p.wait_exit(), 0) << p.dump();
}

// Each SGR is printed on a row of its own; the cell must read back as the PC
// attribute a person would name.
TEST(PtyHarness, MapsSgrColoursToPcAttributes) {
    struct Case {
        const char* sgr;
        std::uint8_t attr;
        std::uint8_t attr_8colour;
    };
    // SGR numbers colours with red as 1 and blue as 4, the PC the other way round: 34 gives 1 and
    // 41 gives 4. In the last case 33 on 46 is 6 on 3, so 0x36; for eight colours bold makes the 6
    // an E and blink the 3 a B, so 0xBE. Each SGR starts with 0 so that nothing carries over from
    // the row above.
    const std::vector<Case> cases = {
        {"0", 0x07, 0x07},           {"0;37;44", 0x17, 0x17},   {"0;97;44", 0x1F, 0x1F},
        {"0;96;44", 0x1B, 0x1B},     {"0;91;44", 0x1C, 0x1C},   {"0;92;44", 0x1A, 0x1A},
        {"0;93;44", 0x1E, 0x1E},     {"0;95;44", 0x1D, 0x1D},   {"0;31;40", 0x04, 0x04},
        {"0;33;42", 0x26, 0x26},     {"0;30;47", 0x70, 0x70},   {"0;36;45", 0x53, 0x53},
        {"0;37;104", 0x97, 0x97},    {"0;1;34;40", 0x01, 0x09}, {"0;5;37;41", 0x47, 0xC7},
        {"0;1;5;33;46", 0x36, 0xBE},
    };
    std::string script = "printf '";
    for (std::size_t i = 0; i < cases.size(); ++i)
        script += "\\033[" + std::to_string(i + 1) + ";1H\\033[" + cases[i].sgr + "mX";
    // Colours are reset before the marker, so "end" is in the default 0x07 that the last check
    // expects. Row 25 keeps it clear of the cases, which fill rows 1-16.
    script += "\\033[0m\\033[25;1Hend'";
    PtyProgram p("/bin/sh", shell(script));
    ASSERT_TRUE(p.wait_for_text("end", 25, 1));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Cell c = p.cell(static_cast<int>(i) + 1, 1);
        EXPECT_EQ(c.attr(), cases[i].attr) << "SGR " << cases[i].sgr;
        EXPECT_EQ(c.attr_8colour(), cases[i].attr_8colour) << "SGR " << cases[i].sgr;
    }
    // Row 1 has only a reset and row 2 names its colours. Both read as foreground 7, and the
    // default flags alone tell them apart.
    EXPECT_TRUE(p.cell(1, 1).default_fg);
    EXPECT_FALSE(p.cell(2, 1).default_fg);
    EXPECT_FALSE(p.cell(2, 1).default_bg);
    EXPECT_TRUE(p.cell(14, 1).bold);
    EXPECT_TRUE(p.cell(15, 1).blink);
    EXPECT_TRUE(p.shows({{3, 1}, "X", 0x1F}));
    EXPECT_TRUE(p.shows({{3, 1}, "X", std::nullopt}));
    EXPECT_FALSE(p.shows({{3, 1}, "X", 0x17}));
    EXPECT_FALSE(p.shows({{3, 1}, "Y", std::nullopt}));
    // Row 14 is bold blue, 0x01 by its plain attribute; it matches 0x09 only because the last
    // argument asks for the eight-colour reading.
    EXPECT_TRUE(p.shows({{14, 1}, "X", 0x09}, true));
    EXPECT_TRUE(p.wait_for_shown({{{2, 1}, "X", 0x17}, {{25, 1}, "end", 0x07}}));
}

TEST(PtyHarness, ReadsReverseAndColoursOutsideThePcSixteen) {
    // The 0 that opens the second SGR ends the reverse, so the two cells differ in that flag.
    // Palette entry 200 has no PC number and must read as -1 rather than as a near colour.
    PtyProgram p("/bin/sh", shell(R"(printf '\033[7mR\033[0;38;5;200mC\033[0m\033[2;1Hend')"));
    ASSERT_TRUE(p.wait_for_text("end", 2, 1));
    EXPECT_TRUE(p.cell(1, 1).reverse);
    EXPECT_FALSE(p.cell(1, 2).reverse);
    EXPECT_EQ(p.cell(1, 2).fg, -1);
}

TEST(PtyHarness, FollowsCursorAndAlternateScreenAndKeepsRawOutput) {
    // `read x` holds the program on the alternate screen until the test has looked at it; without
    // it both switches could be read in one go and the wait would miss the state between them.
    PtyProgram p("/bin/sh", shell(R"(printf 'below'; printf '\033[?1049h\033[?25l\033[12;34H';
                                     read x; printf '\033[?25h\033[?1049l')"));
    ASSERT_TRUE(p.wait_for(
        [](const PtyProgram& s) {
            return s.alt_screen() && !s.cursor_visible() && s.cursor() == Position{12, 34};
        },
        "the alternate screen, cursor hidden at 12,34"));
    // The main screen's text must be hidden now and back after the program leaves the alternate
    // screen, which shows that the emulator keeps two buffers.
    EXPECT_FALSE(p.contains("below"));
    p.send_key("Enter");
    EXPECT_EQ(p.wait_exit(), 0) << p.dump();
    EXPECT_FALSE(p.alt_screen());
    EXPECT_TRUE(p.cursor_visible());
    EXPECT_TRUE(p.contains("below")) << p.dump();
    EXPECT_NE(p.output().find("\033[?1049h"), std::string::npos);
    EXPECT_NE(p.output().find("\033[?1049l"), std::string::npos);
}

TEST(PtyHarness, ReportsExitCodesAndSignals) {
    struct Case {
        const char* script;
        int code;
    };
    // `$$` is the shell's own process id, so the last two scripts end by a signal and must report
    // 128 plus its number: 143 and 137.
    for (const Case& c : {Case{"exit 0", 0}, Case{"exit 3", 3}, Case{"kill -TERM $$", 128 + 15},
                          Case{"kill -KILL $$", 128 + 9}}) {
        PtyProgram p("/bin/sh", shell(c.script));
        EXPECT_EQ(p.wait_exit(), c.code) << c.script;
        EXPECT_TRUE(p.ended());
    }
}

// The program reads the bytes of each key in raw mode and prints them in hex.
TEST(PtyHarness, SendsKeysAsATerminalDoes) {
    struct Case {
        const char* key;
        const char* hex;
    };
    for (const Case& c :
         {Case{"Enter", "0d"}, Case{"Esc", "1b"}, Case{"Up", "1b 5b 41"}, Case{"F1", "1b 4f 50"},
          Case{"F2", "1b 4f 51"}, Case{"F10", "1b 5b 32 31 7e"}, Case{"PgDn", "1b 5b 36 7e"},
          Case{"Ins", "1b 5b 32 7e"}, Case{"Del", "1b 5b 33 7e"},
          Case{"Ctrl+Enter", "1b 5b 31 33 3b 35 75"}, Case{"Ctrl+Esc", "1b 5b 32 37 3b 35 75"}}) {
        // Each name listed above is in the key table, so the optional holds a value. The length
        // also tells `dd` how many bytes to take: with a count too high it would go on waiting for
        // input.
        std::string bytes(*key_sequence(c.key));
        // "ready" is printed after `stty`, so no key is sent while the terminal could still echo
        // it or turn the 0d of Enter into 0a. The statistics of `dd` are dropped to keep them off
        // the screen.
        PtyProgram p("/bin/sh", shell("stty raw -echo; printf ready; dd bs=1 count=" +
                                      std::to_string(bytes.size()) + " 2>/dev/null | od -An -tx1"));
        ASSERT_TRUE(p.wait_for_text("ready", 1, 1));
        p.send_key(c.key);
        ASSERT_TRUE(p.wait_for_text(c.hex)) << c.key;
        EXPECT_EQ(p.wait_exit(), 0) << p.dump();
    }
}

TEST(PtyHarness, SendsTextAsUtf8AndRefusesUnknownKeyNames) {
    PtyProgram p("/bin/sh", shell("stty raw -echo; printf ready; dd bs=1 count=3 2>/dev/null | "
                                  "od -An -tx1"));
    ASSERT_TRUE(p.wait_for_text("ready", 1, 1));
    // The refused name must queue nothing: `dd` takes just three bytes, and a stray one would push
    // the text out of the expected hex.
    EXPECT_THROW(p.send_key("Hyper+Q"), std::invalid_argument);
    // Two bytes for "я" (d1 8f) and one for "a" (61) make up the three that `dd` waits for.
    p.send_text("яa");
    EXPECT_TRUE(p.wait_for_text("d1 8f 61"));
    EXPECT_EQ(p.wait_exit(), 0) << p.dump();
}

// A program that asks where the cursor is gets the answer, as from a terminal.
TEST(PtyHarness, AnswersTheCursorPositionQuery) {
    // The query 6n is answered with ESC [ row ; column R, here the six bytes of ESC[4;9R. The
    // answer comes from the emulator and is written to the program while the wait below pumps.
    PtyProgram p("/bin/sh", shell(R"(stty raw -echo; printf '\033[4;9H\033[6n';
                                     dd bs=1 count=6 2>/dev/null | od -An -tx1)"));
    EXPECT_TRUE(p.wait_for_text("1b 5b 34 3b 39 52"));
    EXPECT_EQ(p.wait_exit(), 0) << p.dump();
}

TEST(PtyHarness, ResizesTheTerminal) {
    PtyProgram p("/bin/sh", shell("stty size; read x; stty size"));
    ASSERT_TRUE(p.wait_for_text("25 80", 1, 1));
    // The program is held in `read x`, so the new size is set before Enter lets the second `stty
    // size` run.
    p.resize(20, 70);
    p.send_key("Enter");
    ASSERT_TRUE(p.wait_for_text("20 70"));
    EXPECT_EQ(p.rows(), 20);
    EXPECT_EQ(p.cols(), 70);
    EXPECT_EQ(p.wait_exit(), 0) << p.dump();
}

TEST(PtyHarness, GivesTheProgramItsEnvironmentDirectoryAndSize) {
    test_support::ScratchDir scratch("e2e");
    std::filesystem::path dir = scratch.path();
    // Each value differs from the default in Options, so a setting that was ignored would show in
    // the printed line.
    Options o;
    o.rows = 30;
    o.cols = 100;
    o.term = "linux";
    o.lang = "ru_RU.CP866";
    o.env = {{"LC_ALL", "C"}};
    o.cwd = dir.string();
    PtyProgram p("/bin/sh", shell(R"(printf '%s|%s|%s|%s|' "$TERM" "$LANG" "$LC_ALL" "$PWD";
                          stty size)",
                                  o));
    // Reads the output to its end, so the check below needs no wait of its own.
    p.wait_exit();
    EXPECT_TRUE(p.contains("linux|ru_RU.CP866|C|" + dir.string() + "|30 100")) << p.dump();
}

TEST(PtyHarness, AScratchDirectoryIsFreshAndGoesAway) {
    // Declared outside the block to outlive the directories. Inside it the program is declared
    // after them, so it is destroyed first and is gone when they are removed.
    std::string kept;
    {
        test_support::ScratchDir a("e2e"), b("e2e");
        EXPECT_NE(a.path(), b.path());
        EXPECT_TRUE(std::filesystem::is_empty(a.path()));
        Options o;
        o.cwd = a.path().string();
        PtyProgram p("/bin/sh", shell("mkdir sub && echo data > sub/file", o));
        EXPECT_EQ(p.wait_exit(), 0) << p.dump();
        EXPECT_TRUE(std::filesystem::exists(a.path() / "sub/file"));
        kept = a.path().string();
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(PtyHarness, PassesArguments) {
    Options o;
    // With `-c`, the first argument after the script becomes `$0` and the rest `$@`. `printf`
    // repeats its format for each argument, hence the comma after every word.
    o.args = {"-c", R"(printf '%s,' "$0" "$@")", "zero", "один", "two"};
    PtyProgram p("/bin/sh", o);
    EXPECT_EQ(p.wait_exit(), 0);
    // The program has ended by now, but the screen stays readable and a state that already holds
    // still passes.
    EXPECT_TRUE(p.wait_for_text("zero,один,two,", 1, 1));
}

TEST(PtyHarness, AFailedWaitCarriesTheScreen) {
    PtyProgram ended("/bin/sh", shell("printf 'abc'"));
    // Fails because the program ends, not because time runs out; the message must say so and hold
    // the screen dump with its numbered rows.
    auto result = ended.wait_for_text("xyz");
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("ended before"), std::string::npos);
    EXPECT_NE(std::string(result.message()).find(" 1|abc "), std::string::npos) << result.message();

    // The first text is shown as asked and must not be named. The second has the right glyphs in
    // the wrong colour, so the message gives the colour found.
    auto wrong = ended.wait_for_shown({{{1, 1}, "abc", 0x07}, {{1, 2}, "bc", 0x1F}});
    EXPECT_FALSE(wrong);
    std::string message = wrong.message();
    EXPECT_EQ(message.find("not shown at 1,1"), std::string::npos) << message;
    EXPECT_NE(message.find("not shown at 1,2: \"bc\" in 0x1F (the first cell is 0x07)"),
              std::string::npos)
        << message;

    // Blocked in `read x`, this program cannot end by itself, so the wait can fail only on its
    // time bound.
    PtyProgram waiting("/bin/sh", shell("printf 'waiting'; read x"));
    ASSERT_TRUE(waiting.wait_for_text("waiting", 1, 1));
    auto late = waiting.wait_for_text("never", Timeout{100});
    EXPECT_FALSE(late);
    EXPECT_NE(std::string(late.message()).find("within 100 ms"), std::string::npos);
    EXPECT_NE(std::string(late.message()).find(" 1|waiting "), std::string::npos);
}

TEST(PtyHarness, KillsAProgramThatDoesNotEndInTime) {
    PtyProgram p("/bin/sh", shell("read x"));
    EXPECT_EQ(p.wait_exit(Timeout{100}), std::nullopt);
    // The first call killed the program when its time ran out, so a second one reports signal 9 as
    // 137.
    EXPECT_EQ(p.wait_exit(), 128 + 9);
}

}  // namespace
}  // namespace e2e
