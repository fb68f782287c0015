// backup while two other stations write as fast as they can: the copy
// passes check and holds, of each station's additions to each set, exactly
// a first run: all acknowledged before the backup began, maybe some after,
// none half made and none skipped.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <set>

#include "admin/club.hpp"
#include "admin/text.hpp"
#include "tests/admin/club_sets.hpp"
#include "tests/admin/run_admin.hpp"
#include "tests/support/scratch_dir.hpp"

namespace admin_test {
namespace {

constexpr int kWriters = 2;

// What the writers acknowledge, in memory shared with them: [writer][set]
// additions returned from ADD.
struct Shared {
    std::atomic<int> acked[kWriters][2];
    std::atomic<bool> stop;
};

// A writer's loop: member "W<w>-<i>", then loan "W<w> <i>", i = 0, 1, ...
[[noreturn]] void write_until_stopped(const std::string& dir, int w, Shared& shared) {
    files::set_sync_commits(false);
    admin::Members members(dir);
    admin::Loans loans(dir);
    admin::open(members.file, admin::Use::Write);
    admin::open(loans.file, admin::Use::Write);
    for (int i = 0; !shared.stop.load(); ++i) {
        const std::string n = std::to_string(i);
        members.record = member("W" + std::to_string(w) + "-" + n, "writer", "", i);
        files::ADD(members.file);
        if (files::ERROR_CODE() != 0) _exit(2);
        shared.acked[w][0].store(i + 1);
        loans.record = loan("W" + std::to_string(w) + " " + n, "W", "W", 1, i + 1);
        files::ADD(loans.file);
        if (files::ERROR_CODE() != 0) _exit(3);
        shared.acked[w][1].store(i + 1);
    }
    files::CLOSE(members.file);
    files::CLOSE(loans.file);
    _exit(0);
}

// Of each writer, the numbers its records in a set carry.
std::map<int, std::multiset<int>> numbers(const std::vector<std::string>& tags, char sep) {
    std::map<int, std::multiset<int>> by_writer;
    for (const std::string& tag : tags) {
        if (tag.size() < 3 || tag[0] != 'W' || tag[2] != sep) continue;
        by_writer[tag[1] - '0'].insert(std::stoi(tag.substr(3)));
    }
    return by_writer;
}

TEST(Backup, WhileTwoStationsWriteTheCopyIsSoundAndHoldsWholeRunsOfTheirAdditions) {
    test_support::ScratchDir dir("admin-backup");
    test_support::ScratchDir place("admin-dest");
    const std::string dest = (place.path() / "copy").string();
    make_club(dir.path(), sample_members(), sample_loans());

    auto* shared = static_cast<Shared*>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(shared, MAP_FAILED);
    new (shared) Shared{};
    pid_t writers[kWriters];
    for (int w = 0; w < kWriters; ++w) {
        writers[w] = fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) write_until_stopped(dir.path().string(), w, *shared);
    }
    // both writing before the backup starts
    for (int w = 0; w < kWriters; ++w)
        while (shared->acked[w][1].load() < 200) usleep(1000);
    int before[kWriters][2];
    for (int w = 0; w < kWriters; ++w)
        for (int s = 0; s < 2; ++s) before[w][s] = shared->acked[w][s].load();

    const Outcome backup = run_admin({"backup", dir.path().string(), dest});

    int after[kWriters][2];
    for (int w = 0; w < kWriters; ++w)
        for (int s = 0; s < 2; ++s) after[w][s] = shared->acked[w][s].load();
    shared->stop.store(true);
    for (pid_t pid : writers) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer ended " << status;
    }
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
            // at most the one addition in flight when `after` was read is unacknowledged
            EXPECT_GE(n, before[w][s]);
            EXPECT_LE(n, after[w][s] + 1);
            // 0 .. n-1, each once: nothing skipped, nothing twice
            EXPECT_EQ(got, [&] {
                std::multiset<int> run;
                for (int i = 0; i < n; ++i) run.insert(i);
                return run;
            }());
        }
    }
    munmap(shared, sizeof(Shared));
}

}  // namespace
}  // namespace admin_test
