// check and backup beside stations that write as fast as they can, and
// after one that stopped in a commit.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "admin/text.hpp"
#include "tests/admin/club_sets.hpp"
#include "tests/admin/run_admin.hpp"
#include "tests/admin/writers.hpp"
#include "tests/support/scratch_dir.hpp"

namespace admin_test {
namespace {

constexpr int kWriters = 2;

// Of each writer, the numbers its records carry ("W<w><sep><i>").
std::map<int, std::multiset<int>> numbers(const std::vector<std::string>& tags, char sep) {
    std::map<int, std::multiset<int>> by_writer;
    for (const std::string& tag : tags) {
        if (tag.size() < 3 || tag[0] != 'W' || tag[2] != sep) continue;
        by_writer[tag[1] - '0'].insert(std::stoi(tag.substr(3)));
    }
    return by_writer;
}

std::multiset<int> first(int n) {
    std::multiset<int> run;
    for (int i = 0; i < n; ++i) run.insert(i);
    return run;
}

// Of each writer's additions to each set, the copy holds exactly a first
// run: all acknowledged before the backup began, maybe some after, none
// half made (the copy passes check) and none skipped.
TEST(Backup, BesideTwoWritersTheCopyIsSoundAndHoldsWholeRunsOfTheirAdditions) {
    test_support::ScratchDir dir("admin-backup"), place("admin-dest");
    const std::string dest = (place.path() / "copy").string();
    make_club(dir.path(), sample_members(), sample_loans());

    Writers writers(dir.path(), kWriters);
    int before[kWriters][2], after[kWriters][2];
    for (int w = 0; w < kWriters; ++w)
        for (int s = 0; s < 2; ++s) before[w][s] = writers.acked(w, s);
    const Outcome backup = run_admin({"backup", dir.path().string(), dest});
    for (int w = 0; w < kWriters; ++w)
        for (int s = 0; s < 2; ++s) after[w][s] = writers.acked(w, s);
    EXPECT_TRUE(writers.stop());

    ASSERT_EQ(backup.code, 0) << backup.out << backup.err;
    EXPECT_NE(backup.out.find(dest + ": backup done"), std::string::npos) << backup.out;
    const Outcome check = run_admin({"check", dest});
    EXPECT_EQ(check.code, 0) << check.out;

    std::vector<std::string> member_tags, loan_tags;
    for (const CST::Record& m : members_in(dest)) member_tags.push_back(admin::utf8_of(m.USRNAM));
    for (const DAT::Record& l : loans_in(dest)) loan_tags.push_back(admin::utf8_of(l.SUBJ));
    const std::map<int, std::multiset<int>> copied[2] = {numbers(member_tags, '-'),
                                                         numbers(loan_tags, ' ')};
    for (int s = 0; s < 2; ++s) {
        for (int w = 0; w < kWriters; ++w) {
            SCOPED_TRACE("writer " + std::to_string(w) + (s == 0 ? ", members" : ", loans"));
            const std::multiset<int>& got = copied[s].at(w);
            const int n = static_cast<int>(got.size());
            EXPECT_GE(n, before[w][s]);
            // one more: the addition committed but not yet counted when `after` was read
            EXPECT_LE(n, after[w][s] + 1);
            EXPECT_EQ(got, first(n));
        }
    }
}

// Every check sees each set as of one moment, never a commit under way.
TEST(Check, BesideTwoWritersFindsTheSetsSoundEachTime) {
    test_support::ScratchDir dir("admin-check");
    make_club(dir.path(), sample_members(), sample_loans());
    Writers writers(dir.path(), kWriters);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE("check " + std::to_string(i));
        const Outcome check = run_admin({"check", dir.path().string()});
        ASSERT_EQ(check.code, 0) << check.out << check.err;
    }
    EXPECT_GT(writers.acked(0, 1), 200);
    EXPECT_TRUE(writers.stop());
}

// A stopped station's commit is rolled back, as a station would, before
// the copy: the copy needs none and holds the set as before that commit.
TEST(Backup, AfterAStationStoppedInACommitCopiesTheSetRolledBack) {
    test_support::ScratchDir dir("admin-backup"), place("admin-dest");
    const std::string dest = (place.path() / "copy").string();
    make_club(dir.path(), sample_members(), sample_loans());
    stop_in_commit(dir.path());
    ASSERT_EQ(run_admin({"check", dir.path().string()}).code, 1);

    const Outcome backup = run_admin({"backup", dir.path().string(), dest});
    ASSERT_EQ(backup.code, 0) << backup.out << backup.err;
    EXPECT_EQ(run_admin({"check", dest}).code, 0);
    EXPECT_EQ(run_admin({"check", dir.path().string()}).code, 0);
    EXPECT_EQ(loans_in(dest), loans_in(dir.path()));
    EXPECT_EQ(loans_in(dest).size(), sample_loans().size());
}

}  // namespace
}  // namespace admin_test
