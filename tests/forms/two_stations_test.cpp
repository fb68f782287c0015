// The member form's guarded write against another station working on the
// same file at the same time, and the write that fails unexpectedly.

#include <gtest/gtest.h>

#include <cstring>

#include "data/globals.hpp"
#include "data/lx_cust.hpp"
#include "forms/form_frame.hpp"
#include "forms/fri_up.hpp"
#include "runtime/files/fault_env.hpp"
#include "runtime/files/locks.hpp"
#include "runtime/term/keys.hpp"
#include "runtime/text/cp866.hpp"
#include "tests/forms/form_run.hpp"
#include "tests/forms/member_files.hpp"
#include "tests/support/file_station.hpp"

namespace forms_test {
namespace {

using namespace key;

constexpr int kNameRow = 3, kFullNameRow = 4, kPhoneRow = 6, kMessageRow = 8;

std::string message_line(const term::Frame& frame) {
    return WindowView(frame).trimmed(kMessageRow, 5, 30);
}

// At the conflict: the message, the other station's full name and phone
// ("Иван Иванов", 22-22-22), the cursor back on the user name, one beep.
void expect_their_record_shown(const FormRun& form, int conflict) {
    WindowView w(form.at(conflict));
    EXPECT_EQ(message_line(form.at(conflict)),
              std::string(forms::conflict_message().substr(0, 30)));
    EXPECT_EQ(w.trimmed(kFullNameRow, 20, 15), "Иван Иванов"_cp);
    EXPECT_EQ(w.trimmed(kPhoneRow, 20, 8), "22-22-22");
    EXPECT_EQ(w.cursor().first, kNameRow);
    EXPECT_EQ(form.beeps_at(conflict), 1);
}

// The services' clock of this process and of the other station (forked
// after it is set) moves only while a station waits.
struct SteppedClock {
    SteppedClock() {
        env.use_manual_clock();
        files::set_env(&env);
    }
    ~SteppedClock() { files::set_env(nullptr); }
    files::FaultEnv env;
};

class TwoStations : public ::testing::Test {
protected:
    void SetUp() override {
        data::blank(MESSAGE);
        ASSERT_EQ(other.share(), 0);
        ivan = add(member("IVAN", "Иван"_cp, "Тверь"_cp, 111111));
    }

    // Declared in this order: the clock is installed before the other
    // station is forked, and the station before this process opens the file.
    SteppedClock clock;
    ScratchDir dir;
    test_support::MemberStation other;
    MemberFile file;
    FormRun form;
    std::int32_t ivan = 0;
};

TEST_F(TwoStations, ChangeOfARecordChangedMeanwhileShowsTheOtherValues) {
    const CST::Record theirs = member("IVAN", "Иван Иванов"_cp, "Тверь"_cp, 222222);
    prepare(action::kChange, ivan);
    form.then([&] { ASSERT_EQ(other.put(ivan, theirs), 0); });
    form.keys({ENTER}).type("Z").keys({ENTER, ENTER, ENTER});  // full name "ZИван"
    CST::Record on_file_at_conflict{};
    form.then([&] { other.get(ivan, on_file_at_conflict); });
    int conflict = form.mark();
    form.keys({ENTER}).type("Q").keys({CTRL_ENTER});  // a new edit on their values
    form.run(FRI_UP);

    expect_their_record_shown(form, conflict);
    EXPECT_EQ(on_file_at_conflict, theirs) << "nothing was written at the conflict";

    EXPECT_EQ(ACTION, action::kDone);
    files::GET(LX_CUST, ivan);
    EXPECT_EQ(text(CST::FULLNAM), "QИван Иванов"_cp);
    EXPECT_EQ(CST::PHONE.get(), 222222);
}

// Delete mode has no entry to go back to: the confirmation waits again, over
// the other station's values.
TEST_F(TwoStations, DeleteOfARecordChangedMeanwhileAsksAgain) {
    const CST::Record theirs = member("IVAN", "Иван Иванов"_cp, "Тверь"_cp, 222222);
    prepare(action::kDelete, ivan);
    form.then([&] { ASSERT_EQ(other.put(ivan, theirs), 0); });
    form.keys({ENTER});
    CST::Record on_file_at_conflict{};
    form.then([&] { other.get(ivan, on_file_at_conflict); });
    int conflict = form.mark();
    form.keys({ENTER});
    form.run(FRI_UP);

    WindowView w(form.at(conflict));
    EXPECT_EQ(message_line(form.at(conflict)),
              std::string(forms::conflict_message().substr(0, 30)));
    EXPECT_EQ(w.trimmed(kFullNameRow, 20, 15), "Иван Иванов"_cp);
    EXPECT_EQ(w.cursor(), std::make_pair(kPhoneRow, 28)) << "at the confirmation";
    EXPECT_EQ(on_file_at_conflict, theirs);
    EXPECT_EQ(ACTION, action::kDone);
    EXPECT_TRUE(members().empty());
}

// The other station takes the user name between the check of the name field
// and the write: the unique key refuses it.
TEST_F(TwoStations, NameTakenBeforeTheWriteIsRefusedByTheKey) {
    for (int request : {action::kInsert, action::kChange}) {
        SCOPED_TRACE(request == action::kInsert ? "add" : "change");
        prepare(request, ivan);
        FormRun taken;
        taken.keys({HOME});
        for (int i = 0; i < 10; ++i) taken.keys({DEL});
        taken.type("PETR").keys({ENTER});
        taken.then([&] { ASSERT_EQ(other.add(member("PETR", "Пётр"_cp)), 0); });
        if (request == action::kInsert) taken.type("Павел"_cp);
        taken.keys({CTRL_ENTER});
        int refused = taken.mark();
        int other_put = -1;
        // The refused change holds nothing: the other station can write the record.
        taken.then(
            [&] { other_put = other.put(ivan, member("IVAN", "Иван"_cp, "Тверь"_cp, 111111)); });
        taken.keys({HOME});
        for (int i = 0; i < 10; ++i) taken.keys({DEL});
        taken.type("PAVEL").keys({CTRL_ENTER});
        taken.run(FRI_UP);

        EXPECT_EQ(message_line(taken.at(refused)), "CREATES DUPLICATE KEY");
        EXPECT_EQ(WindowView(taken.at(refused)).cursor().first, kNameRow);
        EXPECT_EQ(other_put, 0);
        EXPECT_EQ(ACTION, action::kDone);
        std::vector<std::string> names;
        for (auto& r : members()) names.emplace_back(text(r.USRNAM));
        std::vector<std::string> expected{"IVAN", "PAVEL", "PETR"};
        if (request == action::kChange) expected.erase(expected.begin());
        EXPECT_EQ(names, expected);
        // Back to IVAN alone for the next case.
        for (auto name : {"PAVEL", "PETR"}) {
            data::blank(CST::USRNAM);
            std::memcpy(CST::USRNAM, name, std::strlen(name));
            files::GET(LX_CUST, CST::NAME);
            files::DELETE(LX_CUST);
        }
        if (request == action::kChange) ivan = add(member("IVAN", "Иван"_cp, "Тверь"_cp, 111111));
    }
}

// Whatever field the other station changed, the whole record is compared.
TEST_F(TwoStations, AChangeOfAnyFieldMeanwhileIsAConflict) {
    const CST::Record changes[] = {
        member("IVAN", "Иван"_cp, "Тула"_cp, 111111),
        member("IVAN", "Иван"_cp, "Тверь"_cp, 111112),
    };
    for (const CST::Record& theirs : changes) {
        SCOPED_TRACE(std::string(text(theirs.ADDR)) + " " + std::to_string(theirs.PHONE.get()));
        ASSERT_EQ(other.put(ivan, member("IVAN", "Иван"_cp, "Тверь"_cp, 111111)), 0);
        prepare(action::kChange, ivan);
        FormRun run;
        run.then([&] { ASSERT_EQ(other.put(ivan, theirs), 0); });
        run.keys({ENTER}).type("Z").keys({CTRL_ENTER});
        int conflict = run.mark();
        run.keys({CTRL_ESC});
        run.run(FRI_UP);

        EXPECT_EQ(message_line(run.at(conflict)),
                  std::string(forms::conflict_message().substr(0, 30)));
        EXPECT_EQ(ACTION, action::kChange);
        auto all = members();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0], theirs) << "nothing was written";
    }
}

TEST_F(TwoStations, ChangeOfARecordDeletedMeanwhileAddsIt) {
    prepare(action::kChange, ivan);
    form.then([&] { ASSERT_EQ(other.remove(ivan), 0); });
    form.keys({ENTER}).type("Z").keys({CTRL_ENTER});
    form.run(FRI_UP);

    EXPECT_EQ(ACTION, action::kDone);
    std::int32_t added = files::POINTER(LX_CUST);
    ASSERT_NE(added, 0);
    auto all = members();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(text(all[0].USRNAM), "IVAN");
    EXPECT_EQ(text(all[0].FULLNAM), "ZИван"_cp);
    CST::Record seen{};
    EXPECT_EQ(other.get(added, seen), 0);
    EXPECT_EQ(seen, all[0]);
}

TEST_F(TwoStations, DeleteOfARecordDeletedMeanwhileIsDone) {
    prepare(action::kDelete, ivan);
    form.then([&] { ASSERT_EQ(other.remove(ivan), 0); });
    form.keys({ENTER});  // no stop window waits for a key
    form.run(FRI_UP);

    EXPECT_EQ(ACTION, action::kDone);
    EXPECT_TRUE(members().empty());
}

TEST_F(TwoStations, WriteWaitsForTheOtherStationsHold) {
    files::set_hold_expiry_ms(100);
    prepare(action::kChange, ivan);
    form.then([&] { ASSERT_EQ(other.hold(ivan), 0); });
    form.keys({ENTER}).type("Z").keys({CTRL_ENTER});
    form.run(FRI_UP);
    files::SET_HOLD_EXPIRY(60);

    EXPECT_EQ(ACTION, action::kDone);
    CST::Record seen{};
    EXPECT_EQ(other.get(ivan, seen), 0);
    EXPECT_EQ(text(seen.FULLNAM), "ZИван"_cp);
}

// The other station has the file open so that this one may only read: every
// write fails with an error the form does not expect.
TEST_F(TwoStations, FailedWriteKeepsTheFormOpenWithTheEdit) {
    files::set_share_wait_ms(50);  // SHARE gives up waiting for the other's BUILD to end
    for (int request : {action::kInsert, action::kChange}) {
        SCOPED_TRACE(request == action::kInsert ? "add" : "change");
        files::CLOSE(LX_CUST);
        ASSERT_EQ(other.build(), 0);
        files::SHARE(LX_CUST);
        ASSERT_EQ(files::ERROR_CODE(), files::kOpenedReadOnly) << "this station may only read";

        prepare(request, ivan);
        FormRun failing;
        if (request == action::kInsert) failing.type("PETR");
        failing.keys({ENTER}).type("Z").keys({CTRL_ENTER});
        int stopped = failing.mark();
        failing.keys({ENTER});  // goes on from the stop window
        int back = failing.mark();
        failing.keys({CTRL_ESC});
        failing.run(FRI_UP);

        EXPECT_TRUE(shows(failing.at(stopped), "Program Stop"));
        WindowView w(failing.at(back));
        ASSERT_TRUE(w.found());
        EXPECT_FALSE(shows(failing.at(back), "Program Stop"));
        EXPECT_NE(message_line(failing.at(back)), "");
        EXPECT_TRUE(shows(failing.at(stopped), cp866::to_utf8(message_line(failing.at(back)))))
            << "the message line holds the stop window's text";
        EXPECT_EQ(w.trimmed(kFullNameRow, 20, 15), request == action::kInsert ? "Z" : "ZИван"_cp);
        EXPECT_EQ(ACTION, request);
        EXPECT_EQ(text(CST::FULLNAM), request == action::kInsert ? "Z" : "ZИван"_cp)
            << "the edit is kept";

        ASSERT_EQ(other.close(), 0);
        files::CLOSE(LX_CUST);
        files::SHARE(LX_CUST);
        ASSERT_EQ(files::ERROR_CODE(), 0);
        auto all = members();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(text(all[0].FULLNAM), "Иван"_cp) << "nothing was written";
        EXPECT_EQ(other.share(), 0);
    }
    files::set_share_wait_ms(5000);
}

// The form re-reads the record under its hold and, before it writes, stops
// (in a debugger, say) while the other station waits the hold out, clears it,
// writes and closes: the write is refused, and the form shows the other
// station's record as a change made meanwhile.
TEST_F(TwoStations, AWriteWhoseHoldWasClearedMeanwhileShowsTheOtherStationsRecord) {
    const CST::Record theirs = member("IVAN", "Иван Иванов"_cp, "Тверь"_cp, 222222);
    prepare(action::kChange, ivan);
    int writes_locked = 0;
    form.then([&] {
        // the form's exclusive locks: its held re-read, then its write
        clock.env.on_lock([&](const std::string& path, std::uint64_t byte, files::LockKind kind) {
            if (kind != files::LockKind::Exclusive || byte != files::kTxnByte ||
                path.find("LX_CUST.DAT") == std::string::npos || ++writes_locked != 2)
                return;
            ASSERT_EQ(other.hold(ivan), 0);
            ASSERT_EQ(other.put(ivan, theirs), 0);
            ASSERT_EQ(other.close(), 0);
        });
    });
    form.keys({ENTER}).type("Z").keys({CTRL_ENTER});
    CST::Record on_file_at_conflict{};
    form.then([&] {
        clock.env.on_lock(nullptr);
        ASSERT_EQ(other.share(), 0);
        other.get(ivan, on_file_at_conflict);
    });
    int conflict = form.mark();
    form.keys({ENTER}).type("Q").keys({CTRL_ENTER});
    form.run(FRI_UP);

    ASSERT_GE(writes_locked, 2) << "the other station never came between";
    expect_their_record_shown(form, conflict);
    EXPECT_EQ(on_file_at_conflict, theirs) << "nothing was written at the conflict";

    EXPECT_EQ(ACTION, action::kDone);
    files::GET(LX_CUST, ivan);
    EXPECT_EQ(text(CST::FULLNAM), "QИван Иванов"_cp);
}

}  // namespace
}  // namespace forms_test
