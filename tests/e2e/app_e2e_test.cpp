// The program from its start: the data files opened, created or repaired,
// the main menu as a person sees it, and every way the program ends.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "data/lx_cust.hpp"
#include "data/lx_data.hpp"
#include "runtime/files/files.hpp"
#include "runtime/text/cp866.hpp"
#include "tests/e2e/pty_harness.hpp"
#include "tests/e2e/xterm_keys.hpp"
#include "tests/support/scratch_dir.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kAllFiles = {"LX_CUST.DAT", "LX_CUST.K01", "LX_DATA.DAT",
                                            "LX_DATA.K01", "LX_DATA.K02"};

// Each test gets a directory of its own. The test process prepares the data files there, closes
// them, and then starts the program as a separate process with that directory as its current one.
class AppE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Another user may run the program here (the read-only case).
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }

    Options in_dir() const {
        Options o;
        o.cwd = dir_.string();
        return o;
    }
    bool exists(const std::string& name) const { return fs::exists(dir_ / name); }

    // Data files made through the data-file services, as a station would:
    // members with these user names and `loans` loans between the first two.
    void make_club(std::initializer_list<std::string_view> members, int loans) {
        // The data-file services find their files through the current directory, and scratch_ does
        // not enter its directory here, so this steps into it and back again.
        fs::path previous = fs::current_path();
        fs::current_path(dir_);
        files::CREATE(LX_CUST);
        ASSERT_EQ(files::ERROR_CODE(), 0) << files::ERROR_TEXT();
        for (auto name : members) {
            CST::clear();
            // The name goes over a blanked field without a terminator, so "IVAN" is padded with
            // blanks. Its length is not checked here: it must fit the field, and it must already
            // be in CP866.
            std::memcpy(CST::USRNAM, name.data(), name.size());
            files::ADD(LX_CUST);
            ASSERT_EQ(files::ERROR_CODE(), 0) << files::ERROR_TEXT();
        }
        files::CLOSE(LX_CUST);
        files::CREATE(LX_DATA);
        ASSERT_EQ(files::ERROR_CODE(), 0) << files::ERROR_TEXT();
        // With any loans at all, `members` needs at least two names, the owner and the user. With
        // none, the list is not indexed.
        for (int i = 0; i < loans; ++i) {
            DAT::clear();
            std::memcpy(DAT::SUBJ, "BOOK", 4);
            std::memcpy(DAT::OWNER, members.begin()[0].data(), members.begin()[0].size());
            std::memcpy(DAT::USER, members.begin()[1].data(), members.begin()[1].size());
            // Each loan is due one later than the loan before it, so the loans differ in their due
            // values although subject, owner and user are the same.
            DAT::ENDTIME.set(82539 + i);
            files::ADD(LX_DATA);
            ASSERT_EQ(files::ERROR_CODE(), 0) << files::ERROR_TEXT();
        }
        files::CLOSE(LX_DATA);
        fs::current_path(previous);
    }

    // The order of these two members matters: dir_ refers to the path inside scratch_, so scratch_
    // must be constructed first.
    test_support::ScratchDir scratch_{"app-e2e"};
    const fs::path& dir_ = scratch_.path();
};

struct Sgr {
    std::size_t at;  // where it starts in the output
    std::vector<int> params;
};

// Every SGR sequence in what the program sent.
std::vector<Sgr> sgr_sequences(const std::string& out) {
    std::vector<Sgr> all;
    for (std::size_t at = out.find("\x1b["); at != std::string::npos;
         at = out.find("\x1b[", at + 1)) {
        const std::size_t end = out.find_first_not_of("0123456789;", at + 2);
        // Only digits and semicolons may stand before the final 'm'. A sequence such as ESC [
        // ?1049h stops at the '?' and is passed over, as is one cut off by the end of the output.
        if (end == std::string::npos || out[end] != 'm') continue;
        Sgr sgr{at, {}};
        const std::string list = out.substr(at + 2, end - at - 2);
        // The loop runs once more when pos equals the size, so an empty parameter counts as 0, as
        // terminals read it. ESC [ m gives {0}, and "1;;31" gives {1, 0, 31}.
        for (std::size_t pos = 0; pos <= list.size();) {
            const std::size_t semi = std::min(list.find(';', pos), list.size());
            sgr.params.push_back(semi == pos ? 0 : std::stoi(list.substr(pos, semi - pos)));
            pos = semi + 1;
        }
        all.push_back(std::move(sgr));
    }
    return all;
}

// The parameters of the last SGR sequence sent before `at`.
std::vector<int> last_sgr_before(const std::string& out, std::size_t at) {
    std::vector<int> last;
    // The sequences come in output order, so the last one to pass the test wins. The result is
    // empty when none was sent before `at`.
    for (auto& sgr : sgr_sequences(out))
        if (sgr.at < at) last = sgr.params;
    return last;
}

// Each mode the program turned on was turned off again after it, in the
// reverse order, and the terminal shows its own screen and cursor again.
void expect_terminal_given_back(const PtyProgram& p) {
    const std::string& out = p.output();
    // Listed in the order the modes are turned on. The resets must therefore appear in the output
    // from the bottom of this table to the top, the alternate screen being left last.
    const std::vector<std::pair<std::string, std::string>> modes = {
        {"\x1b[?1049h", "\x1b[?1049l"},  // alternate screen
        {"\x1b[>4;1m", "\x1b[>4;0m"},    // modifyOtherKeys
        {"\x1b[>5u", "\x1b[<u"},         // kitty's keyboard protocol
        {"\x1b[?2004h", "\x1b[?2004l"},  // bracketed paste
    };
    // Holds where the previous mode in the table was reset; npos means there is none yet, so the
    // first mode has nothing to be compared with.
    std::size_t later = std::string::npos;
    for (const auto& [on, off] : modes) {
        // The last occurrence of each counts: a mode that was switched several times must still
        // end switched off.
        const std::size_t set = out.rfind(on), reset = out.rfind(off);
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

// The menu window stands at screen row 2, column 16: window cell (r, c) is
// screen cell (r + 1, c + 15).
constexpr int kRow = 1;
// For example, the name field begins at window cell (8, 27), which is screen cell (9, 42); some
// tests below use the screen numbers directly.
constexpr int kCol = 15;

TEST_F(AppE2eTest, TheFirstRunCreatesTheDataFilesAndShowsTheMainMenu) {
    PtyProgram p(loandex_binary(), in_dir());
    ASSERT_TRUE(p.wait_for_text("Меня зовут", 8 + kRow, 15 + kCol));
    for (const auto& name : kAllFiles) EXPECT_TRUE(exists(name)) << name;

    // The colour is one byte with the background in the high half and the foreground in the low
    // half: 0x1F is bright white on blue.
    struct TextCase {
        const char* text;
        int row, col;  // window cells
        std::uint8_t colour;
    };
    const TextCase texts[] = {
        {"╔════════════════════════════════════════════════╗", 1, 1, 0x1F},
        {"║", 10, 1, 0x1F},
        {"║", 10, 50, 0x1F},
        {"╚════════════════════════════════════════════════╝", 20, 1, 0x1F},
        {"R.T.W. Pres.", 2, 36, 0x1B},
        {"КЛУБ  ПРОКАТА  ЧАСТНОЙ  СОБСТВЕННОСТИ", 4, 7, 0x1F},
        {"сегодня", 6, 24, 0x1B},
        {"Меня зовут", 8, 15, 0x1B},
        {" Мои вещи у друзей ", 11, 17, 0x1E},
        {" Вещи друзей у меня ", 13, 17, 0x1E},
        {" Члены клуба ", 16, 20, 0x1A},
        {" До свидания ", 19, 20, 0x1C},
    };
    for (const auto& t : texts) {
        std::string_view text(t.text);
        int glyphs = 0;
        // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx). "Меня
        // зовут" has 19 bytes but takes 10 screen cells.
        for (unsigned char c : text) glyphs += (c & 0xC0) != 0x80;
        EXPECT_EQ(p.text(t.row + kRow, t.col + kCol, glyphs), text) << p.dump();
        for (int i = 0; i < glyphs; ++i)
            EXPECT_EQ(p.cell(t.row + kRow, t.col + kCol + i).attr(), t.colour)
                << t.text << ", glyph " << i;
    }
    EXPECT_EQ(p.cell(6 + kRow, 33 + kCol).attr(), 0x1F) << "the date";
    EXPECT_EQ(p.text(1, 1, 80), std::string(80, ' ')) << "nothing above the window";
    EXPECT_EQ(p.text(25, 1, 80), std::string(80, ' ')) << "the message line cleared";

    p.send_key("F10");
    EXPECT_EQ(p.wait_exit(), 0) << p.dump();
    expect_terminal_given_back(p);
}

TEST_F(AppE2eTest, TheMenuChosenItemIsOnGreenAndHelpIsTheMenusTopic) {
    make_club({"IVAN", "OLGA"}, 0);
    PtyProgram p(loandex_binary(), in_dir());
    ASSERT_TRUE(p.wait_for_text("Меня зовут"));
    p.send_text("ivan");
    p.send_key("Enter");
    // The program draws in its own time, so the test waits for the highlight before it reads the
    // rest of the screen. The highlight also shows that the name was accepted.
    ASSERT_TRUE(
        p.wait_for([](const PtyProgram& q) { return q.cell(11 + kRow, 17 + kCol).attr() == 0x21; },
                   "the first item chosen, blue on green"));
    // The member is stored as "IVAN": the lookup ignores Latin case, yet the field keeps what was
    // typed, padded to its ten cells.
    EXPECT_EQ(p.text(8 + kRow, 27 + kCol, 10), "ivan      ");
    EXPECT_FALSE(p.cursor_visible());

    // The items stand in window rows 11, 13, 16 and 19, so three steps lead from the first to the
    // last.
    p.send_key("Down");
    p.send_key("Down");
    p.send_key("Down");
    ASSERT_TRUE(
        p.wait_for([](const PtyProgram& q) { return q.cell(19 + kRow, 20 + kCol).attr() == 0x4F; },
                   "До свидания chosen, white on red"));
    // The item left behind must get its ordinary colours back.
    EXPECT_EQ(p.cell(11 + kRow, 17 + kCol).attr(), 0x1E);

    p.send_key("F1");
    ASSERT_TRUE(p.wait_for_text("Главное меню клуба проката частной собственности."));
    p.send_key("Esc");
    // Both conditions are needed: the help text must be gone, and the highlight must still be on
    // the last item, not back on the first. The Enter that follows relies on this to end the
    // program.
    ASSERT_TRUE(p.wait_for(
        [](const PtyProgram& q) {
            return !q.contains("Главное меню клуба") && q.cell(19 + kRow, 20 + kCol).attr() == 0x4F;
        },
        "the help closed, the menu as it was"));
    p.send_key("Enter");
    EXPECT_EQ(p.wait_exit(), 0) << p.dump();
    expect_terminal_given_back(p);
}

// Cyrillic typed on a UTF-8 terminal arrives as its CP866 code: the member
// stored as "ЁЛКА" is found, while "ёлка" (Cyrillic case is not folded) is
// no member and opens the member list.
struct CyrillicName {
    const char* typed;
    bool is_member;
    friend std::ostream& operator<<(std::ostream& os, const CyrillicName& c) {
        return os << c.typed;
    }
};

class CyrillicNames : public AppE2eTest, public ::testing::WithParamInterface<CyrillicName> {};

TEST_P(CyrillicNames, ArriveAsTheirCp866Codes) {
    // The stored name must be in CP866, hence the _cp literal, while the typed name is sent to the
    // terminal as UTF-8.
    make_club({"ЁЛКА"_cp, "OLGA"}, 0);
    PtyProgram p(loandex_binary(), in_dir());
    ASSERT_TRUE(p.wait_for_text("Меня зовут"));
    p.send_text(GetParam().typed);
    // Waits until the typed letters are on the screen, so a conversion that fails is reported here
    // and not as a failed lookup.
    ASSERT_TRUE(p.wait_for_shown({{{8 + kRow, 27 + kCol}, GetParam().typed, std::nullopt}}));
    p.send_key("Enter");
    if (GetParam().is_member) {
        ASSERT_TRUE(p.wait_for(
            [](const PtyProgram& q) { return q.cell(11 + kRow, 17 + kCol).attr() == 0x21; },
            "the menu reached with the member's name"));
    } else {
        ASSERT_TRUE(p.wait_for_text("Члены клуба проката"));
    }
    // One Ctrl+Esc ends the program from the menu. The name that is no member has led into the
    // member list, from where a second one is sent.
    p.send_key("Ctrl+Esc");
    if (!GetParam().is_member) p.send_key("Ctrl+Esc");
    EXPECT_EQ(p.wait_exit(), 0) << p.dump();
}

// The test names come from is_member alone, so a further case with the same value would need
// another naming scheme: gtest wants unique names.
INSTANTIATE_TEST_SUITE_P(Names, CyrillicNames,
                         ::testing::Values(CyrillicName{"ЁЛКА", true}, CyrillicName{"ёлка", false}),
                         [](const auto& c) { return c.param.is_member ? "Member" : "NoMember"; });

TEST_F(AppE2eTest, ASignalEndsTheProgramWithTheTerminalGivenBack) {
    // All three runs share one directory: the first creates the data files and the later ones open
    // them. Waiting for the menu makes sure the terminal is set up before the signal comes. The
    // exit code follows the shells' convention, 128 plus the signal number, so SIGTERM (15) gives
    // 143.
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        PtyProgram p(loandex_binary(), in_dir());
        ASSERT_TRUE(p.wait_for_text("Меня зовут"));
        p.send_signal(sig);
        EXPECT_EQ(p.wait_exit(), 128 + sig) << p.dump();
        expect_terminal_given_back(p);
    }
}

// An entry in `keys` is the name of a key, unless it begins with an apostrophe: then the rest is
// typed as text, so "'IVAN" types IVAN.
struct LeaveCase {
    const char* what;
    std::vector<std::string> keys;
};
// gtest allows only letters, digits and underscores in test names, so the cases are named by index
// and this text tells them apart in a failure report.
void PrintTo(const LeaveCase& c, std::ostream* out) {
    *out << c.what;
}

class Leaving : public AppE2eTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(Leaving, EndsTheProgramWithExitCodeZero) {
    make_club({"IVAN", "OLGA"}, 0);
    PtyProgram p(loandex_binary(), in_dir());
    ASSERT_TRUE(p.wait_for_text("Меня зовут"));
    // The keys go out without waiting for the screen in between, so the program also has to take
    // input that arrives ahead of its drawing.
    for (const auto& k : GetParam().keys) {
        if (k.starts_with("'"))
            p.send_text(k.substr(1));
        else
            p.send_key(k);
    }
    EXPECT_EQ(p.wait_exit(), 0) << p.dump();
    expect_terminal_given_back(p);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Leaving,
    ::testing::Values(LeaveCase{"Esc in the name field", {"Esc"}},
                      LeaveCase{"F10 in the name field", {"F10"}},
                      LeaveCase{"Ctrl+Esc, kitty's form", {"Ctrl+Esc"}},
                      LeaveCase{"Ctrl+Esc, xterm's form", {"'IV", "Ctrl+Esc (xterm)"}},
                      LeaveCase{"До свидания", {"'IVAN", "Enter", "End", "Enter"}},
                      LeaveCase{"F2 on До свидания", {"'IVAN", "Enter", "End", "F2"}}),
    [](const auto& param) { return "case" + std::to_string(param.index); });

TEST_F(AppE2eTest, ADeletedKeyFileIsRebuiltAndTheRecordsStay) {
    make_club({"IVAN", "OLGA"}, 50);
    // Only the key file goes. The member records are in LX_CUST.DAT, from which the key can be
    // built again.
    fs::remove(dir_ / "LX_CUST.K01");
    PtyProgram p(loandex_binary(), in_dir());
    ASSERT_TRUE(p.wait_for_text("Меня зовут"));
    EXPECT_TRUE(exists("LX_CUST.K01"));
    // The notice was drawn black on light grey (it may be gone before the
    // screen is looked at, so it is read from what was sent).
    const std::string& out = p.output();
    const std::size_t notice = out.find("Построение ключей для файла LX_CUST");
    ASSERT_NE(notice, std::string::npos) << p.dump();
    // Both colours must be in the one sequence just before the text; a colour left over from an
    // earlier sequence would not be found here.
    const std::vector<int> colours = last_sgr_before(out, notice);
    EXPECT_NE(std::find(colours.begin(), colours.end(), 30), colours.end()) << "black";
    EXPECT_NE(std::find(colours.begin(), colours.end(), 47), colours.end()) << "on light grey";
    EXPECT_EQ(p.text(25, 1, 80), std::string(80, ' '));
    // The rebuilt key finds the member.
    p.send_text("OLGA");
    p.send_key("Enter");
    ASSERT_TRUE(
        p.wait_for([](const PtyProgram& q) { return q.cell(11 + kRow, 17 + kCol).attr() == 0x21; },
                   "the menu reached with a member's name"));
    p.send_key("Ctrl+Esc");
    EXPECT_EQ(p.wait_exit(), 0) << p.dump();

    // The program has ended by now, so the test can open the loans itself. It walks them along the
    // owner key and counts them, to show that rebuilding the member key cost no loan.
    fs::path previous = fs::current_path();
    fs::current_path(dir_);
    files::SHARE(LX_DATA);
    ASSERT_EQ(files::ERROR_CODE(), 0) << files::ERROR_TEXT();
    files::SET(DAT::GTK);
    int loans = 0;
    for (files::NEXT(LX_DATA); files::ERROR_CODE() == 0; files::NEXT(LX_DATA)) ++loans;
    files::CLOSE(LX_DATA);
    fs::current_path(previous);
    EXPECT_EQ(loans, 50);
}

TEST_F(AppE2eTest, ADataFileThisStationMayOnlyReadKeepsTheProgramInTheStopWindow) {
    make_club({"IVAN", "OLGA"}, 1);
    Options o = in_dir();
    std::string program = loandex_binary();
    if (geteuid() == 0) {
        // Root may write any file: run the station as another user, to whom
        // the files made here (the owner's and group's only) are opened for
        // reading.
        const char* setpriv = "/usr/bin/setpriv";
        if (access(setpriv, X_OK) != 0)
            GTEST_SKIP() << "running as root without setpriv to drop to nobody";
        // Read permission is added to what each file has. The other user can reach the files
        // because SetUp let others enter the directory.
        for (const auto& entry : fs::directory_iterator(dir_))
            fs::permissions(entry.path(), fs::perms::others_read, fs::perm_options::add);
        // The real program becomes the last argument of setpriv. This has to come before the next
        // line, which overwrites `program`.
        o.args = {"--reuid=65534", "--regid=65534", "--clear-groups", program};
        program = setpriv;
    } else {
        // An ordinary user owns the files, so taking the write permission from the member file is
        // enough.
        fs::permissions(dir_ / "LX_CUST.DAT",
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    PtyProgram p(program, o);
    ASSERT_TRUE(p.wait_for_text("LX_CUST: FILE OPENED READ-ONLY"));
    EXPECT_TRUE(p.contains("Program Stop")) << p.dump();
    EXPECT_TRUE(p.contains("Press Esc to quit program, Enter to continue")) << p.dump();

    // Enter closes the window and it opens again at once, the screen as it
    // was, so nothing need be sent for it; the key after it is refused with
    // the bell only by a stop window that is there again.
    std::size_t before = p.output().size();
    p.send_key("Enter");
    p.send_text("x");
    ASSERT_TRUE(p.wait_for(
        [&](const PtyProgram& q) {
            return q.output().find('\a', before) != std::string::npos &&
                   q.contains("LX_CUST: FILE OPENED READ-ONLY");
        },
        "the stop window shown again"));
    EXPECT_FALSE(p.ended());
    // Esc in the stop window ends the program with code 1, unlike the ordinary ways out, which
    // give 0.
    p.send_key("Esc");
    EXPECT_EQ(p.wait_exit(), 1) << p.dump();
    expect_terminal_given_back(p);
}

struct NotDataCase {
    const char* what;
    std::string contents;
};
void PrintTo(const NotDataCase& c, std::ostream* out) {
    *out << c.what;
}

class NotADataFile : public AppE2eTest, public ::testing::WithParamInterface<NotDataCase> {};

TEST_P(NotADataFile, EndsInTheFatalReport) {
    make_club({"IVAN", "OLGA"}, 1);
    // Replaces the whole member file, while its key file and the loan files stay as they were
    // made.
    std::ofstream(dir_ / "LX_CUST.DAT", std::ios::binary | std::ios::trunc) << GetParam().contents;
    PtyProgram p(loandex_binary(), in_dir());
    // No key is sent: the program has to end by itself, without waiting for an answer.
    EXPECT_EQ(p.wait_exit(), 1) << p.dump();
    expect_terminal_given_back(p);
    // The report, after the screen was given back, names the file.
    EXPECT_TRUE(p.contains("LX_CUST")) << p.dump();
    EXPECT_FALSE(p.contains("Меня зовут"));
}

INSTANTIATE_TEST_SUITE_P(Contents, NotADataFile,
                         ::testing::Values(NotDataCase{"empty", ""},
                                           NotDataCase{"a line of text", "members: IVAN, OLGA\n"},
                                           NotDataCase{"a page of noise",
                                                       std::string(4096, '\x5A')}),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

// Keys typed after the last one the program took are read away before it
// ends, so the shell that started it gets none of them.
TEST_F(AppE2eTest, LeavesNoTypedBytesToTheShell) {
    // The shell runs the program as $0, then prints its exit code and whatever input is left. With
    // min 0 and time 0 the read returns at once even if nothing is there. Left-over bytes would be
    // printed in hex on a line between EXIT and END; with none, od prints nothing and the two
    // stand on neighbouring rows.
    Options o = in_dir();
    o.args = {"-c",
              "\"$0\"; echo \"EXIT=$?\"; stty -icanon -echo min 0 time 0; "
              "dd bs=256 count=1 2>/dev/null | od -An -tx1; echo END",
              loandex_binary()};
    PtyProgram p("/bin/sh", o);
    ASSERT_TRUE(p.wait_for_text("Меня зовут"));
    // One send carries F10 and the bytes after it, so that they follow directly on the key that
    // ends the program. They are three letters and an Up arrow.
    p.send(std::string(*key_sequence("F10")) + "abc\x1b[A");
    ASSERT_TRUE(p.wait_for_text("END"));
    ASSERT_TRUE(p.contains("EXIT=0")) << p.dump();
    const Position exit_at = *p.find("EXIT=0"), end_at = *p.find("END");
    EXPECT_EQ(end_at.row, exit_at.row + 1) << "bytes left for the shell:\n" << p.dump();
    EXPECT_EQ(p.wait_exit(), 0) << p.dump();
}

// The Linux console: no key protocols, no alternate screen, 8 colours with
// bold for the bright foregrounds.
TEST_F(AppE2eTest, OnTheLinuxConsoleTheMenuKeepsItsColoursInEightColours) {
    Options o = in_dir();
    o.term = "linux";
    PtyProgram p(loandex_binary(), o);
    ASSERT_TRUE(p.wait_for_text("Меня зовут"));
    struct Expect {
        int row, col;  // window cells
        std::uint8_t colour;
    } const expected[] = {{1, 1, 0x1F},   {4, 7, 0x1F},   {6, 24, 0x1B}, {11, 17, 0x1E},
                          {16, 20, 0x1A}, {19, 20, 0x1C}, {18, 13, 0x17}};
    // attr_8colour() is used in place of attr() because the bright foregrounds arrive here as
    // bold.
    for (const auto& e : expected)
        EXPECT_EQ(p.cell(e.row + 1, e.col + 15).attr_8colour(), e.colour)
            << "window row " << e.row << ", column " << e.col << "\n"
            << p.dump();
    for (std::string_view seq : {"\x1b[?1049h", "\x1b[>4;1m", "\x1b[>5u", "\x1b[?2004h"})
        EXPECT_EQ(p.output().find(seq), std::string::npos) << seq.substr(1);
    // 90 to 97 and 100 to 107 are the SGR codes for bright foregrounds and backgrounds, which go
    // beyond the eight colours.
    for (const auto& sgr : sgr_sequences(p.output()))
        for (int param : sgr.params) EXPECT_FALSE(param >= 90 && param <= 107) << "SGR " << param;
    p.send_key("F10");
    EXPECT_EQ(p.wait_exit(), 0) << p.dump();
}

TEST_F(AppE2eTest, ASmallTerminalShowsTheNoticeUntilResized) {
    make_club({"IVAN", "OLGA"}, 0);
    // The notice must stand alone: a menu frame still on the screen fails the check.
    auto notice = [](const PtyProgram& q) { return q.contains("80x25") && !q.contains("╔"); };
    Options o = in_dir();
    o.rows = 20;
    o.cols = 70;
    PtyProgram p(loandex_binary(), o);
    ASSERT_TRUE(p.wait_for(notice, "the size notice at the start"));
    p.resize(25, 80);
    ASSERT_TRUE(p.wait_for_text("Меня зовут"));
    p.send_text("IV");
    ASSERT_TRUE(p.wait_for_text("IV", 9, 42));
    // One column short of 80 is already too small, even with all 25 rows there.
    p.resize(25, 79);
    ASSERT_TRUE(p.wait_for(notice, "the size notice after shrinking"));
    p.resize(25, 80);
    ASSERT_TRUE(p.wait_for_text("Меня зовут"));
    EXPECT_FALSE(p.contains("80x25")) << p.dump();
    // The name typed before is still being edited.
    p.send_text("AN");
    p.send_key("Enter");
    ASSERT_TRUE(
        p.wait_for([](const PtyProgram& q) { return q.cell(11 + 1, 17 + 15).attr() == 0x21; },
                   "the menu reached with IVAN"));
    p.send_key("F10");
    EXPECT_EQ(p.wait_exit(), 0) << p.dump();
}

// Invalid UTF-8, characters CP866 lacks and escape sequences no key sends
// type nothing into the name field.
TEST_F(AppE2eTest, BadInputTypesNothingIntoTheName) {
    make_club({"IVAN", "OLGA"}, 0);
    // The seed is fixed, so a failure comes back with the same input on the next run.
    std::mt19937 random(20261222);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const std::vector<std::string> foreign = {"€", "中", "ä", "😀", "ß", "Ω"};
    const std::string finals = "xyqtplhmnJKr";  // finals of no key sequence
    std::string bad;
    for (int i = 0; i < 400; ++i) {
        switch (pick(0, 3)) {
            case 0:  // a byte that starts no UTF-8 character
                // 0x80 to 0xBF only continue a character, and 0xF8 to 0xFF do not occur in UTF-8
                // at all.
                bad += static_cast<char>(pick(0, 1) ? pick(0x80, 0xBF) : pick(0xF8, 0xFF));
                break;
            case 1:
                // The bounds 0 and 5 cover the six entries of `foreign` and have to change along
                // with that list.
                bad += foreign[static_cast<std::size_t>(pick(0, 5))];
                break;
            case 2:
                bad +=
                    "\x1b[" + std::to_string(pick(0, 999)) + ";" + std::to_string(pick(0, 99)) +
                    finals[static_cast<std::size_t>(pick(0, static_cast<int>(finals.size()) - 1))];
                break;
            case 3:
                // The numbers begin at 30 to stay clear of real keys such as ESC [ 24 ~, which is
                // F12 in xterm.
                bad += "\x1b[" + std::to_string(pick(30, 99)) + "~";
                break;
        }
    }
    PtyProgram p(loandex_binary(), in_dir());
    ASSERT_TRUE(p.wait_for_text("Меня зовут"));
    p.send(bad);
    // Goes in after all the bad input. A single stray character in the field would make the name
    // another one, and the member list would open in place of the menu.
    p.send_text("IVAN");
    p.send_key("Enter");
    ASSERT_TRUE(
        p.wait_for([](const PtyProgram& q) { return q.cell(11 + 1, 17 + 15).attr() == 0x21; },
                   "the menu reached with IVAN"))
        << p.dump();
    // Checks all ten cells, so that nothing stands before or after the name either.
    EXPECT_EQ(p.text(9, 42, 10), "IVAN      ");
    p.send_key("F10");
    EXPECT_EQ(p.wait_exit(), 0) << p.dump();
}

}  // namespace
}  // namespace e2e
