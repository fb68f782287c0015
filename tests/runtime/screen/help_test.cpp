/*
 * Checks which help text appears when a help key is pressed in an entry, and that the screen
 * underneath comes back afterwards. SET_HELP names the file, the field and the screen each supply
 * an optional topic, and help_screen plays the help key, Esc and Enter through ACCEPT and returns
 * the text captured while help was up. Tests that change the working directory restore it before
 * their TempDir is destroyed. The last test runs the help compiler as a separate process and
 * compares its output byte for byte.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "screen_fixture.hpp"

namespace {

using namespace screen_test;
using screen::EntryField;
using screen::PauseField;
using screen::Screen;
using screen::ScreenDef;

namespace fs = std::filesystem;

// A scratch directory under the build's test root, removed afterwards.
struct TempDir {
    TempDir() {
        const char* root = std::getenv("LOANDEX_TEST_TMP");
        fs::path base = root != nullptr ? fs::path(root) : fs::temp_directory_path();
        // mkdtemp creates only the last component, so the parents have to exist first.
        fs::create_directories(base);
        std::string tmpl = (base / "help-XXXXXX").string();
        // mkdtemp writes the generated name over the six X characters in the string's own buffer,
        // so path can be set only after it succeeds.
        if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + tmpl);
        path = tmpl;
    }
    // remove_all treats a missing path as nothing to do, which the test that deletes its own
    // directory relies on.
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

class HelpTest : public ScreenTest {
protected:
    // A member rather than a local of def(), because the returned definition keeps referring to it
    // while the Screen is in use.
    char name[10];
    // An entry with its own topic (possibly none) on a screen with a topic.
    ScreenDef def(std::string_view field_topic, std::string_view screen_topic) {
        set(name, "");
        return {5,
                30,
                screen::Position{3, 3},
                0x1B,
                screen_topic,
                {},
                {},
                {EntryField{2, 2, screen::Picture::string(10), name, {}, 0x1A, {}, field_topic},
                 PauseField{3, 2, {}}}};
    }
    // The screen while help is up: F1, then Esc closes the help, Enter
    // completes the entry.
    std::string help_screen(std::string_view field_topic, std::string_view screen_topic,
                            int help_key = key::F1) {
        Screen s(def(field_topic, screen_topic));
        std::vector<std::string> seen;
        // Three reads are expected: before the help key, with help up, and after Esc.
        terminal.on_read([&](const term::Frame& f) { seen.push_back(term::render_text(f)); });
        keys({help_key, key::ESC, key::ENTER});
        s.ACCEPT();
        // The callback refers to the local seen, so it is taken off before returning; a later read
        // would otherwise write to a dead vector.
        terminal.on_read(nullptr);
        EXPECT_EQ(s.ACCEPTED_FIELD(), 1);
        EXPECT_EQ(s.LAST_KEY(), key::ENTER);
        EXPECT_EQ(seen.size(), 3u);
        // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a
        // value, so this return keeps the indexing below in range. The empty string then fails the
        // caller's search for a message.
        if (seen.size() != 3) return {};
        EXPECT_EQ(seen[0], seen[2]);  // the help window gave back what it covered
        return seen[1];
    }
};

bool shows(const std::string& screen_text, std::string_view what) {
    return screen_text.find(what) != std::string::npos;
}

TEST_F(HelpTest, WithoutAHelpFileNamedThereIsNoHelp) {
    EXPECT_TRUE(shows(help_screen("TEST", ""), "No help is available"));
}

// Shift+F1 opens help too, here for the screen's topic because the field has none.
TEST_F(HelpTest, AHelpFileNotFoundIsSaid) {
    screen::SET_HELP("NO_SUCH_FILE.HLP");
    EXPECT_TRUE(shows(help_screen("", "TEST", key::SHIFT_F1), "Help file cannot be found"));
}

#ifdef LOANDEX_HLP_PATH
// A field's topic wins over the screen's, which is used when the field has none. A field topic
// that the file lacks is reported as missing and does not fall back to TEST, as the last check
// shows.
TEST_F(HelpTest, TopicsOfTheBuiltHelpFile) {
    screen::SET_HELP(LOANDEX_HLP_PATH);
    EXPECT_TRUE(shows(help_screen("TEST", ""), "Тема для проверки справки."));
    EXPECT_TRUE(shows(help_screen("", "TEST"), "Вторая строка темы."));
    EXPECT_TRUE(shows(help_screen("NO1", "TEST"), "Главное меню"));
    std::string missing = help_screen("NO_TOPIC", "TEST");
    EXPECT_TRUE(shows(missing, "No help for this topic can be found"));
    EXPECT_FALSE(shows(missing, "Тема"));
}
#endif

TEST_F(HelpTest, TheFileIsLookedForInTheCurrentDirectory) {
    TempDir dir;
    // The temporary stream closes at the end of the statement, so the file is complete before help
    // reads it.
    std::ofstream(dir.path / "LOCAL.HLP") << "LOANDEX HELP 1\n[A]\nfirst topic\n[B]\n\nline one\n"
                                             "line two\n\n[C]\nthird\n";
    fs::path before = fs::current_path();
    fs::current_path(dir.path);
    screen::SET_HELP("LOCAL.HLP");
    std::string b = help_screen("B", "");
    // The relative name leads to the file only from inside dir.path, so help is shown before going
    // back.
    fs::current_path(before);
    EXPECT_TRUE(shows(b, "line one"));
    EXPECT_TRUE(shows(b, "line two"));
    EXPECT_FALSE(shows(b, "first topic"));
    EXPECT_FALSE(shows(b, "third"));
}

// Once its directory is deleted, the process gets an error when it asks for the current path; the
// lookup has to end in the ordinary not-found message, not in an exception.
TEST_F(HelpTest, ACurrentDirectoryRemovedMeanwhileIsNoFailure) {
    TempDir dir;
    fs::path before = fs::current_path();
    fs::current_path(dir.path);
    fs::remove(dir.path);
    screen::SET_HELP("NO_SUCH_FILE.HLP");
    std::string shown;
    EXPECT_NO_THROW(shown = help_screen("", "TEST"));
    fs::current_path(before);
    EXPECT_TRUE(shows(shown, "Help file cannot be found"));
}

// A help file is named, so the missing topic alone makes F1 ordinary. ACCEPT returns after each
// completed field: Enter ends the first call, the second F1 the next.
TEST_F(HelpTest, WithoutATopicF1IsAnOrdinaryKey) {
    screen::SET_HELP("NO_SUCH_FILE.HLP");
    Screen s(def("", ""));
    keys({key::F1, key::ENTER, key::F1});
    s.ACCEPT();
    EXPECT_EQ(terminal.beeps(), 1);  // the entry has no use for it
    s.ACCEPT();
    EXPECT_EQ(s.ACCEPTED_FIELD(), 2);  // the pause completes with it
    EXPECT_EQ(s.LAST_KEY(), key::F1);
}

#ifdef LOANDEX_HELP_COMPILER
TEST(HelpCompiler, RefusesWhatTheHelpWindowCannotShow) {
    TempDir dir;
    struct Case {
        std::string source;
        bool compiles;
    } cases[] = {
        {"# comment\n[ONE]\nПривет\n[TWO]\ntext\n", true},
        {"text before any topic\n", false},
        {"[ONE]\nsnowman \xE2\x98\x83\n", false},
        {"[ONE]\na\n[ONE]\nb\n", false},
        {"[bad name]\n", false},
        {"[ONE]\n" + std::string(77, 'x') + "\n", false},
    };
    for (const auto& c : cases) {
        std::ofstream(dir.path / "in.txt") << c.source;
        // Output left by an earlier case would make a refused source look compiled.
        fs::remove(dir.path / "out.hlp");
        // Refusals are expected here, so their messages are dropped; the compile after the loop
        // keeps them visible.
        std::string cmd = std::string(LOANDEX_HELP_COMPILER) + " " +
                          (dir.path / "in.txt").string() + " " + (dir.path / "out.hlp").string() +
                          " 2>/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()) == 0, c.compiles) << c.source;
        EXPECT_EQ(fs::exists(dir.path / "out.hlp"), c.compiles) << c.source;
    }
    // The loop ends on a refused source with no output left, so the good one is compiled again.
    std::ofstream(dir.path / "in.txt") << cases[0].source;
    std::string cmd = std::string(LOANDEX_HELP_COMPILER) + " " + (dir.path / "in.txt").string() +
                      " " + (dir.path / "out.hlp").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream out(dir.path / "out.hlp", std::ios::binary);
    std::ostringstream compiled;
    compiled << out.rdbuf();
    // The comment line is gone, and the Cyrillic word, UTF-8 in the source, comes out in the
    // encoding that _cp gives.
    EXPECT_EQ(compiled.str(),
              "LOANDEX HELP 1\n[ONE]\n" + std::string("Привет"_cp) + "\n[TWO]\ntext\n");
}
#endif

}  // namespace
