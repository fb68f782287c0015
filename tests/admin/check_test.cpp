// check on real file sets: each damage of a table is found and named, in
// the set it is in, and a sound set passes.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "admin/club.hpp"
#include "admin/commands.hpp"
#include "runtime/files/fault_env.hpp"
#include "runtime/files/file_state.hpp"
#include "runtime/files/key_codec.hpp"
#include "runtime/files/key_tree.hpp"
#include "runtime/files/record_file.hpp"
#include "runtime/files/transaction.hpp"
#include "runtime/screen/dates.hpp"
#include "tests/admin/club_sets.hpp"
#include "tests/admin/run_admin.hpp"
#include "tests/support/scratch_dir.hpp"

namespace admin_test {
namespace {

namespace fs = std::filesystem;

void flip_byte(const fs::path& file, std::streamoff offset) {
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekg(offset);
    char c = 0;
    f.get(c);
    f.seekp(offset);
    f.put(static_cast<char>(c ^ 0x10));
    ASSERT_TRUE(f.good()) << file;
}

// Takes the entry of member 2 out of LX_CUST.K01 in a commit of its own:
// every page stays sound, the key only lacks one record.
void drop_key_entry(const fs::path& dir) {
    admin::Members members(dir.string());
    admin::open(members.file, admin::Use::Write);
    files::GET(members.file, 2);
    ASSERT_EQ(files::ERROR_CODE(), 0);
    files::FileState& s = members.file.state();
    files::Transaction t(s, files::Transaction::Mode::Write);
    auto entry = files::make_entry(s.decl.keys[0], s.buffer, 2);
    ASSERT_TRUE(files::KeyTree(*s.pager, 1).remove(entry.data()));
    t.commit();
}

// A fifth member "olga" beside OLGA (record 3), written past the services'
// refusal: its slot and its entry in every key added by hand in a commit of
// its own, as a station without the uniqueness check would leave them. The
// key folds Latin letters, so both entries hold "OLGA".
void add_equal_member(const fs::path& dir) {
    admin::Members members(dir.string());
    admin::open(members.file, admin::Use::Write);
    const CST::Record second = member("olga", "Ольга Вторая", "", 0);
    files::FileState& s = members.file.state();
    files::Transaction t(s, files::Transaction::Mode::Write);
    std::memcpy(s.buffer, &second, sizeof second);
    const std::uint32_t n =
        files::RecordFile(*s.pager, s.decl.record_length).allocate(true, s.buffer);
    ASSERT_EQ(n, 5u);
    for (std::size_t k = 0; k < s.decl.keys.size(); ++k)
        files::KeyTree(*s.pager, static_cast<std::uint32_t>(k + 1))
            .insert(files::make_entry(s.decl.keys[k], s.buffer, n).data());
    t.commit();
}

// A rekey in this process that stops at the first write after the members'
// marker (or, `before`, at the marker's): the move of LX_CUST is left to
// finish (or only its temporaries and an empty marker are there).
void stop_rekey_at_marker(const fs::path& dir, bool before) {
    files::FaultEnv env;
    env.on_write([&](const std::string& path, std::uint64_t, std::size_t) {
        if (path.ends_with(before ? "LX_CUST.K01.RKY" : "LX_CUST.RKY")) env.stop_after(0);
    });
    files::set_env(&env);
    std::ostringstream out;
    EXPECT_THROW(admin::rekey(dir.string(), "a new passphrase", out), files::FatalError);
    files::set_env(nullptr);
}

struct Case {
    const char* damage;
    std::function<void(const fs::path&)> make;
    std::vector<std::string> faults;  // a part of the fault line(s) expected
    const char* sound_set;            // the other set, found sound
};

TEST(Check, FindsEachDamageInItsSetAndPassesASoundOne) {
    const Case cases[] = {
        {"none", [](const fs::path&) {}, {}, nullptr},
        {"a flipped byte in a data page",
         [](const fs::path& d) { flip_byte(d / "LX_DATA.DAT", 4096 + 300); },
         {"LX_DATA.DAT", "FILE DAMAGED", "page 1"},
         "LX_CUST.DAT: sound"},
        {"a flipped byte in a key page",
         [](const fs::path& d) { flip_byte(d / "LX_DATA.K02", 4096 + 100); },
         {"LX_DATA.K02", "FILE DAMAGED", "page 1"},
         "LX_CUST.DAT: sound"},
        {"a key entry missing",
         drop_key_entry,
         {"LX_CUST.K01: record 2 is missing"},
         "LX_DATA.DAT: sound"},
        {"two members of equal user names",
         add_equal_member,
         {"LX_CUST.K01", "records 3 and 5", "equal values of a unique key"},
         "LX_DATA.DAT: sound"},
        {"a leftover journal",
         stop_in_commit,
         {"LX_DATA.JNL: a stopped station's commit is left to roll back"},
         "LX_CUST.DAT: sound"},
        {"a stopped rekey",
         [](const fs::path& d) { stop_rekey_at_marker(d, false); },
         {"LX_CUST.RKY: a stopped rekey or restore is left to finish"},
         "LX_DATA.DAT: sound"},
        // the temporaries alone change nothing, and the check waits for no one
        {"a rekey stopped before its marker",
         [](const fs::path& d) { stop_rekey_at_marker(d, true); },
         {},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        test_support::ScratchDir dir("admin-check");
        make_club(dir.path(), sample_members(), sample_loans());
        c.make(dir.path());
        const Outcome run = run_admin({"check", dir.path().string()});
        EXPECT_EQ(run.err, "");
        if (c.faults.empty()) {
            EXPECT_EQ(run.code, 0);
            EXPECT_EQ(run.out, (dir.path() / "LX_CUST.DAT").string() + ": sound\n" +
                                   (dir.path() / "LX_DATA.DAT").string() + ": sound\n");
            continue;
        }
        EXPECT_EQ(run.code, 1) << run.out;
        for (const std::string& part : c.faults)
            EXPECT_NE(run.out.find(part), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.sound_set), std::string::npos) << run.out;
    }
}

// Names compared as the member key compares them: Latin letters without
// regard to case, Cyrillic ones exactly.
TEST(Check, LoansNamingNoMemberAreNotesByRecordNumberAndStrictCountsThem) {
    test_support::ScratchDir dir("admin-check-notes");
    std::vector<DAT::Record> loans = sample_loans();
    loans.push_back(loan("Палатка", "ВАСЯ", "OLGA", 0, 0));  // 6: owner gone
    loans.push_back(loan("Mop", "olga", "alex", 0, 0));      // 7: both members
    loans.push_back(loan("Ведро", "ALEX", "ПЕТЯ", 0, 0));    // 8: "петя" is another
    loans.push_back(loan("Чайник", "Гость", "nobody", screen::day_number(2025, 7, 1), 0));  // 9
    make_club(dir.path(), sample_members(), loans);
    const std::string data = (dir.path() / "LX_DATA.DAT").string();
    const std::string sound =
        (dir.path() / "LX_CUST.DAT").string() + ": sound\n" + data + ": sound\n";
    const std::string notes =
        "note: " + data +
        " record 6 (thing \"Палатка\", owner \"ВАСЯ\", user \"OLGA\", began none, due none): "
        "its owner is no member\n"
        "note: " +
        data +
        " record 8 (thing \"Ведро\", owner \"ALEX\", user \"ПЕТЯ\", began none, due none): its "
        "user is no member\n"
        "note: " +
        data +
        " record 9 (thing \"Чайник\", owner \"Гость\", user \"nobody\", began 2025-07-01, due "
        "none): neither its owner nor its user is a member\n";

    const Outcome shown = run_admin({"check", dir.path().string()});
    EXPECT_EQ(shown.code, 0);
    EXPECT_EQ(shown.out, sound + notes +
                             "note: 3 loans name no member (allowed; --strict counts them as "
                             "faults)\n");
    const Outcome strict = run_admin({"check", "--strict", dir.path().string()});
    EXPECT_EQ(strict.code, 1);
    EXPECT_EQ(strict.out,
              sound + notes + "note: 3 loans name no member (--strict: counted as faults)\n");

    // after a fault, the fault alone: a damaged set is not read for notes
    flip_byte(dir.path() / "LX_CUST.DAT", 4096 + 300);
    const Outcome faulty = run_admin({"check", dir.path().string()});
    EXPECT_EQ(faulty.code, 1);
    EXPECT_NE(faulty.out.find("FILE DAMAGED"), std::string::npos) << faulty.out;
    EXPECT_EQ(faulty.out.find("note:"), std::string::npos) << faulty.out;

    test_support::ScratchDir whole("admin-check-whole");
    make_club(whole.path(), sample_members(), sample_loans());
    EXPECT_EQ(run_admin({"check", "--strict", whole.path().string()}).code, 0);
}

}  // namespace
}  // namespace admin_test
