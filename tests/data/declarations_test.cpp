// The two files as declared, made in a scratch directory (their names are
// relative to the current directory).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data/fields.hpp"
#include "data/lx_cust.hpp"
#include "data/lx_data.hpp"
#include "data/owner.hpp"
#include "runtime/files/integrity.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support/setting.hpp"

namespace {

namespace fs = std::filesystem;

// Creates the two declared files on disk and checks the key files they produce, the order their
// keys give and the refusal of a duplicate name. Records travel through shared buffers: a test
// fills the fields of DAT or CST, and ADD stores what they hold at that moment. Reading back along
// a key overwrites the same buffer, one record per NEXT.
class InScratchDir : public ::testing::Test {
protected:
    // Runs before dir_ is destroyed, so both files are closed while their directory still exists.
    void TearDown() override {
        files::CLOSE(LX_CUST);
        files::CLOSE(LX_DATA);
    }
    test_support::ScratchDir dir_{"data", test_support::ScratchDir::Enter::kYes};
};

void add_loan(const std::string& subj, const std::string& owner, const std::string& user,
              std::int32_t due) {
    // The buffer still holds the previous loan, so fields not set below would carry over without
    // this.
    DAT::clear();
    data::put_text(DAT::SUBJ, subj);
    data::put_text(DAT::OWNER, owner);
    data::put_text(DAT::USER, user);
    DAT::ENDTIME.set(due);
    files::ADD(LX_DATA);
    EXPECT_EQ(files::ERROR_CODE(), 0);
}

std::string subjects_along(const files::Key& key) {
    files::SET(key);
    std::string out;
    // ERROR_CODE is tested after each NEXT, so the failed read at the end adds nothing to the
    // list.
    for (files::NEXT(LX_DATA); files::ERROR_CODE() == 0; files::NEXT(LX_DATA)) {
        std::string s(DAT::SUBJ, sizeof DAT::SUBJ);
        // An all-blank subject gives npos + 1, which wraps to 0 and leaves an empty name.
        out += s.substr(0, s.find_last_not_of(' ') + 1) + ",";
    }
    return out;
}

TEST_F(InScratchDir, KeyFileNames) {
    files::CREATE(LX_CUST);
    files::CREATE(LX_DATA);
    for (const char* name :
         {"LX_CUST.DAT", "LX_CUST.K01", "LX_DATA.DAT", "LX_DATA.K01", "LX_DATA.K02"})
        EXPECT_TRUE(fs::exists(name)) << name;
}

TEST_F(InScratchDir, LoanKeysOrderByOwnerOrUserThenDueDate) {
    files::CREATE(LX_DATA);
    add_loan("late", "ann", "bob", 40000);
    add_loan("undated", "ann", "cid", 0);
    add_loan("soon", "ANN", "bob", 100);
    add_loan("other owner", "abe", "ann", 50);
    add_loan("twin", "ann", "bob", 40000);
    // "ANN" with 100 falls between ann's 0 and 40000, so case is ignored; the equal keys of late
    // and twin keep the order they were added in.
    EXPECT_EQ(subjects_along(DAT::GTK), "other owner,undated,soon,late,twin,");
    EXPECT_EQ(subjects_along(DAT::TFK), "other owner,soon,late,twin,undated,");
    EXPECT_TRUE(files::check_integrity(LX_DATA.decl()).empty());
}

TEST_F(InScratchDir, MemberNamesUniqueAcrossLatinCase) {
    files::CREATE(LX_CUST);
    CST::clear();
    data::put_text(CST::USRNAM, "Petrov");
    files::ADD(LX_CUST);
    ASSERT_EQ(files::ERROR_CODE(), 0);
    data::put_text(CST::USRNAM, "PETROV");
    files::GET(LX_CUST, 0);  // as a form adding a member: no current record
    EXPECT_TRUE(files::DUPLICATE(CST::NAME));
    files::ADD(LX_CUST);
    EXPECT_EQ(files::ERROR_CODE(), files::kDuplicateKey);
}

TEST(Owner, SettingOrBuiltIn) {
    const test_support::ScopedSetting owner("LOANDEX_OWNER", std::nullopt);
    EXPECT_EQ(data::owner_identifier(), "RTWP");
    owner.set("ABCD");
    // The second call must see the new value, so the first answer cannot be cached.
    EXPECT_EQ(data::owner_identifier(), "ABCD");
}

}  // namespace
