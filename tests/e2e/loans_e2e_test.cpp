// One loan's story between two members, as they see it at a terminal: IVAN
// records a thing lent to PETR, picking him from the member list; IVAN sees
// it among his things at friends, PETR among friends' things with him; PETR
// changes its due date and deletes it.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string_view>

#include "data/lx_cust.hpp"
#include "data/lx_data.hpp"
#include "runtime/files/files.hpp"
#include "tests/e2e/pty_harness.hpp"
#include "tests/support/scratch_dir.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Screen positions (from 1): the loan lists' first row at row 16; the lent
// list's thing, friend and due date at columns 16, 36 and 55, the borrowed
// list's at 17, 37 and 54.
constexpr int kFirstRow = 16;
constexpr int kLentThing = 16, kLentFriend = 36, kLentDue = 55;
constexpr int kBorrowedThing = 17, kBorrowedFriend = 37, kBorrowedDue = 54;

class LoanStory : public ::testing::Test {
protected:
    // The two members, made through the data-file services as a station
    // would; no loans yet.
    void SetUp() override {
        fs::path previous = fs::current_path();
        fs::current_path(dir_.path());
        files::CREATE(LX_CUST);
        ASSERT_EQ(files::ERROR_TEXT(), "");
        for (std::string_view name : {"IVAN", "PETR"}) {
            CST::clear();
            std::memcpy(CST::USRNAM, name.data(), name.size());
            std::memcpy(CST::FULLNAM, name.data(), name.size());
            files::ADD(LX_CUST);
            ASSERT_EQ(files::ERROR_TEXT(), "");
        }
        files::CLOSE(LX_CUST);
        fs::current_path(previous);
    }

    // Starts a station and states who is at it.
    std::unique_ptr<PtyProgram> station(std::string_view name) {
        Options o;
        o.cwd = dir_.path().string();
        auto p = std::make_unique<PtyProgram>(loandex_binary(), o);
        EXPECT_TRUE(p->wait_for_text("Меня зовут"));
        p->send_text(name);
        p->send_key("Enter");
        return p;
    }

    std::size_t loans_on_file() {
        fs::path previous = fs::current_path();
        fs::current_path(dir_.path());
        std::size_t n = 0;
        files::SHARE(LX_DATA);
        files::SET(DAT::GTK);
        for (files::NEXT(LX_DATA); files::ERROR_TEXT().empty(); files::NEXT(LX_DATA)) ++n;
        files::CLOSE(LX_DATA);
        fs::current_path(previous);
        return n;
    }

    test_support::ScratchDir dir_{"loans-e2e"};
};

TEST_F(LoanStory, ALoanIsRecordedSeenFromBothSidesChangedAndDeleted) {
    {
        auto ivan = station("ivan");
        // "Мои вещи у друзей": no loan yet, so the form for a first one opens.
        ivan->send_key("Enter");
        ASSERT_TRUE(ivan->wait_for_text("Когда вернет"));
        ASSERT_TRUE(ivan->wait_for_text("Срок возврата"));
        ivan->send_text("Палатка");
        ivan->send_key("Enter");
        // "P" is no member: the member list opens at the first name not below
        // it, and Enter picks PETR.
        ivan->send_text("p");
        ivan->send_key("Enter");
        ASSERT_TRUE(ivan->wait_for_text("Члены клуба проката"));
        ivan->send_key("Enter");
        ASSERT_TRUE(
            ivan->wait_for([](const PtyProgram& s) { return !s.contains("Члены клуба проката"); },
                           "the member list closed"));
        ivan->send_text("010327");
        ivan->send_key("Enter");
        ASSERT_TRUE(ivan->wait_for(
            [](const PtyProgram& s) {
                return !s.contains("Срок возврата") &&
                       s.text(kFirstRow, kLentThing, 7) == "Палатка" &&
                       s.text(kFirstRow, kLentFriend, 4) == "PETR" &&
                       s.text(kFirstRow, kLentDue, 8) == " 1-03-27" &&
                       s.cell(kFirstRow, kLentThing).attr() == 0xE1;
            },
            "the new loan in IVAN's list under the bar"));
        ivan->send_key("F10");
        ASSERT_TRUE(ivan->wait_for_text("Меня зовут"));
        ivan->send_key("F10");
        EXPECT_EQ(ivan->wait_exit(), 0) << ivan->dump();
    }
    EXPECT_EQ(loans_on_file(), 1u);

    auto petr = station("PETR");
    // "Вещи друзей у меня": the thing IVAN lent, IVAN as typed at his station.
    petr->send_key("Down");
    petr->send_key("Enter");
    ASSERT_TRUE(petr->wait_for(
        [](const PtyProgram& s) {
            return s.contains("Когда вернуть") &&
                   s.text(kFirstRow, kBorrowedThing, 7) == "Палатка" &&
                   s.text(kFirstRow, kBorrowedFriend, 4) == "ivan" &&
                   s.text(kFirstRow, kBorrowedDue, 8) == " 1-03-27";
        },
        "IVAN's thing among the things PETR has"));

    // Change: Enter opens the form; the thing and the owner stay, the due
    // date is typed over.
    petr->send_key("Enter");
    ASSERT_TRUE(petr->wait_for_text("Изменение полей записи"));
    petr->send_key("Enter");
    petr->send_key("Enter");
    petr->send_text("150427");
    petr->send_key("Enter");
    ASSERT_TRUE(petr->wait_for(
        [](const PtyProgram& s) {
            return !s.contains("Срок возврата") && s.text(kFirstRow, kBorrowedDue, 8) == "15-04-27";
        },
        "the changed due date in the list"));

    // Delete: Del, then Enter at the confirmation. The list is empty then, so
    // it offers the form for a new loan, which Ctrl+Esc (F10) leaves.
    petr->send_key("Del");
    ASSERT_TRUE(petr->wait_for_text("Нажмите Enter для удаления зап"));  // the line holds 30
    petr->send_key("Enter");
    ASSERT_TRUE(petr->wait_for_text("Добавление новой записи"));
    petr->send_key("F10");
    ASSERT_TRUE(petr->wait_for([](const PtyProgram& s) { return !s.contains("Когда вернуть"); },
                               "back in the menu"));
    petr->send_key("F10");
    EXPECT_EQ(petr->wait_exit(), 0) << petr->dump();
    EXPECT_EQ(loans_on_file(), 0u);
}

}  // namespace
}  // namespace e2e
