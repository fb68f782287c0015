// backup never writes through a symbolic link: not one given as DEST, not
// one put in place of DEST while it copies, not one planted inside it.

#include <gtest/gtest.h>

#include <sstream>

#include "admin/club.hpp"
#include "admin/commands.hpp"
#include "admin/failure.hpp"
#include "runtime/files/codes.hpp"
#include "runtime/files/fault_env.hpp"
#include "runtime/files/keeper.hpp"
#include "tests/admin/club_sets.hpp"
#include "tests/admin/run_admin.hpp"
#include "tests/support/scratch_dir.hpp"

namespace admin_test {
namespace {

namespace fs = std::filesystem;

// The directory test comes first, so a missing path gives false; is_empty alone would throw on it
// and end the test.
bool empty_dir(const fs::path& dir) {
    return fs::is_directory(dir) && fs::is_empty(dir);
}

// Only the last part of DEST is judged: a link there is refused, even one that leads nowhere,
// while a link among the directories above it is followed.
TEST(Backup, RefusesADestinationThatIsALinkAndFollowsThoseAboveIt) {
    struct Case {
        const char* dest;   // in the scratch directory
        const char* links;  // the link made first: "name->target", or ""
        bool refused;
    };
    const Case cases[] = {
        {"to-elsewhere", "to-elsewhere->elsewhere", true},
        {"to-nothing", "to-nothing->elsewhere/none", true},  // a dangling link
        {"up/copy", "up->elsewhere", false},                 // the keeper's own, above DEST
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dest);
        // Fresh directories for each case, so that what the accepted one copies cannot spoil the
        // emptiness asked of the refused ones.
        test_support::ScratchDir dir("admin-backup"), place("admin-dest");
        make_club(dir.path(), sample_members(), sample_loans());
        const fs::path elsewhere = place.path() / "elsewhere";
        fs::create_directory(elsewhere);
        const std::string links = c.links;
        // For "to-nothing->elsewhere/none" the arrow is found at 10, so the name is the first ten
        // characters and the target starts at 12, past the arrow's two. That target is not made,
        // which leaves the link dangling.
        const std::size_t arrow = links.find("->");
        fs::create_directory_symlink(place.path() / links.substr(arrow + 2),
                                     place.path() / links.substr(0, arrow));
        const std::string dest = (place.path() / c.dest).string();

        const Outcome run = run_admin({"backup", dir.path().string(), dest});
        if (!c.refused) {
            EXPECT_EQ(run.code, 0) << run.err;
            // Looked up under the real directory, not through the link: "up/copy" must come out as
            // "elsewhere/copy".
            EXPECT_EQ(fs::exists(elsewhere / "copy" / "LX_DATA.K02"), true);
            continue;
        }
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "loandex-admin: " + dest +
                               ": is a symbolic link, and a backup is never written through one "
                               "(give the directory itself)\n");
        // For the dangling link this also catches a destination made through it, since that would
        // show up here as "none".
        EXPECT_TRUE(empty_dir(elsewhere));
        EXPECT_TRUE(fs::is_symlink(dest));
    }
}

// A link put in place of DEST once it is made: the copies still go into the
// directory that was made, and the check of DEST (now the link) says the
// copy is no backup.
TEST(Backup, ALinkPutInPlaceOfTheDestinationWhileItCopiesIsNotFollowed) {
    test_support::ScratchDir dir("admin-backup"), place("admin-dest");
    make_club(dir.path(), sample_members(), sample_loans());
    const fs::path dest = place.path() / "copy", moved = place.path() / "made",
                   elsewhere = place.path() / "elsewhere";
    fs::create_directory(elsewhere);
    files::FaultEnv env;
    // is_directory follows links, so after the swap it still says yes for DEST; this flag keeps
    // the next write from renaming the link as well.
    bool swapped = false;
    env.on_write([&](const std::string&, std::uint64_t, std::size_t) {
        if (swapped || !fs::is_directory(dest)) return;
        swapped = true;
        fs::rename(dest, moved);
        fs::create_directory_symlink(elsewhere, dest);
    });
    files::set_env(&env);
    std::ostringstream out;
    EXPECT_THROW(admin::backup(dir.path().string(), dest.string(), out), admin::Failure);
    files::set_env(nullptr);
    // Had no write met the finished directory, the checks below would say nothing about the swap.
    ASSERT_TRUE(swapped);
    EXPECT_TRUE(empty_dir(elsewhere));
    for (const char* name : {"LX_CUST.DAT", "LX_CUST.K01", "LX_CUST.JNL", "LX_DATA.DAT",
                             "LX_DATA.K01", "LX_DATA.K02", "LX_DATA.JNL"})
        EXPECT_TRUE(fs::is_regular_file(moved / name)) << name;
    EXPECT_EQ(loans_in(moved), loans_in(dir.path()));
}

TEST(Backup, ACopyNamePlantedAsALinkInTheDestinationIsRefusedNotWrittenThrough) {
    test_support::ScratchDir dir("admin-backup"), place("admin-dest");
    make_club(dir.path(), sample_members(), {});
    const fs::path dest = place.path() / "copy", target = place.path() / "target";
    fs::create_directory(dest);
    // The target is not created: an open that followed the link would make it, and the check at
    // the end would find it.
    fs::create_symlink(target, dest / "LX_CUST.K01");

    admin::Members members(dir.path().string());
    admin::open(members.file, admin::Use::Read);
    // Caught by hand because both the code and the whole text of the error are compared.
    try {
        files::copy_set(members.file, dest.string(), dest.string(), {});
        ADD_FAILURE() << "copied through the link";
    } catch (const files::FatalError& e) {
        EXPECT_EQ(e.code, files::kAccessDenied);
        const std::string copy = (dest / "LX_CUST.K01").string();
        EXPECT_EQ(std::string(e.what()),
                  "ERROR IN BACKUP " + copy + ": 5 ACCESS DENIED (" + copy + " open: File exists)");
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::is_symlink(dest / "LX_CUST.K01"));
}

}  // namespace
}  // namespace admin_test
