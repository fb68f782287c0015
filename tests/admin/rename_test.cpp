// rename: a member and every loan that names her (owner or user, Latin
// letters in either case, as the keys compare names) renamed while stations
// work, a record another station holds waited for as a form waits; refused
// when the new name is another member's; stopped at every write and run
// again it finishes, and meanwhile check finds nothing but notes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

// ALEX lends and borrows 200 of 300 loans beside the sample's (more than one
// batch), a third of them naming him "alex", which the keys take as ALEX.
std::vector<DAT::Record> many_loans() {
    std::vector<DAT::Record> loans = sample_loans();
    for (int i = 0; i < 300; ++i)
        loans.push_back(i % 3 == 0   ? loan("вещь " + std::to_string(i), "alex", "OLGA", 1, i)
                        : i % 3 == 1 ? loan("thing " + std::to_string(i), "OLGA", "ALEX", 1, i)
                                     : loan("ни то ни сё", "Ж", "петя", 1, i));
    loans.push_back(loan("Зеркало", "ALEX", "alex", 1, 2));  // both sides
    return loans;
}

bool names_alex(const char (&field)[10]) {
    return std::memcmp(field, "ALEX      ", 10) == 0 || std::memcmp(field, "alex      ", 10) == 0;
}

// The records as a finished rename of ALEX to `to` leaves them, in the
// order the tests compare them in.
std::vector<DAT::Record> renamed(std::vector<DAT::Record> loans, const char* to) {
    for (DAT::Record& r : loans) {
        if (names_alex(r.OWNER)) data::put_text(r.OWNER, to);
        if (names_alex(r.USER)) data::put_text(r.USER, to);
    }
    return loans;
}

std::vector<DAT::Record> sorted(std::vector<DAT::Record> loans) {
    std::sort(loans.begin(), loans.end(), [](const DAT::Record& a, const DAT::Record& b) {
        return std::memcmp(&a, &b, sizeof a) < 0;
    });
    return loans;
}

std::vector<CST::Record> renamed(std::vector<CST::Record> members, const char* to) {
    for (CST::Record& m : members)
        if (names_alex(m.USRNAM)) data::put_text(m.USRNAM, to);
    std::sort(members.begin(), members.end(), [](const CST::Record& a, const CST::Record& b) {
        return std::memcmp(&a, &b, sizeof a) < 0;
    });
    return members;
}

std::vector<CST::Record> sorted(std::vector<CST::Record> members) {
    return renamed(std::move(members), "ALEX");
}

TEST(Rename, RenamesTheMemberAndEveryLoanThatNamesHer) {
    test_support::ScratchDir dir("admin-rename");
    const std::vector<DAT::Record> loans = many_loans();
    make_club(dir.path(), sample_members(), loans);
    const Outcome run = run_admin({"rename", dir.path().string(), "alex", "sasha"});
    ASSERT_EQ(run.code, 0) << run.err;
    // 100 + 1 + 2 of the sample's as owner, 100 + 1 + 2 as user
    EXPECT_EQ(run.out, (dir.path() / "LX_CUST.DAT").string() + ": ALEX renamed SASHA\n" +
                           (dir.path() / "LX_DATA.DAT").string() +
                           ": 103 loans as owner and 103 as user renamed SASHA\n");
    EXPECT_EQ(sorted(loans_in(dir.path())), sorted(renamed(loans, "SASHA")));
    EXPECT_EQ(sorted(members_in(dir.path())), renamed(sample_members(), "SASHA"));
    const Outcome check = run_admin({"check", "--strict", dir.path().string()});
    EXPECT_EQ(check.code, 0) << check.out;

    // the same command again: nothing left to rename
    const Outcome again = run_admin({"rename", dir.path().string(), "alex", "sasha"});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_NE(again.out.find("0 loans as owner and 0 as user"), std::string::npos) << again.out;
    // a change of case alone, and a Cyrillic name
    EXPECT_EQ(run_admin({"rename", dir.path().string(), "SASHA", "Саша"}).code, 0);
    EXPECT_EQ(sorted(loans_in(dir.path())), sorted(renamed(loans, "\x91\xA0\xE8\xA0")));
}

TEST(Rename, IsRefusedWhenTheNewNameIsTakenOrANameIsNoUserName) {
    test_support::ScratchDir dir("admin-rename");
    make_club(dir.path(), sample_members(), sample_loans());
    const auto before = test_support::file_contents(dir.path());
    const std::string d = dir.path().string();
    const struct {
        std::vector<std::string> args;
        int code;
        const char* said;
    } cases[] = {
        {{"rename", d, "ALEX", "olga"}, 1, "OLGA: the name of another member already"},
        {{"rename", d, "NOBODY", "SOMEONE"}, 1, "no member NOBODY (nor SOMEONE)"},
        {{"rename", d, "ALEX", "   "}, 64, "NEW: \"   \": must not be blank"},
        {{"rename", d, "ALEX", "elevenchars"}, 64, "longer than 10 characters"},
        {{"rename", d, "ALEX"}, 64, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Outcome run = run_admin(c.args);
        EXPECT_EQ(run.code, c.code);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    EXPECT_EQ(test_support::file_contents(dir.path()), before);
}

// The member's loan another station holds (a loan form open on it) is
// waited for, as a form waits, and renamed as the station left it.
TEST(Rename, WaitsForALoanAnotherStationHoldsAndRenamesItAsThatStationWroteIt) {
    test_support::ScratchDir dir("admin-rename", test_support::ScratchDir::Enter::kYes);
    make_club(dir.path(), sample_members(), sample_loans());
    test_support::LoanStation station;
    ASSERT_EQ(station.share(), 0);
    ASSERT_EQ(station.hold(1), 0);  // Велосипед, ALEX's
    AdminRun rename({"rename", dir.path().string(), "ALEX", "SASHA"});
    ASSERT_TRUE(rename.err_shows("waiting for another station on LX_DATA..."));
    DAT::Record changed = sample_loans().front();
    changed.ENDTIME.set(changed.ENDTIME.get() + 7);  // the form's change, which ends its hold
    ASSERT_EQ(station.put(1, changed), 0);
    const Outcome run = rename.finish();
    ASSERT_EQ(run.code, 0) << run.err;
    DAT::Record now{};
    ASSERT_EQ(station.get(1, now), 0);
    EXPECT_EQ(now.ENDTIME.get(), changed.ENDTIME.get());
    EXPECT_EQ(std::string(now.OWNER, 10), "SASHA     ");
    EXPECT_EQ(sorted(loans_in(dir.path())), sorted(renamed(
                                                [&] {
                                                    std::vector<DAT::Record> all = sample_loans();
                                                    all.front() = changed;
                                                    return all;
                                                }(),
                                                "SASHA")));
}

bool rename_through(files::FaultEnv* env, const fs::path& dir) {
    files::set_env(env);
    std::ostringstream out;
    bool done = true;
    try {
        admin::rename_member(dir.string(), "ALEX", "SASHA", out);
    } catch (const std::exception&) {
        done = false;
    }
    files::set_env(nullptr);
    return done;
}

// Stopped at write n for every n of a clean run (and after a power failure
// there): the stations find sound sets whose only notes are loans naming a
// name no member has, and the same command run again finishes the rename.
TEST(Rename, StoppedAtEveryWriteIsFinishedByRunningItAgain) {
    test_support::ScratchDir club("admin-rename-club");
    const std::vector<DAT::Record> loans = many_loans();
    make_club(club.path(), sample_members(), loans);
    int writes = 0;
    {
        test_support::ScratchDir dir("admin-rename");
        test_support::copy_files(club.path(), dir.path());
        files::FaultEnv env;
        ASSERT_TRUE(rename_through(&env, dir.path()));
        writes = env.writes();
    }
    ASSERT_GT(writes, 4) << "the member, the loans in batches, and their commits";
    for (int n = 0; n <= writes; ++n) {
        for (const bool power_fails : {false, true}) {
            SCOPED_TRACE("stopped at write " + std::to_string(n) + " of " + std::to_string(writes) +
                         (power_fails ? ", the power failing" : ""));
            test_support::ScratchDir dir("admin-rename");
            test_support::copy_files(club.path(), dir.path());
            files::FaultEnv env;
            env.stop_after(n);
            EXPECT_EQ(rename_through(&env, dir.path()), n == writes);
            if (power_fails) env.lose_unsynced();

            // as the next station finds it (a stopped commit rolled back)
            EXPECT_EQ(members_in(dir.path()).size(), sample_members().size());
            EXPECT_EQ(loans_in(dir.path()).size(), loans.size());
            std::ostringstream found;
            EXPECT_EQ(admin::check(dir.path().string(), found, admin::Notes::Shown), admin::kDone);
            std::istringstream lines(found.str());
            for (std::string line; std::getline(lines, line);)
                EXPECT_TRUE(line.ends_with(": sound") || line.starts_with("note: ")) << line;

            ASSERT_TRUE(rename_through(nullptr, dir.path()));
            EXPECT_EQ(sorted(loans_in(dir.path())), sorted(renamed(loans, "SASHA")));
            EXPECT_EQ(sorted(members_in(dir.path())), renamed(sample_members(), "SASHA"));
        }
    }
}

}  // namespace
}  // namespace admin_test
