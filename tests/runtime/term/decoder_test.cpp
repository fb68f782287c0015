#include "runtime/term/decoder.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "runtime/term/keys.hpp"

namespace {

using term::Decoder;
using term::Millis;

constexpr int kRefused = Decoder::kRefused;

// Feeds `bytes` at one instant, then lets the Esc timeout pass.
std::vector<int> decode(std::string_view bytes, Decoder d = Decoder()) {
    d.feed(bytes, 1000);
    d.tick(1000 + Decoder::kEscTimeout);
    std::vector<int> keys;
    while (d.has_key()) keys.push_back(d.pop());
    return keys;
}

struct Case {
    const char* bytes;
    std::vector<int> keys;
};

void expect_cases(const std::vector<Case>& cases, Decoder::Charset cs = Decoder::Charset::kUtf8) {
    for (const Case& c : cases) {
        std::vector<int> got = decode(c.bytes, Decoder(cs));
        std::string names;
        for (int k : got) names += std::string(key::name(k)) + " ";
        EXPECT_EQ(got, c.keys) << "bytes: " << testing::PrintToString(std::string(c.bytes))
                               << " gave: " << names;
    }
}

TEST(Decoder, PlainBytesAndControls) {
    expect_cases({
        {"aZ~ ", {'a', 'Z', '~', ' '}},
        {"\r", {key::ENTER}},
        {"\n", {key::ENTER}},
        {"\r\n", {key::ENTER}},  // newline mode: one Enter
        {"\r\r", {key::ENTER, key::ENTER}},
        {"\x7f\x08", {key::BACKSPACE, key::BACKSPACE}},
        {"\t", {key::TAB}},
        {"\x01\x03\x1a", {}},  // Ctrl+letters have no codes
        {"\x1b", {key::ESC}},
    });
}

TEST(Decoder, Utf8BecomesCp866AndWhatCp866LacksIsRefused) {
    expect_cases({
        {"я", {0xEF}},
        {"Яблоко", {0x9F, 0xA1, 0xAB, 0xAE, 0xAA, 0xAE}},
        {"Ёё№", {0xF0, 0xF1, 0xFC}},
        {"╔═", {0xC9, 0xCD}},
        {"\xc2\xa0", {0xFF}},                // no-break space
        {"☃x", {kRefused, 'x'}},             // not in CP866
        {"é", {kRefused}},                   // not in CP866
        {"\xc2\x85", {kRefused}},            // C1 control NEL
        {"\xc0\xaf", {kRefused, kRefused}},  // overlong '/'
        {"\xe0\x80\xaf", {kRefused}},        // overlong '/'
        {"\xd0", {kRefused}},                // cut short, then silence
        {"\xd0z", {kRefused, 'z'}},          // cut short by another byte
        {"\xff\xfe", {kRefused, kRefused}},
        {"\xd0\x1b[A", {kRefused, key::UP}},
    });
}

TEST(Decoder, Cp866LocaleTakesBytesAsTheyAre) {
    expect_cases({{"\x9f\xef\xc9", {0x9F, 0xEF, 0xC9}}, {"\x1b[B", {key::DOWN}}},
                 Decoder::Charset::kCp866);
}

// Another single-byte codeset's letters arrive as CP866; what CP866 lacks is
// refused. A multi-byte one has no such table.
TEST(Decoder, AnotherSingleByteCodesetIsReadThroughItsTable) {
    term::Output koi8 = term::output_for_codeset("KOI8-R");
    ASSERT_NE(koi8.typed(), nullptr);
    std::vector<Case> cases = {
        {"\xf6\xd1\xb3\xa3", {0x86, 0xEF, 0xF0, 0xF1}},  // Жяёё
        {"\xa5\x80\x9a", {0xC9, 0xC4, 0xFF}},            // ╔, ─, no-break space
        {"\xbf\x9c", {kRefused, 0xF8}},                  // ©, °
        {"a\x1b[A\r", {'a', key::UP, key::ENTER}},
    };
    for (const Case& c : cases) {
        Decoder d(*koi8.typed());
        EXPECT_EQ(decode(c.bytes, d), c.keys) << testing::PrintToString(std::string(c.bytes));
    }
    EXPECT_EQ(term::output_for_codeset("GB18030").typed(), nullptr);
}

TEST(Decoder, CursorAndEditingKeysInEveryTerminalsForm) {
    expect_cases({
        {"\x1b[A\x1bOA\x1b[a", {key::UP, key::UP, key::UP}},
        {"\x1b[B\x1bOB", {key::DOWN, key::DOWN}},
        {"\x1b[C\x1bOC\x1b[D\x1bOD", {key::RIGHT, key::RIGHT, key::LEFT, key::LEFT}},
        {"\x1b[H\x1bOH\x1b[1~\x1b[7~", {key::HOME, key::HOME, key::HOME, key::HOME}},
        {"\x1b[F\x1bOF\x1b[4~\x1b[8~", {key::END, key::END, key::END, key::END}},
        {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {key::INS, key::DEL, key::PGUP, key::PGDN}},
        {"\x1b[Z", {key::SHIFT_TAB}},
        {"\x1b[1;2A", {key::UP}},  // Shift alone is dropped
        {"\x1b[1;5A", {}},         // Ctrl+Up has no code
        {"\x1b[1;5D\x1b[1;5C", {key::CTRL_LEFT, key::CTRL_RIGHT}},
        {"\x1bOd\x1bOc", {key::CTRL_LEFT, key::CTRL_RIGHT}},  // rxvt
        {"\x1b[1;5H\x1b[1;5F", {key::CTRL_HOME, key::CTRL_END}},
        {"\x1b[7^\x1b[8^", {key::CTRL_HOME, key::CTRL_END}},  // rxvt
        {"\x1b[5;5~\x1b[6;5~", {key::CTRL_PGUP, key::CTRL_PGDN}},
        {"\x1b[5^\x1b[6^", {key::CTRL_PGUP, key::CTRL_PGDN}},       // rxvt
        {"\x1b[5$\x1b[2$", {key::PGUP, key::INS}},                  // rxvt Shift
        {"\x1bOM\x1bOp\x1bOy\x1bOn", {key::ENTER, '0', '9', '.'}},  // keypad
    });
}

TEST(Decoder, FunctionKeysWithF2AsCtrlEnterAndF10AsCtrlEsc) {
    expect_cases({
        {"\x1bOP\x1b[11~\x1b[[A\x1b[P", {key::F1, key::F1, key::F1, key::F1}},
        {"\x1b[1;2P\x1bO2P", {key::SHIFT_F1, key::SHIFT_F1}},
        {"\x1bOQ\x1b[12~\x1b[[B\x1b[1;5Q",
         {key::CTRL_ENTER, key::CTRL_ENTER, key::CTRL_ENTER, key::CTRL_ENTER}},
        {"\x1bOR\x1b[13~\x1b[[C", {key::F3, key::F3, key::F3}},
        {"\x1bOS\x1b[14~\x1b[[D", {key::F4, key::F4, key::F4}},
        {"\x1b[15~\x1b[[E", {key::F5, key::F5}},
        {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~", {key::F6, key::F7, key::F8, key::F9}},
        {"\x1b[21~\x1b[21;2~", {key::CTRL_ESC, key::CTRL_ESC}},
        {"\x1b[23~\x1b[24~", {key::F11, key::F12}},
        {"\x1b[15;5~", {}},  // Ctrl+F5 has no code
    });
}

TEST(Decoder, CtrlEnterAndCtrlEscInEveryProtocol) {
    expect_cases({
        {"\x1b[13;5u", {key::CTRL_ENTER}},     // kitty
        {"\x1b[27;5;13~", {key::CTRL_ENTER}},  // modifyOtherKeys, tmux
        {"\x1b[27;5u", {key::CTRL_ESC}},
        {"\x1b[27;5;27~", {key::CTRL_ESC}},
        // kitty counts Caps Lock (64) and Num Lock (128) among the modifiers: they change nothing.
        {"\x1b[13;69u\x1b[13;133u\x1b[13;197u",
         {key::CTRL_ENTER, key::CTRL_ENTER, key::CTRL_ENTER}},
        {"\x1b[27;69u\x1b[27;133u\x1b[27;197u", {key::CTRL_ESC, key::CTRL_ESC, key::CTRL_ESC}},
        {"\x1b[13;65u\x1b[27;129u", {key::ENTER, key::ESC}},
        {"\x1b[13u\x1b[27u", {key::ENTER, key::ESC}},
        {"\x1b\x1bOQ",
         {key::ESC,
          key::CTRL_ENTER}},  // Esc, F2 from tmux in one read  // kitty's unmodified forms
        {"\x1b[27;2;13~", {key::ENTER}},
        {"\x1b[13;3u", {}},  // Alt+Enter has no code
        {"\x1b[9;2u\x1b[27;2;9~", {key::SHIFT_TAB, key::SHIFT_TAB}},
        {"\x1b[127;1u", {key::BACKSPACE}},
        {"\x1b[57414u\x1b[57399u\x1b[57421;5u", {key::ENTER, '0', key::CTRL_PGUP}},
    });
}

TEST(Decoder, CharactersByCodeAndCyrillicLayoutShortcuts) {
    expect_cases({
        {"\x1b[1103u", {0xEF}},             // я
        {"\x1b[27;2;1071~", {0x9F}},        // Shift+я = Я
        {"\x1b[9731u", {kRefused}},         // ☃
        {"\x1b[1092::97;5u", {}},           // Ctrl+ф, base key a: no code
        {"\x1b[1090::110;5u", {}},          // Ctrl+т
        {"\x1b[1074::100;3u", {}},          // Alt+в
        {"\x1b[1089::99;5u", {}},           // Ctrl+с
        {"\x1b[1097:1065:111;2u", {0xE9}},  // Shift with alternates: the key itself
    });
}

TEST(Decoder, UnknownSequencesAreSwallowedWhole) {
    expect_cases({
        {"\x1b[99~x", {'x'}},
        {"\x1b[1;5Yx", {'x'}},
        {"\x1b[?1;2cx", {'x'}},      // device attributes reply
        {"\x1b[?2004;1$yx", {'x'}},  // mode report
        {"\x1b[>1;4000;0cx", {'x'}},
        {"\x1b]11;rgb:0000/0000/0000\x07x", {'x'}},  // OSC reply, BEL-ended
        {"\x1bP1$r0m\x1b\\x", {'x'}},                // DCS reply, ST-ended
        {"\x1b(Bx", {'x'}},
        {"\x1b"
         "ax",
         {'x'}},               // Alt+a
        {"\x1b[I\x1b[O", {}},  // focus events
        {"\x1b[[Zx", {'x'}},
        {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16~x", {'x'}},  // too long
        {"\x1b[", {}},                                             // cut short, then silence
        {"\x1b[1;", {}},
        {"\x1b[1\r", {key::ENTER}},     // broken off by a control
        {"\x1b[1\x1b[B", {key::DOWN}},  // broken off by a new sequence
        {"\x1b\x1b", {key::ESC, key::ESC}},
        {"\x1b\x1b[A", {key::ESC, key::UP}},
        {"\x1b\r", {key::ESC, key::ENTER}},
        {"\x1bя", {key::ESC, 0xEF}},
    });
}

TEST(Decoder, EscAloneOnlyAfterSilence) {
    Decoder d;
    d.feed(0x1B, 0);
    EXPECT_EQ(d.deadline(), std::optional<Millis>(Decoder::kEscTimeout));
    d.tick(Decoder::kEscTimeout - 1);
    EXPECT_FALSE(d.has_key());
    d.feed('[', Decoder::kEscTimeout - 1);  // still a sequence: the clock runs from each byte
    d.feed('B', 2 * Decoder::kEscTimeout - 2);
    ASSERT_TRUE(d.has_key());
    EXPECT_EQ(d.pop(), key::DOWN);
    EXPECT_EQ(d.deadline(), std::nullopt);

    // An Esc followed by a byte after the timeout is an Esc and that byte.
    d.feed(0x1B, 100);
    d.feed('[', 100 + Decoder::kEscTimeout);
    ASSERT_TRUE(d.has_key());
    EXPECT_EQ(d.pop(), key::ESC);
    EXPECT_EQ(d.pop(), '[');
    EXPECT_FALSE(d.has_key());

    // A sequence cut short by silence is dropped, not read as Esc plus letters.
    d.feed("\x1b[1;5", 200);
    d.feed('A', 200 + Decoder::kEscTimeout);
    EXPECT_EQ(d.pop(), 'A');
    EXPECT_FALSE(d.has_key());
}

TEST(Decoder, PasteDeliversOnlyCharacters) {
    expect_cases({
        {"\x1b[200~ab\r\n\tя\x1b[13;5u\x1b[21~\x1b\x7f\x03☃\x1b[201~\r",
         {'a', 'b', 0xEF, kRefused, key::ENTER}},
        {"\x1b[200~\x1b[201~\x1b[13;5u", {key::CTRL_ENTER}},
    });
    // A paste whose end marker never comes ends after a long silence.
    Decoder d;
    d.feed("\x1b[200~x", 0);
    d.tick(Decoder::kPasteTimeout - 1);
    d.feed('\r', Decoder::kPasteTimeout - 1);
    d.feed('\r', 2 * Decoder::kPasteTimeout - 1);
    std::vector<int> keys;
    while (d.has_key()) keys.push_back(d.pop());
    EXPECT_EQ(keys, (std::vector<int>{'x', key::ENTER}));
}

TEST(Decoder, LinuxConsoleCtrlStateMakesCtrlEnterAndCtrlEsc) {
    int mods = 0;
    struct Step {
        int mods;
        const char* bytes;
        std::vector<int> keys;
    } steps[] = {
        {4, "\r", {key::CTRL_ENTER}},
        {0, "\r", {key::ENTER}},
        {4, "\x1b", {key::CTRL_ESC}},
        {0, "\x1b", {key::ESC}},
        {1, "\r", {key::ENTER}},
        {4, "\x1b[A", {key::UP}},
        {5, "\n", {key::CTRL_ENTER}},
        {4, "a", {'a'}},
        {4, "\x1b[5~\x1b[6~", {key::CTRL_PGUP, key::CTRL_PGDN}},
        {4,
         "\x1b[1~\x1b[4~\x1b[D\x1b[C",
         {key::CTRL_HOME, key::CTRL_END, key::CTRL_LEFT, key::CTRL_RIGHT}},
        {1, "\x1b[23~\x1b[[A", {key::SHIFT_F1, key::SHIFT_F1}},
        {0, "\x1b[23~\x1b[5~", {key::F11, key::PGUP}},
        {5, "\x1b[5~\x1b[[B", {key::PGUP, key::CTRL_ENTER}},  // Ctrl+Shift+PgUp has no code
    };
    for (const Step& s : steps) {
        mods = s.mods;
        EXPECT_EQ(decode(s.bytes, Decoder(Decoder::Charset::kUtf8, [&] { return mods; })), s.keys)
            << testing::PrintToString(std::string(s.bytes)) << " mods " << s.mods;
    }
}

TEST(Decoder, RandomBytesGiveOnlyValidCodesAndLeaveNothingPending) {
    std::mt19937 rng(20261222);
    // Bytes weighted towards the ones that steer the decoder.
    const std::string steering = "\x1b[O;:~u0123456789PZ\r\n\x7f$^@?\xd0\xe2\x9f";
    std::set<int> valid_named;
    for (int code = 256; code <= 289; ++code) valid_named.insert(code);
    for (int round = 0; round < 20; ++round) {
        Decoder d(round % 2 ? Decoder::Charset::kUtf8 : Decoder::Charset::kCp866,
                  [&] { return static_cast<int>(rng() % 16); });
        Millis now = 0;
        for (int i = 0; i < 5000; ++i) {
            std::uint8_t b = rng() % 3
                                 ? static_cast<std::uint8_t>(steering[rng() % steering.size()])
                                 : static_cast<std::uint8_t>(rng());
            now += rng() % 8 == 0 ? static_cast<Millis>(rng() % 60) : 0;
            d.feed(b, now);
            while (d.has_key()) {
                int k = d.pop();
                ASSERT_TRUE(k == kRefused || (k >= 32 && k <= 255) || valid_named.count(k)) << k;
            }
        }
        d.tick(now + Decoder::kPasteTimeout + Decoder::kEscTimeout);
        while (d.has_key()) d.pop();
        EXPECT_EQ(d.deadline(), std::nullopt);
    }
}

}  // namespace
