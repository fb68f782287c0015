// Every command beside a station stopped while it holds a set's lock: it
// says that it waits, once a second has gone, and with --wait it gives up
// naming the set; without, it waits for as long as it takes.

#include "admin/waits.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "admin/club.hpp"
#include "runtime/files/fault_env.hpp"
#include "tests/admin/club_sets.hpp"
#include "tests/admin/run_admin.hpp"
#include "tests/admin/writers.hpp"
#include "tests/support/scratch_dir.hpp"

namespace admin_test {
namespace {

namespace fs = std::filesystem;

std::string notice(const std::string& set) {
    return "waiting for another station on " + set + "...\n";
}

TEST(Waits, WithWaitEveryCommandSaysSoThenGivesUpNamingTheSet) {
    // adding: stopped in a commit of each set; checking, moving: stopped in
    // a check of the members (so that only writers wait for it), one for the
    // import, one for the rekey, which a station that has the set open (the
    // import) would refuse at once
    test_support::ScratchDir adding("admin-adding"), checking("admin-checking"),
        moving("admin-moving");
    for (const fs::path& dir : {adding.path(), checking.path(), moving.path()}) {
        make_club(dir, sample_members(), sample_loans());
        std::ofstream(dir / "in.csv") << "user_name,full_name,address,phone\nnew,New,,\n";
    }
    const std::string a = adding.path().string(), c = checking.path().string(),
                      m = moving.path().string();
    StoppedStation members(adding.path(), Set::Members, StoppedStation::Doing::Adding);
    StoppedStation loans(adding.path(), Set::Loans, StoppedStation::Doing::Adding);
    StoppedStation check(checking.path(), Set::Members, StoppedStation::Doing::Checking);
    StoppedStation check_moving(moving.path(), Set::Members, StoppedStation::Doing::Checking);

    struct Case {
        std::vector<std::string> args;
        const char* set;
        std::string before;  // what the command says before it waits
    };
    const Case cases[] = {
        {{"--wait", "1", "check", a}, "LX_CUST", ""},
        {{"backup", a, a + "/copy", "--wait", "1"}, "LX_CUST", ""},
        {{"--wait", "1", "export", a, "members"}, "LX_CUST", ""},
        {{"export", a, "loans", "--wait", "1"}, "LX_DATA", ""},
        {{"--wait", "1", "overdue", a}, "LX_CUST", ""},  // the members are read first
        {{"--wait", "1", "import", a, "members", a + "/in.csv"}, "LX_CUST", ""},
        // its ADD waits: how far it got, then where it stopped
        {{"--wait", "1", "import", c, "members", c + "/in.csv"},
         "LX_CUST",
         c + "/in.csv:2: the import stopped at this line\n"},
        {{"--wait", "1", "rekey", m}, "LX_CUST", ""},
    };
    // all at once: each waits its second beside the others
    std::vector<std::unique_ptr<AdminRun>> runs;
    for (const Case& k : cases)
        runs.push_back(std::make_unique<AdminRun>(
            k.args,
            Settings{{"LOANDEX_TODAY", "2024-03-15"}, {"LOANDEX_NEW_OWNER", "a new passphrase"}}));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Case& k = cases[i];
        std::string shown;
        for (const std::string& arg : k.args) shown += arg + " ";
        SCOPED_TRACE(shown);
        const Outcome run = runs[i]->finish();
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.err, notice(k.set) + k.before + "loandex-admin: " + k.set +
                               ": another station kept the set locked for 1 s; gave up\n");
        if (!k.before.empty()) {
            EXPECT_EQ(run.out, "added 0, refused 0\n");
        }
    }
    EXPECT_FALSE(fs::exists(a + "/copy"));
    EXPECT_TRUE(members.resume());
    EXPECT_TRUE(loans.resume());
    EXPECT_TRUE(check.resume());
    EXPECT_TRUE(check_moving.resume());
    // the commands that gave up changed nothing
    EXPECT_EQ(members_in(c).size(), sample_members().size());
    EXPECT_EQ(run_admin({"export", m, "members"}).code, 0);  // still under the old secret
    for (const std::string& dir : {a, c, m}) EXPECT_EQ(run_admin({"check", dir}).code, 0);
}

TEST(Waits, WithoutWaitTheCommandSaysSoAndGoesOnOnceTheStationDoes) {
    test_support::ScratchDir dir("admin-waits");
    make_club(dir.path(), sample_members(), sample_loans());
    StoppedStation station(dir.path(), Set::Loans, StoppedStation::Doing::Adding);
    AdminRun check({"check", dir.path().string()});
    ASSERT_TRUE(check.err_shows(notice("LX_DATA")));
    EXPECT_TRUE(station.resume());
    const Outcome run = check.finish();
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_EQ(run.err, notice("LX_DATA"));
    // (the stopped station's loan names no member: a note follows)
    EXPECT_TRUE(run.out.starts_with((dir.path() / "LX_CUST.DAT").string() + ": sound\n" +
                                    (dir.path() / "LX_DATA.DAT").string() + ": sound\nnote: "))
        << run.out;
    EXPECT_EQ(loans_in(dir.path()).size(), sample_loans().size() + 1);
}

// The same in one process, on the stations' clock: a reader's scope holds
// the lock where every read takes it (a network file system), and a writer
// beside it gives up once it has waited the limit, not before.
TEST(Waits, TheLimitIsKeptOnTheStationsClock) {
    test_support::ScratchDir dir("admin-limit");
    make_club(dir.path(), sample_members(), {});
    files::FaultEnv env;
    env.use_manual_clock();
    env.set_mapping(false);
    files::set_env(&env);
    admin::watch_waits(5);
    {
        admin::Members reader(dir.path().string()), writer(dir.path().string());
        admin::open(reader.file, admin::Use::Read);
        admin::open(writer.file, admin::Use::Write);
        writer.record = member("NEW", "New", "", 0);
        {
            files::ReadScope scope(reader.file);
            files::SET(reader.name);
            files::NEXT(reader.file);
            testing::internal::CaptureStderr();
            const std::int64_t start = env.monotonic_ms();
            try {
                files::ADD(writer.file);
                ADD_FAILURE() << "did not wait";
            } catch (const files::FatalError& e) {
                EXPECT_EQ(e.code, files::kWaitGivenUp) << e.what();
            }
            const std::int64_t waited = env.monotonic_ms() - start;
            EXPECT_GE(waited, 5000);
            EXPECT_LT(waited, 5010);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), notice("LX_CUST"));
            EXPECT_EQ(admin::gave_up(),
                      "LX_CUST: another station kept the set locked for 5 s; gave up");
        }
        files::ADD(writer.file);  // the scope over, nothing waits
        EXPECT_EQ(files::ERROR_CODE(), 0);
    }
    files::set_wait_limit_ms(0);
    files::set_wait_notice(nullptr, nullptr);
    files::set_before_wait(nullptr);
    files::set_env(nullptr);
    EXPECT_EQ(members_in(dir.path()).size(), sample_members().size() + 1);
}

}  // namespace
}  // namespace admin_test
