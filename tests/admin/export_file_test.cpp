// export --output: the file made as the data files are (owner and group
// only, less the umask), never over an existing name without --force, never
// through a link, and not left half written.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/admin/club_sets.hpp"
#include "tests/admin/run_admin.hpp"
#include "tests/support/scratch_dir.hpp"

namespace admin_test {
namespace {

namespace fs = std::filesystem;

// Runs the admin tool's export of the loans against a club freshly made in a scratch directory,
// and judges each run by its exit code, its error text and what is left on disk. The fixture makes
// the club before each test and builds the command line. Modes are read with lstat, so a link
// would report itself and not its target. The umask belongs to the whole process, so a test that
// expects a certain mode has to run the export while the guard object lives.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The umask for the object's lifetime (the tool run meanwhile inherits it).
class Umask {
public:
    // umask returns the mask it replaces, so one call both sets the new mask and saves the old one
    // for the destructor.
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t previous_;
};

class ExportFile : public ::testing::Test {
protected:
    void SetUp() override { make_club(dir_.path(), sample_members(), sample_loans()); }
    Outcome export_to(const fs::path& file, bool force = false) {
        std::vector<std::string> args{"export", dir_.path().string(), "loans", "--output",
                                      file.string()};
        if (force) args.push_back("--force");
        return run_admin(args, {{"LOANDEX_TODAY", "2024-03-15"}});
    }
    test_support::ScratchDir dir_{"admin-export-file"};
};

TEST_F(ExportFile, IsMadeAsTheDataFilesAreUnderEachUmask) {
    // The expected modes are 0660 less the mask: 022 leaves 0640, 077 leaves 0600, 002 leaves
    // 0660.
    for (const auto& [mask, mode] :
         {std::pair<mode_t, mode_t>{022, 0640}, {077, 0600}, {002, 0660}}) {
        SCOPED_TRACE(mask);
        // The mask is printed in decimal (022 gives loans-18.csv), and each turn gets a name of
        // its own, since a second export to the same name would be refused without --force.
        const fs::path file = dir_.path() / ("loans-" + std::to_string(mask) + ".csv");
        Outcome run;
        {
            Umask scoped(mask);
            run = export_to(file);
        }
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(mode_of(file), mode);
    }
}

TEST_F(ExportFile, AnExistingNameIsReplacedOnlyWithForceAndALinkNeverFollowed) {
    const fs::path file = dir_.path() / "loans.csv";
    std::ofstream(file) << "kept";
    // 0644 lets others read, which no new export may, so the mode check below can tell a newly
    // made file from the old one rewritten in place.
    fs::permissions(file, fs::perms(0644));
    const Outcome refused = export_to(file);
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, "loandex-admin: " + file.string() + ": exists (--force replaces it)\n");
    EXPECT_EQ(file_text(file), "kept");

    const Outcome forced = export_to(file, true);
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_TRUE(file_text(file).starts_with("thing,owner,user,began,due,overdue\r\n"));
    {
        Umask scoped(022);
        EXPECT_EQ(export_to(file, true).code, 0);
    }
    EXPECT_EQ(mode_of(file), 0640) << "the old file's 0644 was not kept";

    const fs::path target = dir_.path() / "target", link = dir_.path() / "link.csv";
    std::ofstream(target) << "not to be touched";
    fs::create_symlink(target, link);
    const Outcome through = export_to(link);
    EXPECT_EQ(through.code, 1);
    EXPECT_NE(through.err.find(link.string() + ": exists"), std::string::npos) << through.err;
    EXPECT_EQ(file_text(target), "not to be touched");
    EXPECT_EQ(export_to(link, true).code, 0);  // the link replaced, its target untouched
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(file_text(target), "not to be touched");
}

TEST_F(ExportFile, AFailedExportLeavesNoFile) {
    const fs::path file = dir_.path() / "loans.csv";
    // the set cannot be read: another owner secret
    const Outcome run =
        run_admin({"export", dir_.path().string(), "loans", "--output", file.string()},
                  {{"LOANDEX_OWNER", "ZZZZ"}});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("WRONG OWNER IDENTIFIER"), std::string::npos) << run.err;
    // The name was free before the run, so even an empty file here would come from the failed
    // export.
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace admin_test
