// find: the loans whose thing holds a text, Latin and Cyrillic letters in
// either case, the text typed in the locale's codeset.

#include <gtest/gtest.h>

#include "runtime/screen/dates.hpp"
#include "tests/admin/club_sets.hpp"
#include "tests/admin/run_admin.hpp"
#include "tests/support/locales.hpp"
#include "tests/support/scratch_dir.hpp"

namespace admin_test {
namespace {

// Runs the tool's find over six loans whose things mix case and alphabets, and checks the exit
// code, the rows and their order, and the closing count. The fixture makes the club anew for each
// test, and each run gets this fixed date, alone or with locale settings added, so that the
// overdue column does not depend on the day the tests run.
const Settings kToday = {{"LOANDEX_TODAY", "2024-03-15"}};

class Find : public ::testing::Test {
protected:
    void SetUp() override {
        // Against a today of 2024-03-15, this day is overdue and 30 days later, 2024-03-31, is
        // not. A due day of 0 means none: the date stays blank and the loan is not overdue.
        const std::int32_t due = screen::day_number(2024, 3, 1);
        make_club(dir_.path(), sample_members(),
                  {loan("Дрель Bosch", "ALEX", "OLGA", 0, due),
                   loan("ДРЕЛЬ", "OLGA", "петя", 0, due + 30), loan("дрелька", "Ж", "ALEX", 0, 0),
                   loan("Ёлка", "ALEX", "Ж", 0, due + 30),
                   loan("ёЛКА искусственная", "петя", "OLGA", 0, 0),
                   loan("Drill, cordless", "OLGA", "ALEX", 0, due - 1)});
    }
    test_support::ScratchDir dir_{"admin-find"};
};

TEST_F(Find, MatchesLatinAndCyrillicLettersInEitherCase) {
    const struct {
        const char* text;
        std::vector<std::string> things;  // in the order listed
    } cases[] = {
        {"дрель", {"ДРЕЛЬ", "Дрель Bosch", "дрелька"}},
        {"ДрЕлЬ b", {"Дрель Bosch"}},
        {"ЁЛК", {"Ёлка", "ёЛКА искусственная"}},
        {"елк", {}},  // Е is not Ё
        {"DRILL", {"Drill, cordless"}},
        {"ll, C", {"Drill, cordless"}},
        {"пила", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Outcome run = run_admin({"find", dir_.path().string(), c.text}, kToday);
        EXPECT_EQ(run.code, 0) << run.err;
        std::size_t listed = 0, after = 0;
        for (const std::string& thing : c.things) {
            // The line break before and the two spaces after tie the match to a whole first cell,
            // so "ДРЕЛЬ" cannot be found inside a longer name.
            const std::size_t at = run.out.find("\n" + thing + "  ");
            EXPECT_NE(at, std::string::npos) << thing << " in\n" << run.out;
            // A missing thing gives npos, which passes here as larger than any offset, so its
            // absence is reported by the check above.
            EXPECT_GT(at, after) << thing << " out of order in\n" << run.out;
            after = at;
            ++listed;
        }
        // The count catches rows beyond the expected ones. No match is still a success, with code
        // 0 and "0 loans".
        EXPECT_NE(run.out.find("\n" + std::to_string(listed) + (listed == 1 ? " loan" : " loans") +
                               " of a thing holding \"" + c.text + "\"\n"),
                  std::string::npos)
            << run.out;
    }
}

TEST_F(Find, ShowsOwnerUserDueDateAndWhetherOverdue) {
    const Outcome run = run_admin({"find", dir_.path().string(), "дрел"}, kToday);
    EXPECT_EQ(run.code, 0) << run.err;
    // The first column is as wide as its longest cell, counted in characters and not UTF-8 bytes:
    // "Дрель Bosch" gives 11 dashes.
    EXPECT_EQ(run.out,
              "Thing        Owner  User  Due         Overdue\n"
              "-----------  -----  ----  ----------  -------\n"
              "ДРЕЛЬ        OLGA   петя  2024-03-31  no\n"
              "Дрель Bosch  ALEX   OLGA  2024-03-01  yes\n"
              "дрелька      Ж      ALEX              no\n"
              "3 loans of a thing holding \"дрел\"\n");
}

TEST_F(Find, TakesTheTextInTheLocalesCodesetAndRefusesWhatNoThingHolds) {
    const std::optional<std::string> locpath = test_support::russian_locales({"KOI8-R"});
    if (!locpath) GTEST_SKIP() << "localedef is not installed";
    Settings koi8 = kToday;
    koi8.insert(koi8.end(), {{"LOCPATH", *locpath}, {"LC_ALL", "ru_RU.KOI8-R"}});
    // "ёлк" in KOI8-R
    const Outcome run = run_admin({"find", dir_.path().string(), "\xA3\xCC\xCB"}, koi8);
    EXPECT_EQ(run.code, 0) << run.err;
    // Both Ёлка and ёЛКА искусственная match only if the three bytes are read as KOI8-R.
    EXPECT_NE(run.out.find("2 loans"), std::string::npos) << run.out;

    for (const char* text : {"", "\xE2\x82\xAC"}) {  // nothing; the euro sign, which CP866 lacks
        const Outcome refused = run_admin({"find", dir_.path().string(), text}, kToday);
        // Code 64 sets a refused text apart from a valid one that matches nothing, which ends with
        // 0.
        EXPECT_EQ(refused.code, 64);
        EXPECT_NE(refused.err.find("TEXT: "), std::string::npos) << refused.err;
        EXPECT_EQ(refused.out, "");
    }
}

}  // namespace
}  // namespace admin_test
