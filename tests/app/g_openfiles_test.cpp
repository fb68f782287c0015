/*
 * Runs the program's start on a scratch data folder and judges it by the frames it presents, the
 * way it ends and the files it leaves. The cases cover an empty folder, missing key files,
 * incomplete sets, files that cannot be written, a lock held by another station, and names planted
 * in the folder. Most tests build a small club, damage the folder, run the start with a recording
 * terminal and then search its frames. Files must be closed before the start, since it opens them
 * itself, and a replaced files environment must be removed before it goes out of scope.
 */
#include "app/g_openfiles.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/loandex.hpp"
#include "data/lx_cust.hpp"
#include "data/lx_data.hpp"
#include "runtime/files/env.hpp"
#include "runtime/files/fault_env.hpp"
#include "runtime/files/files.hpp"
#include "runtime/files/locks.hpp"
#include "runtime/term/keys.hpp"
#include "tests/app/harness.hpp"
#include "tests/support/scratch_dir.hpp"

namespace app_test {
namespace {

constexpr int kMessageRow = 24;  // row 25, 0-based
// The journals are not listed here; the tests that depend on them name them themselves.
const std::vector<std::string> kAllFiles = {"LX_CUST.DAT", "LX_CUST.K01", "LX_DATA.DAT",
                                            "LX_DATA.K01", "LX_DATA.K02"};

// What the message line shows for a text centred in 80 columns.
std::string line(int blanks_before, const std::string& text) {
    std::string out(static_cast<std::size_t>(blanks_before), ' ');
    out += text;
    // Every glyph of these texts but the Cyrillic ones is one byte.
    std::size_t glyphs = 0;
    // A UTF-8 continuation byte has the top bits 10, so counting the other bytes counts glyphs. A
    // Cyrillic letter takes two bytes but one column.
    for (unsigned char c : out) glyphs += (c & 0xC0) != 0x80;
    // The text with its leading blanks must fit in 80 columns, as the subtraction is unsigned.
    out.append(80 - glyphs, ' ');
    return out;
}
std::string progress(const char* label) {
    // For "LX_CUST" the text has 26 glyphs; with 27 blanks before it, 27 more follow to make 80.
    return line(27, std::string("Открывается файл : ") + label);
}
std::string rebuilding(const char* label) {
    return line(23, std::string("Построение ключей для файла ") + label);
}
const std::string kBlankLine(80, ' ');

// `count` attributes as term::render_attrs writes them.
std::string same_attrs(std::uint8_t colour, int count) {
    // The expected text comes from the same renderer as the actual one, so the two can differ only
    // in their attributes.
    term::Frame f;
    for (auto& cell : f.cells) cell.attr = colour;
    return term::render_attrs(f, 0, 0, count);
}

// Index of the first frame presented whose message line shows `text`, or -1.
int first_showing(const std::vector<term::Frame>& frames, const std::string& text, int from = 0) {
    // The search includes the frame at `from`, so a caller can pass the index of an earlier find
    // and look onward from it.
    for (std::size_t i = static_cast<std::size_t>(from); i < frames.size(); ++i)
        if (term::render_row(frames[i], kMessageRow) == text) return static_cast<int>(i);
    return -1;
}

// Looks at each cell of the recorded frames, so a colour that was shown only for a moment is found
// too.
bool any_cell_in(const std::vector<term::Frame>& frames, std::uint8_t colour) {
    for (const auto& f : frames)
        for (const auto& c : f.cells)
            if (c.attr == colour) return true;
    return false;
}

bool blank_screen(const term::Frame& f) {
    // A blank in another colour does not count as blank: the attribute must be back to light grey
    // on black.
    for (const auto& c : f.cells)
        if (c.ch != ' ' || c.attr != 0x07) return false;
    return true;
}

bool shows_stop_window(const std::vector<term::Frame>& frames) {
    for (const auto& f : frames)
        if (shows(f, "Program Stop")) return true;
    return false;
}

int count_loans() {
    // Walks the loans in the order of a key and takes the first error from NEXT as the end.
    // LX_DATA must already be open, as a successful start leaves it.
    files::SET(DAT::GTK);
    int n = 0;
    for (;;) {
        files::NEXT(LX_DATA);
        if (files::ERROR_CODE() != 0) return n;
        ++n;
    }
}

class OpenFilesTest : public DataDirTest {
protected:
    // Two members and one loan between them.
    void make_club() {
        add_members({"IVAN", "OLGA"});
        files::CREATE(LX_DATA);
        // A failed ASSERT leaves make_club only; the test that called it runs on, with the failure
        // recorded.
        ASSERT_EQ(files::ERROR_CODE(), 0) << files::ERROR_TEXT();
        // The copies below write four bytes each and no terminator, so the rest of each field
        // keeps what clear() gave it.
        DAT::clear();
        std::memcpy(DAT::SUBJ, "BOOK", 4);
        std::memcpy(DAT::OWNER, "IVAN", 4);
        std::memcpy(DAT::USER, "OLGA", 4);
        DAT::ENDTIME.set(82539);
        files::ADD(LX_DATA);
        ASSERT_EQ(files::ERROR_CODE(), 0) << files::ERROR_TEXT();
        // Closed again so that the start under test does the opening.
        files::CLOSE(LX_DATA);
    }

    // Both files were left open: closing them reports nothing.
    static void expect_both_open() {
        files::CLOSE(LX_CUST);
        EXPECT_EQ(files::ERROR_CODE(), 0) << "LX_CUST was not open";
        files::CLOSE(LX_DATA);
        EXPECT_EQ(files::ERROR_CODE(), 0) << "LX_DATA was not open";
    }
};

TEST_F(OpenFilesTest, AnEmptyDirectoryGetsBothFilesWithAllTheirKeyFiles) {
    Recorder t;
    EXPECT_EQ(run(t, G_OPENFILES).end, End::Returned);
    for (const auto& name : kAllFiles) EXPECT_TRUE(exists(name)) << name;
    // The index found here is where the next search begins, which proves the order of the two
    // texts and not merely their presence.
    int cust = first_showing(t.presented, progress("LX_CUST"));
    EXPECT_GE(cust, 0) << "progress text for LX_CUST";
    EXPECT_GT(first_showing(t.presented, progress("LX_DATA"), cust), cust)
        << "progress text for LX_DATA, after LX_CUST's";
    EXPECT_FALSE(shows_stop_window(t.presented));
    EXPECT_FALSE(any_cell_in(t.presented, 0x70)) << "no rebuild notice";
    // The last frame: the progress texts must have been wiped by the time the start returns.
    EXPECT_TRUE(blank_screen(t.frame()));
    expect_both_open();
}

// One way of losing files that the start can put right without asking.
struct RepairCase {
    const char* what;
    std::vector<std::string> deleted;
    const char* rebuilt;  // label of the file whose keys are rebuilt; none: nullptr
    // 1 when the data file survives and only its keys are rebuilt, 0 when the whole set was
    // deleted and is made anew.
    int loans_after;
};
// GoogleTest finds this overload through the namespace of the type and prints the description in
// place of the raw bytes.
void PrintTo(const RepairCase& c, std::ostream* out) {
    *out << c.what;
}

class Repairs : public OpenFilesTest, public ::testing::WithParamInterface<RepairCase> {};

// Deletes the listed files from a closed club, runs the start, then checks the notice, the screen
// and finally the records.
TEST_P(Repairs, AreMadeWithoutLosingRecords) {
    const RepairCase& c = GetParam();
    make_club();
    for (const auto& name : c.deleted) remove(name);

    Recorder t;
    EXPECT_EQ(run(t, G_OPENFILES).end, End::Returned);
    for (const auto& name : kAllFiles) EXPECT_TRUE(exists(name)) << name;
    EXPECT_FALSE(shows_stop_window(t.presented));
    if (c.rebuilt) {
        int notice = first_showing(t.presented, rebuilding(c.rebuilt));
        // An ASSERT, because the index is used on the frames just below and -1 would reach outside
        // them.
        ASSERT_GE(notice, 0) << "rebuild notice for " << c.rebuilt;
        EXPECT_EQ(term::render_attrs(t.presented[static_cast<std::size_t>(notice)], kMessageRow),
                  same_attrs(0x70, 80))
            << "black on light grey across the line";
        // The search starts at the notice itself, which is not blank, so a hit is a later frame;
        // -1 means that the line was never cleared.
        EXPECT_GE(first_showing(t.presented, kBlankLine, notice), notice)
            << "the line cleared after";
    } else {
        EXPECT_FALSE(any_cell_in(t.presented, 0x70)) << "no rebuild notice";
    }
    EXPECT_TRUE(blank_screen(t.frame()));

    // The rebuilt keys find every record.
    EXPECT_TRUE(has_member("IVAN"));
    EXPECT_TRUE(has_member("OLGA"));
    // Before expect_both_open, which closes the file that this count reads.
    EXPECT_EQ(count_loans(), c.loans_after);
    expect_both_open();
}

// In the last case the journal goes too, so nothing of the loan set remains and an empty set may
// be created. No keys are rebuilt then, and no loan is left to count.
INSTANTIATE_TEST_SUITE_P(
    MissingFiles, Repairs,
    ::testing::Values(RepairCase{"the member key file", {"LX_CUST.K01"}, "LX_CUST", 1},
                      RepairCase{"one loan key file", {"LX_DATA.K02"}, "LX_DATA", 1},
                      RepairCase{
                          "both loan key files", {"LX_DATA.K01", "LX_DATA.K02"}, "LX_DATA", 1},
                      RepairCase{"the loan data file with its key files and journal",
                                 {"LX_DATA.DAT", "LX_DATA.K01", "LX_DATA.K02", "LX_DATA.JNL"},
                                 nullptr,
                                 0}),
    CaseName{});

TEST_F(OpenFilesTest, StartUpDrawsLightGreyOnBlackUntilTheMenu) {
    make_club();
    remove("LX_CUST.K01");
    Recorder t;
    // No keys are queued, so the run ends when the menu first asks for one.
    EXPECT_EQ(run(t, LOANDEX).end, End::WaitingForKey);
    // Before the menu opens every cell is light grey on black, but for the
    // rebuild notice in its reverse.
    bool reached_menu = false;
    for (const auto& f : t.presented) {
        // Frames from the menu onward have colours of their own, so the check ends at the first
        // that shows it.
        if (shows(f, "СОБСТВЕННОСТИ")) {
            reached_menu = true;
            break;
        }
        for (int row = 0; row < term::kRows; ++row)
            for (int col = 0; col < term::kCols; ++col) {
                std::uint8_t a = term::attr_at(f, row, col);
                // ASSERT ends the test at the first wrong cell; otherwise one wrong frame could
                // report up to 2000 of them.
                ASSERT_TRUE(a == 0x07 || (row == kMessageRow && a == 0x70))
                    << "row " << row << ", column " << col << ": " << int{a};
            }
    }
    // Without the menu among the frames the loop would have run to the end of the recording, and
    // the run would not have covered the whole start.
    EXPECT_TRUE(reached_menu);
    // Shows that the allowance for 0x70 above was put to use: the notice did appear in this run.
    EXPECT_GE(first_showing(t.presented, rebuilding("LX_CUST")), 0);
}

// A terminal that, the first time the bottom line shows `text`, runs
// `then`: another station's doings while this one shows it.
class Watching : public Recorder {
public:
    Watching(std::string text, std::function<void()> then)
        : text_(std::move(text)), then_(std::move(then)) {}
    void present(const term::Frame& frame) override {
        // Recorded first, so the frame that sets off `then` is already in `presented` when the
        // other station acts.
        Recorder::present(frame);
        // The exchange empties then_ before the call, so the action runs once, even if it led to
        // another frame with the same text.
        if (then_ && term::render_row(frame, kMessageRow).find(text_) != std::string::npos)
            std::exchange(then_, nullptr)();
    }

private:
    std::string text_;
    std::function<void()> then_;
};

// Another station stopped in the middle of an operation on the member file
// (its lock held): once the start has waited a second for it, the bottom
// line says so, and is given back when the wait ends.
TEST_F(OpenFilesTest, AWaitForAnotherStationIsToldOnTheBottomLine) {
    make_club();
    files::FaultEnv env;  // the clock moves only while the program waits
    env.use_manual_clock();
    files::set_env(&env);
    // Opened through the real system and not through `env`, as another station's handle would be.
    std::unique_ptr<files::OsFile> other =
        files::posix_env().open("LX_CUST.DAT", files::OpenMode::ReadWrite);
    ASSERT_TRUE(other->lock(files::kTxnByte, 1, files::LockKind::Exclusive, false));
    const std::string waiting = "Ожидание другой станции...";
    // Dropping the handle gives up the lock. It happens at the first frame with the notice, so the
    // start can go on from there.
    Watching t(waiting, [&] { other.reset(); });
    Outcome outcome = run(t, LOANDEX);
    // Put back before the checks below, some of which can leave the test early while `env` is
    // about to be destroyed.
    files::set_env(nullptr);

    EXPECT_EQ(outcome.end, End::WaitingForKey) << "at the main menu";
    // The manual clock counts the time slept: the notice is due only after a full second of
    // waiting.
    EXPECT_GE(env.slept_ms(), 1000);
    const int notice = first_showing(t.presented, line(27, waiting));
    // At least 1, so that a frame before the notice exists to compare with.
    ASSERT_GE(notice, 1);
    const auto& before = t.presented[static_cast<std::size_t>(notice - 1)];
    const auto& shown = t.presented[static_cast<std::size_t>(notice)];
    ASSERT_LT(static_cast<std::size_t>(notice + 1), t.presented.size());
    const auto& after = t.presented[static_cast<std::size_t>(notice + 1)];
    // The same progress text stands before and after the notice, so the wait borrowed the line and
    // gave back its content.
    EXPECT_EQ(term::render_row(before, kMessageRow), progress("LX_CUST"))
        << "the screen was shown as the wait began";
    EXPECT_EQ(term::render_row(after, kMessageRow), progress("LX_CUST")) << "given back";
    // Rows 0 to 23 must be the same in both frames: the notice touches the bottom line only.
    for (int row = 0; row < kMessageRow; ++row)
        EXPECT_EQ(term::render_row(shown, row), term::render_row(before, row)) << row;
}

// Makes a file unwritable for this process, as root too (immutable).
class ReadOnly {
public:
    explicit ReadOnly(const std::string& path) : path_(path) {
        // Permission bits do not hold root back, so root sets the immutable flag on the file; for
        // another user, mode 0444 is enough. ok_ stays false where the file system or the rights
        // do not allow it.
        if (geteuid() == 0) {
            immutable_ = true;
            ok_ = set_immutable(true);
        } else {
            ok_ = chmod(path.c_str(), 0444) == 0;
        }
    }
    ~ReadOnly() {
        // Must be undone before the folder is cleaned up: an immutable file cannot be deleted,
        // even by root.
        if (immutable_)
            set_immutable(false);
        else
            chmod(path_.c_str(), 0644);
    }
    ReadOnly(const ReadOnly&) = delete;
    ReadOnly& operator=(const ReadOnly&) = delete;
    bool ok() const { return ok_; }

private:
    bool set_immutable(bool on) {
        // Reading is enough for the flag calls, and an immutable file could not be opened for
        // writing when the flag is to be cleared.
        int fd = open(path_.c_str(), O_RDONLY);
        if (fd < 0) return false;
        int flags = 0;
        // The flags are read first and one bit is changed, so the file's other attributes survive.
        // If the read fails, nothing is written.
        bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return done;
    }
    std::string path_;
    bool immutable_ = false;
    bool ok_ = false;
};

struct StopCase {
    const char* what;
    // The name of the file in the data folder that is made unwritable after the club has been
    // built.
    std::string read_only;
    const char* message;
};
void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.what;
}

class Stops : public OpenFilesTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(Stops, HoldTheProgramInTheStopWindowUntilEsc) {
    const StopCase& c = GetParam();
    make_club();
    // After make_club, which has to write the file. As a local it is destroyed when the test body
    // ends, and the file is writable again for the clean-up.
    ReadOnly read_only((dir() / c.read_only).string());
    if (!read_only.ok()) GTEST_SKIP() << "this file system cannot make a file read-only for root";

    // Two Enters that must change nothing, then the Esc that ends the program.
    Recorder t({key::ENTER, key::ENTER, key::ESC});
    Outcome outcome = run(t, G_OPENFILES);
    EXPECT_EQ(outcome.end, End::ProgramEnd);
    EXPECT_EQ(outcome.code, 1);
    // A frame is seen for each key taken. Three frames with the window mean that neither Enter
    // closed it.
    ASSERT_EQ(t.seen.size(), 3u);
    for (const auto& f : t.seen) {
        EXPECT_TRUE(shows(f, "Program Stop")) << term::render_text(f);
        EXPECT_TRUE(shows(f, c.message)) << term::render_text(f);
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, Stops,
                         ::testing::Values(StopCase{"member data file read-only", "LX_CUST.DAT",
                                                    "LX_CUST: FILE OPENED READ-ONLY"},
                                           StopCase{"loan data file read-only", "LX_DATA.DAT",
                                                    "LX_DATA: FILE OPENED READ-ONLY"}),
                         CaseName{});

// The system as this station sees it, but once `repaired` has been written
// (the repair's key file put in place, or the new data file made), `file`
// may only be read: as when another party takes the writing right away
// between the repair and the opening after it.
class TakenAwayAfterRepair : public files::Env {
public:
    TakenAwayAfterRepair(std::string repaired, std::string file)
        : repaired_(std::move(repaired)), file_(std::move(file)) {
        // Installs itself for as long as it lives, so it must be created after the club is made;
        // otherwise the club's own writing would set it off.
        files::set_env(this);
    }
    ~TakenAwayAfterRepair() override { files::set_env(nullptr); }
    TakenAwayAfterRepair(const TakenAwayAfterRepair&) = delete;
    TakenAwayAfterRepair& operator=(const TakenAwayAfterRepair&) = delete;

    std::unique_ptr<files::OsFile> open(const std::string& path, files::OpenMode mode) override {
        // Fails as the system would with EACCES, but only for openings that could write. Opening
        // to read still works, which is the state the read-only message describes.
        if (taken_ && ends_with(path, file_) && mode != files::OpenMode::ReadOnly)
            throw files::Error::os(EACCES, files::OsCall::Open, path);
        auto file = os().open(path, mode);
        // A mode other than the two named here counts as making the file. The flag is set after
        // the real opening, so the call that makes the file still succeeds and only later ones are
        // refused.
        if (ends_with(path, repaired_) && mode != files::OpenMode::ReadOnly &&
            mode != files::OpenMode::ReadWrite)
            taken_ = true;
        return file;
    }
    // The other way a repair ends: a rebuilt key file is renamed into place. The flag is set only
    // once the rename has gone through.
    void rename(const std::string& from, const std::string& to) override {
        os().rename(from, to);
        if (ends_with(to, repaired_)) taken_ = true;
    }
    // The calls from here to sleep_ms go straight to the real system.
    void remove(const std::string& path) override { os().remove(path); }
    void link(const std::string& from, const std::string& to) override { os().link(from, to); }
    void sync_directory(const std::string& path) override { os().sync_directory(path); }
    bool exists(const std::string& path) override { return os().exists(path); }
    std::int64_t monotonic_ms() override { return os().monotonic_ms(); }
    std::int64_t wall_ms() override { return os().wall_ms(); }
    void sleep_ms(int milliseconds) override { os().sleep_ms(milliseconds); }

    // Lets the test show that the trigger was reached, and that the stop did not come from an
    // earlier failure.
    bool taken() const { return taken_; }

private:
    static files::Env& os() { return files::posix_env(); }
    static bool ends_with(const std::string& path, const std::string& name) {
        // The size is compared first, because the subtraction below would wrap for a path shorter
        // than the name. "LX_CUST.K01.TMP" does not end with "LX_CUST.K01", so writing the
        // temporary file sets nothing off.
        return path.size() >= name.size() &&
               path.compare(path.size() - name.size(), name.size(), name) == 0;
    }
    std::string repaired_, file_;
    bool taken_ = false;
};

struct AfterRepairCase {
    const char* what;
    std::vector<std::string> deleted;
    std::string repaired;  // the file whose writing ends the repair
    std::string file;      // the data file then only readable
    const char* message;
};
void PrintTo(const AfterRepairCase& c, std::ostream* out) {
    *out << c.what;
}

class AfterRepair : public OpenFilesTest, public ::testing::WithParamInterface<AfterRepairCase> {};

TEST_P(AfterRepair, AnOpeningThatFailsStopsLikeAnyOther) {
    const AfterRepairCase& c = GetParam();
    make_club();
    for (const auto& name : c.deleted) remove(name);
    // Created after the deletions and before the run, so only what the start itself writes can
    // trigger it.
    TakenAwayAfterRepair env(c.repaired, c.file);

    Recorder t({key::ENTER, key::ESC});
    Outcome outcome = run(t, G_OPENFILES);
    // Without this check a start that stopped before the repair could pass with the same message.
    EXPECT_TRUE(env.taken()) << "the repair was made";
    EXPECT_EQ(outcome.end, End::ProgramEnd);
    EXPECT_EQ(outcome.code, 1);
    ASSERT_EQ(t.seen.size(), 2u);
    for (const auto& f : t.seen) EXPECT_TRUE(shows(f, c.message)) << term::render_text(f);
}

// For the creation the trigger is the second key file and not the data file, so the new set can be
// completed before the right to write is withdrawn.
INSTANTIATE_TEST_SUITE_P(Openings, AfterRepair,
                         ::testing::Values(AfterRepairCase{"after a key rebuild",
                                                           {"LX_CUST.K01"},
                                                           "LX_CUST.K01",
                                                           "LX_CUST.DAT",
                                                           "LX_CUST: FILE OPENED READ-ONLY"},
                                           AfterRepairCase{"after a creation",
                                                           {"LX_DATA.DAT", "LX_DATA.K01",
                                                            "LX_DATA.K02", "LX_DATA.JNL"},
                                                           "LX_DATA.K02",
                                                           "LX_DATA.DAT",
                                                           "LX_DATA: FILE OPENED READ-ONLY"}),
                         CaseName{});

// Every entry of a directory by name: a file's bytes, or where a link points.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // A reference into the map: each branch below fills the entry in place.
        std::string& seen = out[entry.path().filename().string()];
        // Asked first, since is_regular_file follows links: a link to a file would otherwise be
        // recorded by its target's bytes, and replacing the link with a copy would go unnoticed.
        if (entry.is_symlink()) {
            seen = "-> " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            seen.resize(static_cast<std::size_t>(entry.file_size()));
            std::ifstream(entry.path(), std::ios::binary)
                .read(seen.data(), static_cast<std::streamsize>(seen.size()));
        } else {
            // Such an entry is not opened: reading a FIFO could wait for a writer that never
            // comes.
            seen = "(not a file)";
        }
    }
    return out;
}

// The program stops in the stop window with `message`; Esc there ends it.
void expect_stop(Recorder& t, const Outcome& outcome, const char* message) {
    EXPECT_EQ(outcome.end, End::ProgramEnd);
    EXPECT_EQ(outcome.code, 1);
    // With no frames seen, the loop below would pass without checking anything.
    ASSERT_FALSE(t.seen.empty());
    for (const auto& f : t.seen) EXPECT_TRUE(shows(f, message)) << term::render_text(f);
}

struct LeftoverCase {
    const char* what;
    std::vector<std::string> deleted;
    const char* message;
};
void PrintTo(const LeftoverCase& c, std::ostream* out) {
    *out << c.what;
}

class Leftovers : public OpenFilesTest, public ::testing::WithParamInterface<LeftoverCase> {};

// A data file is made only where no file of its set is: the rest of a set is
// its records' way back from a backup, never replaced by an empty set.
TEST_P(Leftovers, OfASetWhoseDataFileIsGoneStopTheProgramUntouched) {
    const LeftoverCase& c = GetParam();
    make_club();
    for (const auto& name : c.deleted) remove(name);
    // Taken after the deletions, so the comparison at the end covers what the start did: a file
    // added, removed or changed by even one byte shows.
    const auto before = snapshot(dir());

    Recorder t({key::ENTER, key::ESC});
    Outcome outcome = run(t, G_OPENFILES);
    expect_stop(t, outcome, c.message);
    EXPECT_EQ(snapshot(dir()), before);
}

// Each case leaves at least one file of the set behind. The last case of Repairs, where the
// journal and the keys are gone as well, is the one in which a new set may be made.
INSTANTIATE_TEST_SUITE_P(
    MissingDataFiles, Leftovers,
    ::testing::Values(
        LeftoverCase{"the member data file", {"LX_CUST.DAT"}, "LX_CUST: FILE NOT FOUND"},
        LeftoverCase{"the member data file and its journal",
                     {"LX_CUST.DAT", "LX_CUST.JNL"},
                     "LX_CUST: FILE NOT FOUND"},
        LeftoverCase{"the member data file and its key file",
                     {"LX_CUST.DAT", "LX_CUST.K01"},
                     "LX_CUST: FILE NOT FOUND"},
        LeftoverCase{"the loan data file", {"LX_DATA.DAT"}, "LX_DATA: FILE NOT FOUND"}),
    CaseName{});

// Runs fn in a child process as a user whom the permission bits bind (root
// is bound by none): its exit code, or -1 when such a user cannot reach dir.
int as_ordinary_user(const std::filesystem::path& dir, int (*fn)()) {
    // Root will change to an ordinary user, who needs the search permission on each folder above
    // `dir`. The loop climbs to the root and gives up with -1 at the first folder that lacks it.
    if (geteuid() == 0)
        for (std::filesystem::path p = dir; p != p.root_path(); p = p.parent_path())
            if ((std::filesystem::status(p).permissions() & std::filesystem::perms::others_exec) ==
                std::filesystem::perms::none)
                return -1;
    // In a child, because a process that has given up root with setuid cannot take it back for the
    // tests that follow.
    pid_t child = fork();
    if (child < 0) return -2;
    if (child == 0) {
        // The group goes first: once the user is no longer root, setgid would be refused.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
        // _exit skips the destructors and exit handlers of the test program, which belong to the
        // parent.
        _exit(fn());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // 90 and 91 mark a failed change of user and an end by signal, apart from the small codes that
    // fn returns.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 91;
}

// The system refuses this station the journal of the set it would make: the
// stop window says so.
TEST_F(OpenFilesTest, AFolderTheUserMayNotWriteToGivesAccessDenied) {
    // Everyone may list and enter the folder, but nobody bound by the bits may create a file in
    // it.
    std::filesystem::permissions(dir(), std::filesystem::perms(0555));
    // Expectations that failed in the child would not reach the parent's report, so the function
    // answers in codes: 1 when the program did not end from the stop window, 2 when a frame lacks
    // the message.
    int code = as_ordinary_user(dir(), [] {
        Recorder t({key::ENTER, key::ESC});
        Outcome outcome = run(t, G_OPENFILES);
        if (outcome.end != End::ProgramEnd || t.seen.empty()) return 1;
        for (const auto& f : t.seen)
            if (!shows(f, "LX_CUST: ACCESS DENIED")) return 2;
        return 0;
    });
    // Restored before anything can leave the test, so that the folder can be cleaned up.
    std::filesystem::permissions(dir(), std::filesystem::perms(0755));
    if (code == -1) GTEST_SKIP() << "as root, and the folder is closed to an ordinary user";
    EXPECT_EQ(code, 0);
    // The refused start must leave nothing behind, not even an empty file.
    EXPECT_TRUE(std::filesystem::is_empty(dir()));
}

// Every file a first start makes is its owner's and group's only, less the
// umask; no temporary is left.
TEST_F(OpenFilesTest, AFirstStartMakesFilesForTheOwnerAndGroupOnly) {
    const std::vector<std::string> all = {"LX_CUST.DAT", "LX_CUST.K01", "LX_CUST.JNL",
                                          "LX_DATA.DAT", "LX_DATA.K01", "LX_DATA.K02",
                                          "LX_DATA.JNL"};
    // With 022 the expected mode is 0660 & ~022 = 0640; with 000 it is the full 0660, which shows
    // that the files ask for no more than that. The trace prints the mask in decimal, so 022 reads
    // as 18.
    for (mode_t mask : {mode_t{022}, mode_t{000}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        // A new folder for each mask, entered at once, so that both passes are first starts.
        test_support::ScratchDir here("modes", test_support::ScratchDir::Enter::kYes);
        const mode_t old = umask(mask);
        Recorder t;
        Outcome outcome = run(t, G_OPENFILES);
        files::CLOSE(LX_CUST);
        files::CLOSE(LX_DATA);
        // The mask belongs to the whole process, so it is put back before the checks, which may
        // return early.
        umask(old);
        EXPECT_EQ(outcome.end, End::Returned);
        // Seven names and no more: a temporary file left behind would make eight.
        EXPECT_EQ(snapshot(here.path()).size(), all.size());
        for (const auto& name : all) {
            struct stat st {};
            // lstat does not follow links, so a link in place of a file fails the next check.
            ASSERT_EQ(lstat((here.path() / name).c_str(), &st), 0) << name;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
            EXPECT_EQ(st.st_mode & 0777, 0660 & ~mask) << name;
        }
    }
}

struct HostileCase {
    const char* what;
    // Plants the names in the data folder (the club made there first when
    // `club`), pointing at files in `elsewhere`.
    bool club;
    // A plain function pointer, so the lambdas in the list below capture nothing and receive both
    // folders as arguments.
    void (*plant)(const std::filesystem::path& here, const std::filesystem::path& elsewhere);
    const char* message;  // the stop window's; nullptr: the start goes on
};
void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.what;
}

void link_to(const std::filesystem::path& target, const std::filesystem::path& name) {
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before the link is made. Known content lets the snapshot reveal a write through the link.
    std::ofstream(target) << "precious";
    std::filesystem::create_symlink(target, name);
}

class HostileNames : public OpenFilesTest, public ::testing::WithParamInterface<HostileCase> {};

// What another member of the folder's group may plant in it: nothing outside
// the folder is written through it, and no link takes the place of a file.
TEST_P(HostileNames, AreNeverWrittenThrough) {
    const HostileCase& c = GetParam();
    if (c.club) make_club();
    test_support::ScratchDir elsewhere("elsewhere");
    c.plant(dir(), elsewhere.path());
    // Both snapshots are taken after the planting, so they hold the planted names as they stood
    // before the start.
    const auto outside = snapshot(elsewhere.path());
    const auto inside = snapshot(dir());

    Recorder t({key::ENTER, key::ESC});
    Outcome outcome = run(t, G_OPENFILES);
    // Checked whether the start stops or goes on: in neither case may a file outside change.
    EXPECT_EQ(snapshot(elsewhere.path()), outside);
    if (c.message) {
        expect_stop(t, outcome, c.message);
        EXPECT_EQ(snapshot(dir()), inside) << "the folder is left as it was found";
    } else {
        EXPECT_EQ(outcome.end, End::Returned);
        EXPECT_FALSE(shows_stop_window(t.presented));
        // Where the start goes on, the files it made must be real ones; a planted link may not
        // have become a file of the set.
        for (const auto& name : kAllFiles)
            EXPECT_FALSE(std::filesystem::is_symlink(dir() / name)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Planted, HostileNames,
    ::testing::Values(HostileCase{"a key file's temporary name linked elsewhere", false,
                                  [](const auto& here, const auto& elsewhere) {
                                      // Only the temporary name is taken here. The start has to
                                      // get past it and build the key file without following the
                                      // link.
                                      link_to(elsewhere / "target", here / "LX_CUST.K01.TMP");
                                  },
                                  nullptr},
                      HostileCase{"that and the journal linked elsewhere", false,
                                  [](const auto& here, const auto& elsewhere) {
                                      link_to(elsewhere / "target", here / "LX_CUST.K01.TMP");
                                      // The same link with the journal's name taken as well: this
                                      // time the start is refused, and the folder must stay as it
                                      // was.
                                      link_to(elsewhere / "other", here / "LX_CUST.JNL");
                                  },
                                  "LX_CUST: ACCESS DENIED"},
                      HostileCase{"the data file a link to another club's", true,
                                  [](const auto& here, const auto& elsewhere) {
                                      // The real data file is moved out and linked back, so the
                                      // link leads to a sound file. It is refused for being a
                                      // link, not for what it holds.
                                      std::filesystem::rename(here / "LX_CUST.DAT",
                                                              elsewhere / "LX_CUST.DAT");
                                      std::filesystem::create_symlink(elsewhere / "LX_CUST.DAT",
                                                                      here / "LX_CUST.DAT");
                                  },
                                  "LX_CUST: ACCESS DENIED"},
                      HostileCase{"a key file a link", true,
                                  [](const auto& here, const auto& elsewhere) {
                                      std::filesystem::rename(here / "LX_DATA.K02",
                                                              elsewhere / "LX_DATA.K02");
                                      std::filesystem::create_symlink(elsewhere / "LX_DATA.K02",
                                                                      here / "LX_DATA.K02");
                                  },
                                  "LX_DATA: ACCESS DENIED"},
                      HostileCase{"the journal a FIFO", true,
                                  [](const auto& here, const auto&) {
                                      // Opening a FIFO can wait for a party at the other end, so
                                      // the start has to refuse it and not hang. The ASSERT leaves
                                      // only this lambda.
                                      std::filesystem::remove(here / "LX_CUST.JNL");
                                      ASSERT_EQ(mkfifo((here / "LX_CUST.JNL").c_str(), 0660), 0);
                                  },
                                  "LX_CUST: ACCESS DENIED"}),
    CaseName{});

}  // namespace
}  // namespace app_test
