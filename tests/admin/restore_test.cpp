// restore: a backup put back over a set that moved on since, all seven files
// as one; refused while a station has a set open or when the backup fails
// its check; stopped at every write and directory call, with and without a
// power failure, every set is as it was or every set is the backup's, and an
// opening or a second restore finishes; nothing of the replaced sets is left
// beside the restored ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "admin/club.hpp"
#include "admin/commands.hpp"
#include "runtime/files/fault_env.hpp"
#include "tests/admin/club_sets.hpp"
#include "tests/admin/run_admin.hpp"
#include "tests/support/file_station.hpp"
#include "tests/support/scratch_dir.hpp"

namespace admin_test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kSetFiles = {"LX_CUST.DAT", "LX_CUST.JNL", "LX_CUST.K01",
                                            "LX_DATA.DAT", "LX_DATA.JNL", "LX_DATA.K01",
                                            "LX_DATA.K02"};

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct Records {
    std::vector<CST::Record> members;
    std::vector<DAT::Record> loans;
    friend bool operator==(const Records&, const Records&) = default;
};

Records records_in(const fs::path& dir) {
    return {members_in(dir), loans_in(dir)};
}

// A club, its backup, and the club moved on since: members and loans added,
// one of each deleted, a stopped station's commit left in its journal, and a
// BUILD's temporary left beside its key file.
struct Club {
    test_support::ScratchDir dir{"admin-restore-club"}, backup{"admin-restore-backup"};
    Records backed_up, now;

    Club() {
        make_club(dir.path(), sample_members(), sample_loans());
        fs::remove(backup.path());
        const Outcome made = run_admin({"backup", dir.path().string(), backup.path().string()});
        EXPECT_EQ(made.code, 0) << made.err;
        {
            admin::Members members(dir.path().string());
            admin::open(members.file, admin::Use::Write);
            members.record = member("NEW", "Новенький", "", 112233);
            files::ADD(members.file);
            files::GET(members.file, 1);
            files::DELETE(members.file);
            admin::Loans loans(dir.path().string());
            admin::open(loans.file, admin::Use::Write);
            loans.record = loan("Палатка", "NEW", "OLGA", 1, 2);
            files::ADD(loans.file);
            files::GET(loans.file, 2);
            files::DELETE(loans.file);
        }
        stop_in_commit(dir.path());
        std::ofstream(dir.path() / "LX_CUST.K01.TMP") << "a BUILD's leftover";
        backed_up = records_in(backup.path());
        test_support::ScratchDir copy("admin-restore-copy");
        test_support::copy_files(dir.path(), copy.path());
        now = records_in(copy.path());  // the stopped commit rolled back
        EXPECT_NE(now, backed_up);
    }
};

TEST(Restore, PutsTheBackupBackOverASetThatMovedOnAndLeavesNothingOfIt) {
    Club club;
    const fs::path& dir = club.dir.path();
    const Outcome run = run_admin({"restore", club.backup.path().string(), dir.string()});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, (dir / "LX_CUST.DAT").string() + ": sound\n" +
                           (dir / "LX_DATA.DAT").string() + ": sound\n" + dir.string() +
                           ": restored from " + club.backup.path().string() + "\n");
    EXPECT_EQ(records_in(dir), club.backed_up);
    EXPECT_EQ(names_in(dir), kSetFiles);  // the journals emptied, the BUILD's temporary gone
    EXPECT_EQ(fs::file_size(dir / "LX_DATA.JNL"), 0u);
    // the backup itself is as it was
    EXPECT_EQ(records_in(club.backup.path()), club.backed_up);
    EXPECT_EQ(run_admin({"check", club.backup.path().string()}).code, 0);

    // a station works on the restored files as on any
    {
        admin::Loans loans(dir.string());
        admin::open(loans.file, admin::Use::Write);
        loans.record = loan("Пила", "OLGA", "ALEX", 1, 2);
        files::ADD(loans.file);
        EXPECT_EQ(files::ERROR_CODE(), 0);
    }
    EXPECT_EQ(loans_in(dir).size(), club.backed_up.loans.size() + 1);

    // into a directory that holds no set yet
    test_support::ScratchDir empty("admin-restore-empty");
    const Outcome fresh =
        run_admin({"restore", club.backup.path().string(), empty.path().string()});
    ASSERT_EQ(fresh.code, 0) << fresh.err;
    EXPECT_EQ(records_in(empty.path()), club.backed_up);
    EXPECT_EQ(names_in(empty.path()), kSetFiles);
}

TEST(Restore, IsRefusedWhileAStationHasASetOpenAndChangesNothing) {
    Club club;
    const fs::path& dir = club.dir.path();
    std::map<std::string, std::string> before;
    {
        test_support::InDir in(dir);
        test_support::LoanStation station;
        ASSERT_EQ(station.share(), 0);  // which rolls the stopped commit back
        before = test_support::file_contents(dir);
        const Outcome run = run_admin({"restore", club.backup.path().string(), dir.string()});
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find("93 FILE IN USE BY ANOTHER STATION"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("LX_DATA.DAT: a station has the file open"), std::string::npos)
            << run.err;
    }
    EXPECT_EQ(test_support::file_contents(dir), before);
}

TEST(Restore, IsRefusedWhenTheBackupFailsItsCheckOrIsTheDirectoryItself) {
    Club club;
    const fs::path& dir = club.dir.path();
    const auto before = test_support::file_contents(dir);
    const std::string backup = club.backup.path().string();

    const Outcome itself = run_admin({"restore", dir.string(), dir.string()});
    EXPECT_EQ(itself.code, 1);
    EXPECT_NE(itself.err.find("the backup is the data files' directory itself"), std::string::npos)
        << itself.err;
    const Outcome none = run_admin({"restore", backup + "/missing", dir.string()});
    EXPECT_EQ(none.code, 1);
    EXPECT_NE(none.err.find("missing: the backup: No such file or directory"), std::string::npos)
        << none.err;

    {
        std::fstream f(club.backup.path() / "LX_DATA.K01",
                       std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(4096 + 200);
        f.put('\x55');
    }
    const Outcome damaged = run_admin({"restore", backup, dir.string()});
    EXPECT_EQ(damaged.code, 1);
    EXPECT_NE(damaged.out.find("LX_DATA.K01"), std::string::npos) << damaged.out;
    EXPECT_EQ(damaged.err, "loandex-admin: " + backup +
                               ": fails its check, so it is no backup; nothing was restored\n");
    EXPECT_EQ(test_support::file_contents(dir), before);
}

// A restore in this process through `env`; whether it ended without a failure.
bool restore_through(files::FaultEnv* env, const fs::path& backup, const fs::path& dir) {
    files::set_env(env);
    std::ostringstream out;
    bool done = true;
    try {
        admin::restore(backup.string(), dir.string(), out);
    } catch (const std::exception&) {
        done = false;
    }
    files::set_env(nullptr);
    return done;
}

enum class Stop { Kill, LoseUnsynced, GarbleUnsynced };
enum class Settle { ByOpening, ByRestore };

// Stopped at write n for every n of a clean run (n = all of them: not
// stopped), or at directory call n for every n, as a kill leaves the files or
// as a power failure then does: every set is the backup's once the group
// file was named (after a power failure: once its directory was synced),
// else every set is as it was; an opening or a second restore settles it.
TEST(Restore, StoppedAtEveryWriteLeavesEverySetAsItWasOrEveryOneTheBackups) {
    Club club;
    int writes = 0, calls = 0;
    {
        test_support::ScratchDir dir("admin-restore");
        test_support::copy_files(club.dir.path(), dir.path());
        files::FaultEnv env;
        ASSERT_TRUE(restore_through(&env, club.backup.path(), dir.path()));
        writes = env.writes();
        calls = env.directory_calls();
    }
    int backups = 0, befores = 0;
    for (const bool at_call : {false, true}) {
        for (int n = 0; n <= (at_call ? calls - 1 : writes); ++n) {
            for (Stop stop : {Stop::Kill, Stop::LoseUnsynced, Stop::GarbleUnsynced}) {
                for (Settle settle : {Settle::ByOpening, Settle::ByRestore}) {
                    SCOPED_TRACE(std::string("stopped at ") +
                                 (at_call ? "directory call " : "write ") + std::to_string(n) +
                                 " of " + std::to_string(at_call ? calls : writes) + ", stop " +
                                 std::to_string(static_cast<int>(stop)) + ", settled " +
                                 (settle == Settle::ByOpening ? "by opening" : "by restore"));
                    test_support::ScratchDir dir("admin-restore");
                    test_support::copy_files(club.dir.path(), dir.path());
                    files::FaultEnv env;
                    if (at_call)
                        env.stop_at_directory_call(n);
                    else
                        env.stop_after(n);
                    EXPECT_EQ(restore_through(&env, club.backup.path(), dir.path()),
                              !at_call && n == writes);
                    if (stop == Stop::LoseUnsynced) env.lose_unsynced();
                    if (stop == Stop::GarbleUnsynced) env.garble_unsynced();

                    bool restored = true;
                    if (settle == Settle::ByRestore) {
                        ASSERT_TRUE(restore_through(nullptr, club.backup.path(), dir.path()));
                        EXPECT_EQ(records_in(dir.path()), club.backed_up);
                    } else {
                        const Records found = records_in(dir.path());
                        EXPECT_TRUE(found == club.backed_up || found == club.now)
                            << "a mix of the two";
                        restored = found == club.backed_up;
                        (restored ? backups : befores) += 1;
                        const test_support::InDir in(dir.path());
                        EXPECT_EQ(test_support::integrity_problems(), std::vector<std::string>{});
                    }
                    // the set's files, and before the restore also the BUILD's leftover
                    for (const std::string& name : names_in(dir.path()))
                        EXPECT_TRUE(std::find(kSetFiles.begin(), kSetFiles.end(), name) !=
                                        kSetFiles.end() ||
                                    (!restored && name == "LX_CUST.K01.TMP"))
                            << name << " left beside the set";
                }
            }
        }
    }
    // both outcomes were met: the stops fell on either side of the commit
    EXPECT_GT(backups, 0);
    EXPECT_GT(befores, 0);
}

}  // namespace
}  // namespace admin_test
