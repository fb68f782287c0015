// rekey: both sets move to the new secret with every record and key entry;
// refused while a station has a set open or when the new secret is not one;
// stopped at every write, with and without a power failure, and killed at
// random instants, each set is left readable with exactly one secret and an
// opening or a second rekey settles the move.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <sstream>

#include "admin/club.hpp"
#include "admin/commands.hpp"
#include "data/owner.hpp"
#include "runtime/files/fault_env.hpp"
#include "runtime/files/integrity.hpp"
#include "runtime/files/keeper.hpp"
#include "runtime/files/locks.hpp"
#include "runtime/files/page_format.hpp"
#include "tests/admin/club_sets.hpp"
#include "tests/admin/run_admin.hpp"
#include "tests/support/file_station.hpp"
#include "tests/support/locales.hpp"
#include "tests/support/scratch_dir.hpp"

namespace admin_test {
namespace {

namespace fs = std::filesystem;

const std::string kOld = data::owner_identifier();  // the tests': the built-in identifier
const std::string kNew = "a new passphrase";
const std::vector<std::pair<std::string, std::string>> kToNew = {{"LOANDEX_NEW_OWNER", kNew}};

files::FileDecl decl_with(const fs::path& dir, const files::File& declared,
                          const std::string& secret) {
    files::FileDecl decl = admin::declared_in(dir.string(), declared);
    decl.owner = secret;
    return decl;
}

// The set's records along its first key under `secret`; none and the fatal
// code (91: another owner) when it does not open.
template <class Record>
std::vector<Record> records_with(const fs::path& dir, const files::File& declared,
                                 const std::string& secret, int* fatal) {
    Record record{};
    files::File file(decl_with(dir, declared, secret), &record);
    *fatal = 0;
    std::vector<Record> records;
    try {
        files::SHARE(file);
        EXPECT_EQ(files::ERROR_CODE(), 0);
        files::SET(files::Key(file, 0));
        for (files::NEXT(file); files::ERROR_CODE() == 0; files::NEXT(file))
            records.push_back(record);
    } catch (const files::FatalError& e) {
        *fatal = e.code;
    }
    return records;
}

// Opens the set with each secret, the old one first: exactly one must open
// it, the other be refused as another owner's, and under the one that opens
// it the set holds `records` and passes the integrity check. Which it is.
template <class Record>
std::string settled(const fs::path& dir, const files::File& declared,
                    const std::vector<Record>& records) {
    int old_fatal = 0, new_fatal = 0;
    const std::vector<Record> with_old = records_with<Record>(dir, declared, kOld, &old_fatal);
    const std::vector<Record> with_new = records_with<Record>(dir, declared, kNew, &new_fatal);
    const bool old_opens = old_fatal == 0, new_opens = new_fatal == 0;
    EXPECT_NE(old_opens, new_opens) << declared.decl().label;
    EXPECT_EQ(old_opens ? new_fatal : old_fatal, files::kWrongOwner) << declared.decl().label;
    EXPECT_EQ(old_opens ? with_old : with_new, records) << declared.decl().label;
    const std::string secret = old_opens ? kOld : kNew;
    EXPECT_EQ(files::check_integrity(decl_with(dir, declared, secret)), std::vector<std::string>{});
    return old_opens ? "old" : "new";
}

// The files a move leaves beside the sets while it is not settled.
std::vector<std::string> move_files(const fs::path& dir) {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".RKY") left.push_back(entry.path().filename().string());
    return left;
}

files::Prefix prefix_of(const fs::path& file) {
    const std::string bytes = file_text(file.string());
    files::Prefix prefix;
    EXPECT_TRUE(bytes.size() >= files::kPrefixSize &&
                prefix.decode(reinterpret_cast<const unsigned char*>(bytes.data())))
        << file;
    return prefix;
}

// A club whose loans file holds a stopped station's commit, and its records
// as any station finds them once that commit is rolled back.
struct Club {
    test_support::ScratchDir dir{"admin-rekey-club"};
    std::vector<CST::Record> members;
    std::vector<DAT::Record> loans;

    explicit Club(int extra_loans = 0) {
        std::vector<DAT::Record> loans_made = sample_loans();
        for (int i = 0; i < extra_loans; ++i)
            loans_made.push_back(loan("thing " + std::to_string(i), "OLGA", "ALEX", 1, i));
        files::set_sync_commits(false);
        make_club(dir.path(), sample_members(), loans_made);
        files::set_sync_commits(true);
        stop_in_commit(dir.path());
        test_support::ScratchDir copy("admin-rekey-copy");
        test_support::copy_files(dir.path(), copy.path());
        members = members_in(copy.path());
        loans = loans_in(copy.path());
    }
};

TEST(Rekey, MovesBothSetsToTheNewSecretWithEveryRecordAndKeyEntry) {
    Club club;
    const fs::path& dir = club.dir.path();
    const files::Prefix before = prefix_of(dir / "LX_DATA.DAT");

    const Outcome run = run_admin({"rekey", dir.string()}, kToNew);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, (dir / "LX_CUST.DAT").string() + ": rekeyed\n" +
                           (dir / "LX_DATA.DAT").string() + ": rekeyed\n");
    EXPECT_EQ(settled(dir, LX_CUST, club.members), "new");
    EXPECT_EQ(settled(dir, LX_DATA, club.loans), "new");
    EXPECT_EQ(move_files(dir), std::vector<std::string>{});

    // one fresh salt for the sets of the directory (a start derives one key),
    // at the cost sets are made with; the journal of the stopped commit gone
    const files::Prefix after = prefix_of(dir / "LX_DATA.DAT");
    EXPECT_NE(after.salt, before.salt);
    EXPECT_EQ(after.salt, prefix_of(dir / "LX_CUST.DAT").salt);
    EXPECT_EQ(after.salt, prefix_of(dir / "LX_DATA.K02").salt);
    EXPECT_EQ(after.cost, files::KeyCost::interactive());
    EXPECT_EQ(after.set_id, before.set_id);
    EXPECT_EQ(fs::file_size(dir / "LX_DATA.JNL"), 0u);

    // the keeper's check sees the same, and a rekey back needs the new secret
    EXPECT_EQ(run_admin({"check", dir.string()}, {{"LOANDEX_OWNER", kNew}}).code, 0);
    const Outcome back =
        run_admin({"rekey", dir.string()}, {{"LOANDEX_OWNER", kNew}, {"LOANDEX_NEW_OWNER", kOld}});
    ASSERT_EQ(back.code, 0) << back.err;
    EXPECT_EQ(run_admin({"check", dir.string()}).code, 0);
    EXPECT_EQ(members_in(dir), club.members);
}

TEST(Rekey, IsRefusedWhileAStationHasASetOpenAndChangesNothing) {
    test_support::ScratchDir dir("admin-rekey", test_support::ScratchDir::Enter::kYes);
    make_club(dir.path(), sample_members(), sample_loans());
    const files::Prefix before = prefix_of(dir.path() / "LX_CUST.DAT");
    {
        test_support::LoanStation station;
        ASSERT_EQ(station.share(), 0);
        const Outcome run = run_admin({"rekey", dir.path().string()}, kToNew);
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find("LX_DATA.DAT: a station has the file open"), std::string::npos)
            << run.err;
        EXPECT_EQ(run.out, "");
    }
    // the other set was taken first, and is left as it was
    EXPECT_EQ(prefix_of(dir.path() / "LX_CUST.DAT").salt, before.salt);
    EXPECT_EQ(move_files(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(settled(dir.path(), LX_CUST, members_in(dir.path())), "old");
    EXPECT_EQ(run_admin({"rekey", dir.path().string()}, kToNew).code, 0);
}

TEST(Rekey, IsRefusedWithoutAValidNewSecret) {
    test_support::ScratchDir dir("admin-rekey");
    make_club(dir.path(), sample_members(), sample_loans());
    const files::Prefix before = prefix_of(dir.path() / "LX_DATA.DAT");
    struct Case {
        std::optional<std::string> value;
        const char* said;
    };
    const Case cases[] = {
        {std::nullopt, "LOANDEX_NEW_OWNER is not set"},
        {"", "LOANDEX_NEW_OWNER is set but empty"},
        {"abc", "LOANDEX_NEW_OWNER has 3 characters"},
        {"eleven char", "LOANDEX_NEW_OWNER has 11 characters"},
        {"tab\there plus", "LOANDEX_NEW_OWNER holds a byte that is not a printable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        std::vector<std::pair<std::string, std::string>> settings;
        if (c.value) settings.emplace_back("LOANDEX_NEW_OWNER", *c.value);
        const Outcome run = run_admin({"rekey", dir.path().string()}, settings);
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("unset"), std::string::npos) << run.err;
    }
    EXPECT_EQ(prefix_of(dir.path() / "LX_DATA.DAT").salt, before.salt);
}

// The files are rewritten in place: a station that opened them just before
// the move and waits for the sharing lock meanwhile works on the moved set
// afterwards, not on a copy of the old one that no other station sees.
TEST(Rekey, AStationWaitingToOpenMeanwhileWorksOnTheMovedSet) {
    test_support::ScratchDir dir("admin-rekey");
    make_club(dir.path(), sample_members(), sample_loans());
    // the set held as a creation holds it, so that the opening below waits
    std::unique_ptr<files::OsFile> holder =
        files::posix_env().open((dir.path() / "LX_DATA.DAT").string(), files::OpenMode::ReadWrite);
    ASSERT_TRUE(holder->lock(files::kOpenByte, 1, files::LockKind::Exclusive, false));
    files::FaultEnv env;
    bool moved = false;
    env.on_sleep([&] {
        if (moved) return;
        moved = true;
        holder.reset();
        std::ostringstream out;
        admin::rekey(dir.path().string(), kNew, out);
    });
    files::set_env(&env);
    DAT::Record record{};
    {
        files::File station(decl_with(dir.path(), LX_DATA, kNew), &record);
        files::SHARE(station);
        EXPECT_EQ(files::ERROR_CODE(), 0);
        EXPECT_TRUE(moved);
        record = loan("Палатка", "OLGA", "ALEX", 1, 2);
        files::ADD(station);
        EXPECT_EQ(files::ERROR_CODE(), 0);
    }
    files::set_env(nullptr);
    int fatal = 0;
    const std::vector<DAT::Record> found =
        records_with<DAT::Record>(dir.path(), LX_DATA, kNew, &fatal);
    EXPECT_EQ(found.size(), sample_loans().size() + 1);
    EXPECT_NE(std::find(found.begin(), found.end(), record), found.end());
}

// A rekey in this process through `env`; whether it ended without a failure.
bool rekey_through(files::FaultEnv* env, const fs::path& dir) {
    files::set_env(env);
    std::ostringstream out;
    bool done = true;
    try {
        admin::rekey(dir.string(), kNew, out);
    } catch (const files::FatalError&) {
        done = false;
    }
    files::set_env(nullptr);
    return done;
}

enum class Stop { Kill, LoseUnsynced, GarbleUnsynced };
enum class Settle { ByOpening, ByRekey };

// Stopped at write n for every n of a clean run (n = all of them: not
// stopped), or at directory call n for every n, as a kill leaves the files
// or as a power failure then does (what no sync kept lost, names included).
// Each set is under the new secret once its marker's write went through
// (after a power failure: once its marker's directory was synced), under the
// old before; an opening with either secret, or a second rekey, settles the
// move.
TEST(Rekey, StoppedAtEveryWriteLeavesEachSetWithExactlyOneSecretAndIsSettled) {
    Club club;
    int writes = 0, calls = 0;
    // of each set's marker: the index of its write, and the directory calls
    // before it (its making the last of them; its directory's sync the next)
    std::map<std::string, int> marker_write, marker_calls;
    {
        test_support::ScratchDir dir("admin-rekey");
        test_support::copy_files(club.dir.path(), dir.path());
        files::FaultEnv env;
        env.on_write([&](const std::string& path, std::uint64_t, std::size_t) {
            const std::string name = fs::path(path).filename().string();
            if (name == "LX_CUST.RKY" || name == "LX_DATA.RKY") {
                marker_write[name] = env.writes() - 1;  // counted before it is made
                marker_calls[name] = env.directory_calls();
            }
        });
        ASSERT_TRUE(rekey_through(&env, dir.path()));
        writes = env.writes();
        calls = env.directory_calls();
    }
    ASSERT_EQ(marker_write.size(), 2u);
    ASSERT_LT(marker_write["LX_CUST.RKY"], marker_write["LX_DATA.RKY"]);

    for (const bool at_call : {false, true}) {
        for (int n = 0; n <= (at_call ? calls - 1 : writes); ++n) {
            for (Stop stop : {Stop::Kill, Stop::LoseUnsynced, Stop::GarbleUnsynced}) {
                for (Settle settle : {Settle::ByOpening, Settle::ByRekey}) {
                    SCOPED_TRACE(std::string("stopped at ") +
                                 (at_call ? "directory call " : "write ") + std::to_string(n) +
                                 " of " + std::to_string(at_call ? calls : writes) + ", stop " +
                                 std::to_string(static_cast<int>(stop)) + ", settled " +
                                 (settle == Settle::ByOpening ? "by opening" : "by rekey"));
                    test_support::ScratchDir dir("admin-rekey");
                    test_support::copy_files(club.dir.path(), dir.path());
                    files::FaultEnv env;
                    if (at_call)
                        env.stop_at_directory_call(n);
                    else
                        env.stop_after(n);
                    EXPECT_EQ(rekey_through(&env, dir.path()), !at_call && n == writes);
                    if (stop == Stop::LoseUnsynced) env.lose_unsynced();
                    if (stop == Stop::GarbleUnsynced) env.garble_unsynced();

                    if (settle == Settle::ByRekey) {
                        ASSERT_TRUE(rekey_through(nullptr, dir.path()));
                        EXPECT_EQ(settled(dir.path(), LX_CUST, club.members), "new");
                        EXPECT_EQ(settled(dir.path(), LX_DATA, club.loans), "new");
                    } else {
                        auto moved = [&](const char* marker) {
                            const bool kept = !at_call             ? n > marker_write[marker]
                                              : stop == Stop::Kill ? n >= marker_calls[marker]
                                                                   : n > marker_calls[marker];
                            return kept ? "new" : "old";
                        };
                        EXPECT_EQ(settled(dir.path(), LX_CUST, club.members), moved("LX_CUST.RKY"));
                        EXPECT_EQ(settled(dir.path(), LX_DATA, club.loans), moved("LX_DATA.RKY"));
                    }
                    EXPECT_EQ(move_files(dir.path()), std::vector<std::string>{});
                }
            }
        }
    }
}

// A forked rekey killed at random instants of its run (a few thousand loans,
// so that the run lasts a while): each set opens with one secret, holds every
// record, and a second rekey moves what is left.
TEST(Rekey, KilledAtRandomInstantsLeavesEachSetWithExactlyOneSecret) {
    Club club(4000);
    auto forked_rekey = [](const fs::path& dir) {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            std::ostringstream out;
            try {
                admin::rekey(dir.string(), kNew, out);
            } catch (...) {
                _exit(1);
            }
            _exit(0);
        }
        return pid;
    };
    using Clock = std::chrono::steady_clock;
    std::int64_t run_us = 0;
    {
        test_support::ScratchDir dir("admin-rekey");
        test_support::copy_files(club.dir.path(), dir.path());
        const auto begin = Clock::now();
        int status = 0;
        waitpid(forked_rekey(dir.path()), &status, 0);
        run_us =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin).count();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::map<std::string, int> outcomes;
    for (int round = 0; round < 8; ++round) {
        const std::int64_t after_us =
            std::uniform_int_distribution<std::int64_t>(0, run_us)(random);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", killed after " + std::to_string(after_us) +
                     " us of " + std::to_string(run_us));
        test_support::ScratchDir dir("admin-rekey");
        test_support::copy_files(club.dir.path(), dir.path());
        const pid_t pid = forked_rekey(dir.path());
        usleep(static_cast<useconds_t>(after_us));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        const std::string members = settled(dir.path(), LX_CUST, club.members);
        const std::string loans = settled(dir.path(), LX_DATA, club.loans);
        ++outcomes[members + "/" + loans];
        EXPECT_EQ(move_files(dir.path()), std::vector<std::string>{});
        ASSERT_TRUE(rekey_through(nullptr, dir.path()));
        EXPECT_EQ(settled(dir.path(), LX_DATA, club.loans), "new");
    }
    // the members are moved before the loans
    EXPECT_EQ(outcomes.count("old/new"), 0u);
}

// The settings of a run under the locale ru_RU.<charmap> made in locpath.
std::vector<std::pair<std::string, std::string>> under(
    const std::string& locpath, const std::string& charmap,
    std::vector<std::pair<std::string, std::string>> settings) {
    settings.emplace_back("LOCPATH", locpath);
    settings.emplace_back("LC_ALL", "ru_RU." + charmap);
    return settings;
}

constexpr const char* kNoLocaledef =
    "localedef is not installed: no locale of CP866, KOI8-R or CP1251 can be made";

// An earlier release keyed the sets by the secret's bytes as typed: under
// CP866 a Cyrillic secret gave a key no other codeset's station could
// derive. Every command still opens such a set with those bytes, and a
// rekey to the same secret moves it to the secret's text, which a station
// of any codeset types.
TEST(Rekey, ToTheSameSecretMovesASetKeyedByTheBytesTypedToTheTextEveryCodesetTypes) {
    const std::optional<std::string> locpath =
        test_support::russian_locales({"IBM866", "KOI8-R", "CP1251"});
    if (!locpath) GTEST_SKIP() << kNoLocaledef;
    test_support::ScratchDir dir("admin-rekey");
    make_club(dir.path(), sample_members(), sample_loans());
    const std::vector<CST::Record> members = members_in(dir.path());
    const std::vector<DAT::Record> loans = loans_in(dir.path());
    const std::string& typed = test_support::passphrase_in("IBM866");
    files::rekey_sets({decl_with(dir.path(), LX_CUST, kOld), decl_with(dir.path(), LX_DATA, kOld)},
                      typed, nullptr);

    const auto as_typed = under(*locpath, "IBM866", {{"LOANDEX_OWNER", typed}});
    const Outcome check = run_admin({"check", dir.path().string()}, as_typed);
    EXPECT_EQ(check.code, 0) << check.err;
    const auto koi8 =
        under(*locpath, "KOI8-R", {{"LOANDEX_OWNER", test_support::passphrase_in("KOI8-R")}});
    EXPECT_NE(run_admin({"check", dir.path().string()}, koi8).err.find("WRONG OWNER"),
              std::string::npos);

    auto to_same = as_typed;
    to_same.emplace_back("LOANDEX_NEW_OWNER", typed);
    const Outcome run = run_admin({"rekey", dir.path().string()}, to_same);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, (dir.path() / "LX_CUST.DAT").string() + ": rekeyed\n" +
                           (dir.path() / "LX_DATA.DAT").string() + ": rekeyed\n");
    int fatal = 0;
    EXPECT_EQ(records_with<CST::Record>(dir.path(), LX_CUST, test_support::kPassphrase, &fatal),
              members);
    EXPECT_EQ(fatal, 0);
    EXPECT_EQ(records_with<DAT::Record>(dir.path(), LX_DATA, test_support::kPassphrase, &fatal),
              loans);
    EXPECT_EQ(fatal, 0);
    const Outcome after = run_admin({"check", dir.path().string()}, koi8);
    EXPECT_EQ(after.code, 0) << after.err;
}

// LOANDEX_NEW_OWNER is read in the locale's codeset as LOANDEX_OWNER is: a
// secret moved to under KOI8-R is the one typed under CP1251, and bytes
// that are no character of the codeset are refused, naming it.
TEST(Rekey, TheNewSecretIsReadInTheLocalesCodeset) {
    const std::optional<std::string> locpath = test_support::russian_locales({"KOI8-R", "CP1251"});
    if (!locpath) GTEST_SKIP() << kNoLocaledef;
    test_support::ScratchDir dir("admin-rekey");
    make_club(dir.path(), sample_members(), sample_loans());
    const std::vector<CST::Record> members = members_in(dir.path());
    const files::Prefix before = prefix_of(dir.path() / "LX_DATA.DAT");

    const Outcome refused =
        run_admin({"rekey", dir.path().string()},
                  under(*locpath, "CP1251",
                        {{"LOANDEX_NEW_OWNER", "\xEA\xEB\x98\xF7 \xEA\xEB\xFE\xF7 abcd"}}));
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("LOANDEX_NEW_OWNER holds bytes that are no character of CP1251"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("codeset (CP1251)"), std::string::npos) << refused.err;
    EXPECT_EQ(prefix_of(dir.path() / "LX_DATA.DAT").salt, before.salt);

    const Outcome run = run_admin(
        {"rekey", dir.path().string()},
        under(*locpath, "KOI8-R", {{"LOANDEX_NEW_OWNER", test_support::passphrase_in("KOI8-R")}}));
    ASSERT_EQ(run.code, 0) << run.err;
    const Outcome check = run_admin(
        {"check", dir.path().string()},
        under(*locpath, "CP1251", {{"LOANDEX_OWNER", test_support::passphrase_in("CP1251")}}));
    EXPECT_EQ(check.code, 0) << check.err;
    int fatal = 0;
    EXPECT_EQ(records_with<CST::Record>(dir.path(), LX_CUST, test_support::kPassphrase, &fatal),
              members);
    EXPECT_EQ(fatal, 0);
}

}  // namespace
}  // namespace admin_test
