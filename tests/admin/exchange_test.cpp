// export, import and overdue on real file sets, and every command's refusal
// of a set made with another owner identifier.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "admin/commands.hpp"
#include "runtime/files/fault_env.hpp"
#include "runtime/files/files.hpp"
#include "runtime/files/locks.hpp"
#include "runtime/screen/dates.hpp"
#include "tests/admin/club_sets.hpp"
#include "tests/admin/run_admin.hpp"
#include "tests/support/scratch_dir.hpp"

namespace admin_test {
namespace {

namespace fs = std::filesystem;

// A fixed day, so that what is overdue does not depend on the clock; one of the sample loans falls
// due on this very day.
const std::pair<std::string, std::string> kToday{"LOANDEX_TODAY", "2024-03-15"};

// Written in binary so that CRLF and LF line ends reach the file as given. The stream is a
// temporary, closed at the end of the statement, so the file is complete before a command reads
// it.
void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The CSV text is compared whole as well as the records, so an error that export and import make
// alike would still be seen in the text.
TEST(Export, MembersThenImportIntoAnEmptyDirectoryGivesTheSameMembers) {
    test_support::ScratchDir from("admin-from"), to("admin-to");
    make_club(from.path(), sample_members(), {});
    const std::string csv = (from.path() / "members.csv").string();

    const Outcome exported =
        run_admin({"export", from.path().string(), "members", "--output", csv});
    EXPECT_EQ(exported.code, 0) << exported.err;
    EXPECT_EQ(exported.out + exported.err, "");  // no progress bar off a terminal
    // key order; quotes only where needed; the phone's six digits, none for 0
    EXPECT_EQ(file_text(csv),
              "user_name,full_name,address,phone\r\n"
              "ALEX,Алексей Петров,\"Москва, Тверь 1\",123456\r\n"
              "OLGA,Ольга,СПб,012345\r\n"
              "Ж,Жанна Ё,\"a \"\"b\"\", c\",999999\r\n"
              "петя,\"Пётр \"\"Петя\"\" Ли\",,\r\n");

    const Outcome imported = run_admin({"import", to.path().string(), "members", csv});
    EXPECT_EQ(imported.code, 0) << imported.err;
    EXPECT_EQ(imported.out, "added 4, refused 0\n");
    EXPECT_EQ(members_in(to.path()), members_in(from.path()));

    // again: every line is a member already
    const Outcome again = run_admin({"import", to.path().string(), "members", csv});
    // 2 means that the import ran to its end but refused lines; 1 is what these tests expect of a
    // command that failed as a whole.
    EXPECT_EQ(again.code, 2);
    EXPECT_EQ(again.out, "added 0, refused 4\n");
    EXPECT_EQ(again.err, csv + ":2: refused: user name ALEX is taken\n" + csv +
                             ":3: refused: user name OLGA is taken\n" + csv +
                             ":4: refused: user name Ж is taken\n" + csv +
                             ":5: refused: user name петя is taken\n");
    EXPECT_EQ(members_in(to.path()).size(), 4u);
}

TEST(Import, ReportsEachRefusedLineByItsNumberAndAddsTheOthers) {
    test_support::ScratchDir dir("admin-import");
    const std::string csv = (dir.path() / "in.csv").string();
    write(csv,
          "phone,user_name,full_name,address\n"  // 1: the columns in another order
          "12-34-56,alex,Alex Smith,Home\n"      // 2
          ",\"multi\nline\",x,y\n"               // 3-4
          ",ALEX,Other,\n"                       // 5
          ",bob,,\n"                             // 6
          "1234,carl,Carl,\n"                    // 7
          ",verylongname,V,\n"                   // 8
          ",dan,Dan ☺,\n"                        // 9
          ",\"eve\"x,Eve,\n"                     // 10
          ",fay,Fay\n"                           // 11
          "\n"                                   // 12: blank, skipped
          ",  ива,Иван Иванов,Тверь\r\n"         // 13
          ",gus,Gus,\"a,b\"");                   // 14, no line end
    const Outcome run = run_admin({"import", dir.path().string(), "members", csv});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "added 3, refused 8\n");
    const std::string refused[] = {
        ":3: refused: user_name: a control character cannot be typed",
        ":5: refused: user name ALEX is taken",
        ":6: refused: full_name: must not be blank",
        ":7: refused: phone: \"1234\" is not six digits (nnnnnn or nn-nn-nn)",
        ":8: refused: user_name: longer than 10 characters",
        ":9: refused: full_name: \"☺\" cannot be typed (no CP866 character)",
        ":10: refused: text after a closing quote",
        ":11: refused: 3 fields, not 4",
    };
    std::string expected;
    for (const std::string& r : refused) expected += csv + r + "\n";
    EXPECT_EQ(run.err, expected);
    // The stored form differs from the typed one: alex and gus become capitals, "  ива" loses its
    // leading blanks but keeps its small Cyrillic letters, and 12-34-56 is kept as the number
    // 123456.
    EXPECT_EQ(members_in(dir.path()),
              (std::vector<CST::Record>{member("ALEX", "Alex Smith", "Home", 123456),
                                        member("GUS", "Gus", "a,b", 0),
                                        member("ива", "Иван Иванов", "Тверь", 0)}));
}

TEST(Import, AQuoteNeverClosedRefusesItsLineAndTheLinesAfterItGoIn) {
    test_support::ScratchDir dir("admin-import");
    const std::string csv = (dir.path() / "in.csv").string();
    write(csv,
          "user_name,full_name,address,phone\n"
          "alex,Alex,,\n"                // 2
          "bob,\"Bob, the,,\n"           // 3: closed, as it reads, by line 4's first quote
          "carl,Carl,\"Main St, 1\",\n"  // 4
          "dan,Dan,,\n"                  // 5
          "eve,\"Eve,,\n"                // 6: closed nowhere
          "fay,Fay,,\n");                // 7
    const Outcome run = run_admin({"import", dir.path().string(), "members", csv});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "added 4, refused 2\n");
    EXPECT_EQ(run.err, csv + ":3: refused: a quote opened on this line is never closed\n" + csv +
                           ":6: refused: a quote opened on this line is never closed\n");
    EXPECT_EQ(members_in(dir.path()),
              (std::vector<CST::Record>{member("ALEX", "Alex", "", 0),
                                        member("CARL", "Carl", "Main St, 1", 0),
                                        member("DAN", "Dan", "", 0), member("FAY", "Fay", "", 0)}));
}

// A disk error at the fourth addition: the lines before it are in, and the
// summary says so before the failure goes on to be reported.
TEST(Import, StoppedByAFailureSaysHowFarItGotFirst) {
    test_support::ScratchDir dir("admin-import");
    make_club(dir.path(), sample_members(), {});
    const std::string csv = (dir.path() / "in.csv").string();
    write(csv,
          "user_name,full_name,address,phone\n"
          "one,One,,\n"    // 2
          "alex,Alex,,\n"  // 3: taken
          "two,Two,,\n"    // 4
          "three,Three,,\n"
          "four,Four,,\n");
    files::FaultEnv env;
    int writes = 0;  // operations that took the set's lock to write
    env.on_lock([&](const std::string& path, std::uint64_t byte, files::LockKind kind) {
        if (path.ends_with("LX_CUST.DAT") && byte == files::kTxnByte &&
            kind == files::LockKind::Exclusive && ++writes == 4)
            env.fail_write_after(0);
    });
    files::set_env(&env);
    // Called directly and not through run_admin: the fault environment is set in this process, and
    // the exception itself is examined.
    std::ostringstream out, err;
    try {
        admin::import_members(dir.path().string(), csv, out, err);
        ADD_FAILURE() << "no failure";
    } catch (const files::FatalError& e) {
        EXPECT_EQ(e.code, files::kDiskError) << e.what();
        EXPECT_TRUE(std::string(e.what()).starts_with("ERROR IN ADD ")) << e.what();
    }
    files::set_env(nullptr);
    EXPECT_EQ(out.str(), "added 2, refused 1\n");
    EXPECT_EQ(err.str(), csv + ":3: refused: user name ALEX is taken\n" + csv +
                             ":5: the import stopped at this line\n");
    EXPECT_EQ(members_in(dir.path()).size(), sample_members().size() + 2);
}

TEST(Import, RefusesAFileWithoutTheColumnsAndAddsNothing) {
    test_support::ScratchDir dir("admin-import");
    const std::string csv = (dir.path() / "in.csv").string();
    write(csv, "user,full_name,address,phone\nalex,Alex,,\n");
    const Outcome run = run_admin({"import", dir.path().string(), "members", csv});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "loandex-admin: " + csv +
                           ":1: the first line must name the columns "
                           "user_name,full_name,address,phone (in any order)\n");
    // The header is judged before a set is made, so the directory has none.
    EXPECT_FALSE(fs::exists(dir.path() / "LX_CUST.DAT"));
}

TEST(Export, LoansWithTheirDatesAndWhetherOverdueOnTheDaySet) {
    test_support::ScratchDir dir("admin-loans");
    make_club(dir.path(), sample_members(), sample_loans());
    const Outcome run = run_admin({"export", dir.path().string(), "loans"}, {kToday});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // along the key: owner, due date, user
    EXPECT_EQ(run.out,
              "thing,owner,user,began,due,overdue\r\n"
              "Нож,ALEX,OLGA,2024-01-01,,no\r\n"
              "Велосипед,ALEX,петя,2023-12-02,2024-01-01,yes\r\n"
              "Зонт,OLGA,ALEX,2024-01-11,2024-03-14,yes\r\n"
              "Лыжи,OLGA,Ж,2024-01-01,2025-06-01,no\r\n"
              "\"Book, \"\"Dune\"\"\",петя,ALEX,2024-01-01,2024-03-15,no\r\n");
}

// Each overdue loan with both members' names and phones as the member form
// shows them (none for no phone, or a name that is no member's).
TEST(Overdue, ListsTheLoansMostOverdueFirstWithTheMembersContacts) {
    test_support::ScratchDir dir("admin-overdue");
    std::vector<DAT::Record> loans = sample_loans();
    const std::int32_t jan1 = screen::day_number(2024, 1, 1);
    // ВАСЯ is no member, so the owner's name and phone have nothing to come from; "olga" differs
    // from OLGA in case only and must still be matched. Due five days before 1 January, the loan
    // is 5 + 74 = 79 days late on 15 March.
    loans.push_back(loan("Пила", "ВАСЯ", "olga", jan1 - 40, jan1 - 5));
    make_club(dir.path(), sample_members(), loans);
    const Outcome run = run_admin({"overdue", dir.path().string()}, {kToday});
    EXPECT_EQ(run.code, 0) << run.err;
    // Longest overdue first: 79, 74 and 1 days. Columns are padded by characters, not bytes, to
    // the widest text or heading in them, so Cyrillic names of two bytes a letter still line up.
    EXPECT_EQ(run.out,
              "Thing      Owner  Owner's name    Phone     User  User's name     Phone     Due "
              "        Days\n"
              "---------  -----  --------------  --------  ----  --------------  --------  "
              "----------  ----\n"
              "Пила       ВАСЯ   (no member)               olga  Ольга           01-23-45  "
              "2023-12-27    79\n"
              "Велосипед  ALEX   Алексей Петров  12-34-56  петя  Пётр \"Петя\" Ли            "
              "2024-01-01    74\n"
              "Зонт       OLGA   Ольга           01-23-45  ALEX  Алексей Петров  12-34-56  "
              "2024-03-14     1\n"
              "3 loans overdue on 2024-03-15\n");

    const Outcome csv = run_admin({"overdue", dir.path().string(), "--csv"}, {kToday});
    EXPECT_EQ(csv.code, 0) << csv.err;
    // Here a phone is six bare digits and a missing member leaves empty fields; the "(no member)"
    // of the table would read as a name.
    EXPECT_EQ(
        csv.out,
        "thing,owner,owner_name,owner_phone,user,user_name,user_phone,due,days_overdue\r\n"
        "Пила,ВАСЯ,,,olga,Ольга,012345,2023-12-27,79\r\n"
        "Велосипед,ALEX,Алексей Петров,123456,петя,\"Пётр \"\"Петя\"\" Ли\",,2024-01-01,74\r\n"
        "Зонт,OLGA,Ольга,012345,ALEX,Алексей Петров,123456,2024-03-14,1\r\n");

    // Before the first due date, 2023-12-27, nothing is listed and each column shrinks to its
    // heading, but the headings and the count are still printed.
    const Outcome early =
        run_admin({"overdue", dir.path().string()}, {{"LOANDEX_TODAY", "2023-12-01"}});
    EXPECT_EQ(early.out,
              "Thing  Owner  Owner's name  Phone  User  User's name  Phone  Due  Days\n"
              "-----  -----  ------------  -----  ----  -----------  -----  ---  ----\n"
              "0 loans overdue on 2023-12-01\n");

    // Well formed but not in the calendar: February 2024 has 29 days. The run stops instead of
    // falling back on another date.
    const Outcome bad =
        run_admin({"overdue", dir.path().string()}, {{"LOANDEX_TODAY", "2024-02-30"}});
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.err, "loandex-admin: LOANDEX_TODAY: \"2024-02-30\" is no date (YYYY-MM-DD)\n");
}

TEST(EveryCommand, RefusesASetOfAnotherOwnerWithTheProgramsReport) {
    test_support::ScratchDir dir("admin-owner");
    make_club(dir.path(), sample_members(), sample_loans());
    const std::string d = dir.path().string();
    const std::string csv = d + "/in.csv";
    // A line that would otherwise be added, so that only the owner identifier can be the reason
    // the import is refused.
    write(csv, "user_name,full_name,address,phone\nnew,New,,\n");
    const std::string dest = d + "/copy";
    // Each command is paired with the file its report must name: those that use both sets meet the
    // members' first, while an export of loans names the loans'.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"check", d}, "LX_CUST.DAT"},
        {{"backup", d, dest}, "LX_CUST.DAT"},
        {{"export", d, "members"}, "LX_CUST.DAT"},
        {{"export", d, "loans"}, "LX_DATA.DAT"},
        {{"import", d, "members", csv}, "LX_CUST.DAT"},
        {{"overdue", d}, "LX_CUST.DAT"},
    };
    for (const auto& [args, file] : cases) {
        SCOPED_TRACE(args.front());
        const Outcome run = run_admin(args, {{"LOANDEX_OWNER", "ZZZZ"}, kToday});
        EXPECT_EQ(run.code, 1);
        const std::string path = d + "/" + file;
        EXPECT_EQ(run.err, "loandex-admin: ERROR IN SHARE " + path +
                               ": 91 WRONG OWNER IDENTIFIER (" + path +
                               ": the owner identifier does not open it)\n");
    }
    // The backup is refused before it makes DEST, and the import adds no member.
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_EQ(members_in(dir.path()).size(), sample_members().size());
}

}  // namespace
}  // namespace admin_test
