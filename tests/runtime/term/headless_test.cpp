/*
 * Exercises the scripted terminal that stands in for a real one in tests, along with the text
 * rendering and key names used to inspect it. Keys wait in a queue that read_key() empties from
 * the front and append() extends at the back. A hook set by on_read() runs before a key is taken
 * and sees the last frame presented.
 */
#include "runtime/term/headless.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "runtime/term/keys.hpp"
#include "runtime/text/cp866.hpp"

namespace {

using term::Frame;
using term::Headless;

// Builds a frame with one CP866 byte per cell from a 0-based position; cells outside the text keep
// their defaults.
Frame frame_with(int row, int col, std::string_view cp866_text, std::uint8_t attr = 0x1B) {
    Frame f;
    for (std::size_t i = 0; i < cp866_text.size(); ++i) {
        term::Cell& c = f.at(row, col + static_cast<int>(i));
        c.ch = static_cast<std::uint8_t>(cp866_text[i]);
        c.attr = attr;
    }
    return f;
}

TEST(Headless, KeysComeInScriptOrderThenTheScriptEnds) {
    Headless t({key::F1, 'a'});
    t.append({key::ENTER});
    t.append_text("Я"_cp);
    EXPECT_EQ(t.peek_key(), key::F1);
    EXPECT_EQ(t.peek_key(), key::F1);  // peeking takes nothing
    EXPECT_EQ(t.read_key(), key::F1);
    EXPECT_EQ(t.read_key(), 'a');
    EXPECT_EQ(t.read_key(), key::ENTER);
    EXPECT_EQ(t.read_key(), 0x9F);
    EXPECT_EQ(t.keys_left(), 0u);
    // With the script used up, peeking reports 0 for no key, while reading throws instead of
    // waiting.
    EXPECT_EQ(t.peek_key(), 0);
    EXPECT_THROW(t.read_key(), term::ScriptEnded);
}

TEST(Headless, HookSeesTheScreenBeforeEachKeyAndMayAddKeys) {
    Headless t({'x', 'y'});
    std::vector<std::string> seen;
    t.on_read([&](const Frame& f) {
        seen.push_back(term::render_row(f, 0).substr(0, 3));
        // The third read finds the queue empty, so this key arrives in time only because the hook
        // runs before the queue is checked.
        if (seen.size() == 3) t.append({key::ESC});
    });
    t.present(frame_with(0, 0, "one"));
    t.read_key();
    t.present(frame_with(0, 0, "two"));
    t.read_key();
    // Nothing was presented since the last read, so the hook sees "two" again.
    EXPECT_EQ(t.read_key(), key::ESC);
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two", "two"}));
    EXPECT_EQ(t.presents(), 2);
}

TEST(HeadlessRender, RowsAsGlyphsAndAttributes) {
    Frame f = frame_with(2, 1, "╔═╗"_cp, 0x1F);
    f.at(3, 0).ch = 0x1B;  // a control byte shows as its glyph
    f.at(3, 1).ch = 'z';
    f.at(3, 1).attr = 0x1C;
    // render_text() drops trailing blanks, so an empty row is a bare newline: 2 above, 2 with text
    // and 21 below make 25 rows.
    std::string expected(2, '\n');
    expected += " ╔═╗\n←z\n";
    expected += std::string(21, '\n');
    EXPECT_EQ(term::render_text(f), expected);
    EXPECT_EQ(term::render_row(f, 3), "←z" + std::string(78, ' '));
    EXPECT_EQ(term::render_attrs(f, 2, 0, 5), "07 1F 1F 1F 07");
    // Without a count the attributes run to the end of the row, here columns 78 and 79.
    EXPECT_EQ(term::render_attrs(f, 3, 78), "07 07");
    EXPECT_EQ(term::attr_at(f, 3, 1), 0x1C);
}

// Every named code is in the one table once, under a name of its own, and
// name() gives that name; the codes run from Esc (256) to F12 without a
// gap. Printable codes are named by their glyph, anything else is "unknown
// key".
TEST(KeyName, NamedAndPrintableKeys) {
    std::set<int> codes;
    std::set<std::string> texts;
    for (const key::Named& n : key::named_keys()) {
        EXPECT_TRUE(codes.insert(n.code).second) << "code " << n.code << " named twice";
        EXPECT_TRUE(texts.insert(n.text).second) << n.text << " names two codes";
        EXPECT_STREQ(key::name(n.code), n.text);
    }
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(*codes.begin(), key::ESC);
    // The codes are distinct, so a span equal to their count leaves no gap: 256, 257 and 259 would
    // span 4 with only 3 codes.
    EXPECT_EQ(*codes.rbegin() - *codes.begin() + 1, static_cast<int>(codes.size()))
        << "a code without a name between the named ones";
    EXPECT_EQ(*codes.rbegin(), key::F12);

    EXPECT_STREQ(key::name('a'), "'a'");
    EXPECT_STREQ(key::name(0xEF), "'я'");
    EXPECT_STREQ(key::name(0), "none");
    for (int code : {7, 31, *codes.rbegin() + 1, -1})
        EXPECT_STREQ(key::name(code), "unknown key") << code;
}

}  // namespace
