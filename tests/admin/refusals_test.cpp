// The same refusal in the same words at every station and in every command:
// a name of the set that is a symbolic link, or one the system does not let
// this station make, is 5 ACCESS DENIED, never a disk error.

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>

#include "admin/club.hpp"
#include "runtime/files/codes.hpp"
#include "runtime/files/env.hpp"
#include "runtime/files/files.hpp"
#include "tests/admin/club_sets.hpp"
#include "tests/admin/run_admin.hpp"
#include "tests/support/scratch_dir.hpp"

namespace admin_test {
namespace {

namespace fs = std::filesystem;

TEST(Refusals, ANameThatIsALinkIsAccessDeniedAtAStationAndInEveryCommand) {
    // the rekey's marker, the journal, a key file, the data file
    for (const char* name : {"LX_CUST.RKY", "LX_CUST.JNL", "LX_CUST.K01", "LX_CUST.DAT"}) {
        SCOPED_TRACE(name);
        test_support::ScratchDir dir("admin-link"), place("admin-elsewhere");
        make_club(dir.path(), sample_members(), sample_loans());
        const fs::path target = place.path() / "target", link = dir.path() / name;
        std::ofstream(target) << "not to be touched";
        const std::vector<CST::Record> before = members_in(dir.path());
        const fs::path aside = place.path() / "aside";
        if (fs::exists(link)) fs::rename(link, aside);
        fs::create_symlink(target, link);
        const std::string d = dir.path().string(), data = d + "/LX_CUST.DAT";
        const std::string detail =
            "(" + link.string() + " open: Too many levels of symbolic links)";

        {
            admin::Members station(d);
            files::SHARE(station.file);
            EXPECT_EQ(files::ERROR_CODE(), files::kAccessDenied);
        }
        const Outcome check = run_admin({"check", d});
        EXPECT_EQ(check.code, 1);
        EXPECT_NE(check.out.find(data + ": cannot be checked: 5 ACCESS DENIED " + detail),
                  std::string::npos)
            << check.out;
        const Outcome exported = run_admin({"export", d, "members"});
        EXPECT_EQ(exported.code, 1);
        EXPECT_EQ(exported.err, "loandex-admin: " + data + ": 5 ACCESS DENIED\n");
        const Outcome rekey = run_admin({"rekey", d}, {{"LOANDEX_NEW_OWNER", "a new passphrase"}});
        EXPECT_EQ(rekey.code, 1);
        EXPECT_EQ(rekey.err,
                  "loandex-admin: ERROR IN REKEY " + data + ": 5 ACCESS DENIED " + detail + "\n");
        EXPECT_EQ(file_text(target.string()), "not to be touched");
        // nothing was lost: with the file back in place of the link, the set is as it was
        fs::remove(link);
        if (fs::exists(aside)) fs::rename(aside, link);
        EXPECT_EQ(run_admin({"check", d}).code, 0);
        EXPECT_EQ(members_in(dir.path()), before);
    }
}

// The real system over POSIX, except that it does not let this station make
// a file whose name ends so, as in a directory it may not write.
class RefusingEnv final : public files::Env {
public:
    explicit RefusingEnv(std::string suffix) : suffix_(std::move(suffix)) {}
    std::unique_ptr<files::OsFile> open(const std::string& path, files::OpenMode mode) override {
        if (path.ends_with(suffix_) && mode != files::OpenMode::ReadOnly &&
            mode != files::OpenMode::ReadWrite)
            throw files::Error::os(EACCES, files::OsCall::Open, path);
        return base_.open(path, mode);
    }
    void remove(const std::string& path) override { base_.remove(path); }
    void rename(const std::string& from, const std::string& to) override { base_.rename(from, to); }
    void link(const std::string& from, const std::string& to) override { base_.link(from, to); }
    void sync_directory(const std::string& path) override { base_.sync_directory(path); }
    bool exists(const std::string& path) override { return base_.exists(path); }
    std::int64_t monotonic_ms() override { return base_.monotonic_ms(); }
    std::int64_t wall_ms() override { return base_.wall_ms(); }
    void sleep_ms(int milliseconds) override { base_.sleep_ms(milliseconds); }

private:
    files::Env& base_ = files::posix_env();
    std::string suffix_;
};

TEST(Refusals, ATemporaryTheSystemDoesNotLetAStationMakeIsAccessDenied) {
    struct Case {
        const char* operation;
        bool club_there;
        std::function<void(files::File&)> run;
        const char* temporary;
    };
    const Case cases[] = {
        {"ERROR IN BUILD", true, [](files::File& f) { files::BUILD(f); }, "LX_CUST.K01.TMP"},
        {"ERROR IN CREATE", false, [](files::File& f) { files::CREATE(f); }, "LX_CUST.DAT.TMP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        test_support::ScratchDir dir("admin-refused");
        if (c.club_there) make_club(dir.path(), sample_members(), {});
        const std::string d = dir.path().string();
        RefusingEnv env(".TMP");
        files::set_env(&env);
        {
            admin::Members station(d);
            try {
                c.run(station.file);
                ADD_FAILURE() << "made it";
            } catch (const files::FatalError& e) {
                EXPECT_EQ(e.code, files::kAccessDenied);
                EXPECT_EQ(std::string(e.what()), std::string(c.operation) + " " + d +
                                                     "/LX_CUST.DAT: 5 ACCESS DENIED (" + d + "/" +
                                                     c.temporary + " open: Permission denied)");
            }
        }
        files::set_env(nullptr);
        if (c.club_there) {
            EXPECT_EQ(members_in(dir.path()).size(), sample_members().size());
        }
    }
}

}  // namespace
}  // namespace admin_test
