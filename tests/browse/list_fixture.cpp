/*
 * Drives the member list headlessly against a real LX_CUST file and turns its screens into View
 * values that tests can compare. SetUp must make the scratch directory current before it opens the
 * file, and TearDown undoes the two in reverse. The record helpers share the one CST buffer and
 * leave it cleared, while run() records a frame and its view side by side.
 */
#include "tests/browse/list_fixture.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "browse/friends_list.hpp"
#include "data/globals.hpp"
#include "data/lx_cust.hpp"
#include "runtime/files/files.hpp"
#include "runtime/text/cp866.hpp"
#include "tests/support/headless_run.hpp"

namespace browse_test {

namespace {

// The list's window: 14x61 at screen row 11, column 10; the rows at window
// rows 8-10, the name at column 15, the phone at 39, the locator at row 4,
// column 40 (0-based screen positions below).
constexpr int kFirstRow = 17;
constexpr int kBarLeft = 22;
// Window and cell positions count from 1, so window column c is screen column 10 + c - 2: 15 gives
// 23.
constexpr int kNameCol = 23;
constexpr int kPhoneCol = 47;

// A plain function cannot carry captures, so run() parks the caller's form here and gives the list
// test_form.
std::function<void()> g_form;
void test_form() {
    g_form();
}

}  // namespace

std::string cells(const term::Frame& frame, int row, int col, int count) {
    std::string cp;
    for (int c = col; c < col + count; ++c) cp += static_cast<char>(frame.at(row, c).ch);
    // On an all-blank run find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // string is erased.
    cp.erase(cp.find_last_not_of(' ') + 1);
    return cp866::to_utf8(cp);
}

// Attribute 1B has background 1 and is no bar; B1 gives 3 after the mask and is.
View view_of(const term::Frame& frame) {
    View v;
    v.list_open = cells(frame, 12, 30, 19) == "Члены клуба проката";
    for (int r = 0; r < 3; ++r) {
        std::string name = cells(frame, kFirstRow + r, kNameCol, 10);
        std::string phone = cells(frame, kFirstRow + r, kPhoneCol, 11);
        v.rows.push_back(phone.empty() ? name : name + " " + phone);
        // The bar is the row drawn off the window's blue background.
        if (((frame.at(kFirstRow + r, kBarLeft).attr >> 4) & 7) != 1) v.bar = r + 1;
    }
    v.locator = cells(frame, 13, 48, 10);
    return v;
}

std::string describe(const View& v) {
    std::string s = "[";
    for (const auto& r : v.rows) s += "'" + r + "' ";
    return s + "] bar " + std::to_string(v.bar) + " locator '" + v.locator + "'";
}

std::vector<int> text_keys(const std::string& utf8) {
    return term::keys_of(cp866::from_utf8(utf8));
}

void ListTest::SetUp() {
    make_directory();
    open_files();
}

void ListTest::make_directory() {
    dir_.emplace("browse", test_support::ScratchDir::Enter::kYes);
}

void ListTest::open_files() {
    files::SHARE(LX_CUST);
    if (files::ERROR_CODE() == files::kFileNotFound) {
        files::CREATE(LX_CUST);
        // The file is closed again so that both paths end with the same shared open.
        files::CLOSE(LX_CUST);
        files::SHARE(LX_CUST);
    }
    ASSERT_EQ(files::ERROR_TEXT(), "");
    ACTION = action::kDone;
    CST::clear();
}

void ListTest::TearDown() {
    files::CLOSE(LX_CUST);
    dir_.reset();
}

std::int32_t ListTest::add(const Member& m) {
    CST::clear();
    std::string name = cp866::from_utf8(m.name);
    // Copies at most the field's size, with no terminator; a longer name is cut.
    std::memcpy(CST::USRNAM, name.data(), std::min(name.size(), sizeof CST::USRNAM));
    std::memcpy(CST::FULLNAM, "Full name", 9);
    CST::PHONE.set(m.phone);
    files::ADD(LX_CUST);
    EXPECT_EQ(files::ERROR_TEXT(), "") << m.name;
    std::int32_t n = files::POINTER(LX_CUST);
    CST::clear();
    return n;
}

void ListTest::add_all(const std::vector<std::string>& names) {
    // The length is in UTF-8 bytes: "ANNA" gets 1004, four Cyrillic letters 1008.
    for (const auto& n : names) add({n, 1000 + static_cast<std::int64_t>(n.size())});
}

std::int32_t ListTest::record_number(const std::string& name) {
    CST::clear();
    std::string cp = cp866::from_utf8(name);
    std::memcpy(CST::USRNAM, cp.data(), std::min(cp.size(), sizeof CST::USRNAM));
    files::GET(LX_CUST, CST::NAME);
    EXPECT_EQ(files::ERROR_TEXT(), "") << name;
    std::int32_t n = files::POINTER(LX_CUST);
    CST::clear();
    return n;
}

void ListTest::remove(const std::string& name) {
    // record_number() leaves CST cleared, so the record is read again by number before the delete.
    files::GET(LX_CUST, record_number(name));
    files::DELETE(LX_CUST);
    EXPECT_EQ(files::ERROR_TEXT(), "") << name;
    CST::clear();
}

std::vector<View> ListTest::run(const std::vector<std::vector<int>>& batches,
                                std::function<void()> form) {
    term::Headless terminal;
    std::vector<View> views;
    frames.clear();
    test_support::Batches feed(terminal, batches, [&](std::size_t i, const term::Frame& screen) {
        frames.push_back(screen);
        views.push_back(view_of(screen));
        // Runs after the snapshot, so what it changes cannot appear in view i.
        if (between) between(i);
    });
    browse::ListDef list = browse::friends_list();
    if (adjust) adjust(list);
    // Applied after adjust, so this form replaces one set there.
    if (form) {
        g_form = std::move(form);
        list.form = &test_form;
    }
    const test_support::Outcome o =
        test_support::run_headless(terminal, [&] { browse::run(list); });
    // Running out of keys passes here because the next check reports it.
    EXPECT_TRUE(o.end == test_support::End::Returned || feed.asked_for_more())
        << "the list ended with " << o.end << " " << o.message;
    EXPECT_FALSE(feed.asked_for_more())
        << "the list asked for a key after the last batch; it showed "
        << (views.empty() ? std::string("nothing") : describe(views.back()));
    EXPECT_TRUE(feed.all_given()) << "the list left before every batch was given";
    // The closing screen makes one view more than the batches given.
    frames.push_back(o.screen);
    views.push_back(view_of(o.screen));
    return views;
}

}  // namespace browse_test
