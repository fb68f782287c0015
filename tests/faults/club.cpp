/*
 * Builds a small club of members and loans in the current directory and later reads it back as
 * sets of raw record images, so that two states can be compared byte for byte. A caller makes a
 * club, keeps the contents it expects, and passes them with a later reading to the comparison,
 * which returns an empty string when they agree. All paths are relative, so the current directory
 * decides which club is meant.
 */
#include "tests/faults/club.hpp"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "data/lx_cust.hpp"
#include "runtime/files/files.hpp"
#include "runtime/text/cp866.hpp"
#include "tests/support/club.hpp"

namespace faults {

namespace {

namespace fs = std::filesystem;
using test_support::member;

CST::Record member_named(const std::string& name) {
    return member(name, name + " FULL NAME");
}

// The club with `extra` more members M1000, M1001, ...
void make_club_with(int extra) {
    std::vector<CST::Record> members = {member_named("IVAN"), member_named("PETR"),
                                        member_named("OLGA")};
    for (int i = 0; i < extra; ++i) members.push_back(member_named("M" + std::to_string(1000 + i)));
    test_support::make_club(".", members,
                            {test_support::loan("TENT", "IVAN", "PETR", 82000, 82600),
                             test_support::loan("LAMP", "IVAN", "OLGA", 82000, 82700),
                             test_support::loan("BOOK", "PETR", "IVAN", 82000, 82650)});
}

// Record order is lost but duplicates are kept, so a record stored twice differs from one stored
// once.
template <class Record>
std::multiset<std::string> images(const std::vector<Record>& records) {
    std::multiset<std::string> out;
    for (const Record& r : records)
        out.insert(std::string(reinterpret_cast<const char*>(&r), sizeof r));
    return out;
}

std::string printable(const std::string& image) {
    std::string s = cp866::to_utf8(image);
    // For an all-blank image the search gives npos, and npos + 1 wraps to 0, so the whole text is
    // erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

}  // namespace

void make_club() {
    make_club_with(0);
}

void make_club_with_a_full_page() {
    // How many more members fit before the member file grows, found on a
    // club made aside.
    int fit = 0;
    {
        const fs::path here = fs::current_path();
        fs::create_directory("probe");
        fs::current_path("probe");
        make_club_with(0);
        files::set_sync_commits(false);
        files::SHARE(LX_CUST);
        const auto size = fs::file_size("LX_CUST.DAT");
        for (; fs::file_size("LX_CUST.DAT") == size; ++fit) {
            CST::RECORD = member_named("M" + std::to_string(1000 + fit));
            files::ADD(LX_CUST);
            if (files::ERROR_CODE() != 0) throw std::runtime_error("ADD member");
        }
        // The add that made the file grow was counted too. If M1004 is the first to enlarge it,
        // the loop ends with fit at 5, and 4 is the number that fit: M1000 to M1003.
        --fit;
        files::CLOSE(LX_CUST);
        files::set_sync_commits(true);
        CST::clear();
        fs::current_path(here);
        fs::remove_all("probe");
    }
    make_club_with(fit);
}

// Each file is read in its own try, so a failure in one still leaves the other's records. The
// failed one stays an empty set, which a comparison would report as missing records, so look at
// `error` first.
Contents read_contents(std::string& error) {
    error.clear();
    Contents c;
    try {
        c.members = images(test_support::members_in("."));
    } catch (const std::exception& e) {
        error += std::string(e.what()) + "; ";
    }
    try {
        c.loans = images(test_support::loans_in("."));
    } catch (const std::exception& e) {
        error += std::string(e.what()) + "; ";
    }
    return c;
}

std::string integrity_problems() {
    std::string all;
    for (const std::string& problem : test_support::integrity_problems()) all += problem + "; ";
    return all;
}

// A changed record appears twice, its old image as missing and its new one as extra.
std::string difference(const Contents& want, const Contents& got) {
    std::string out;
    auto side = [&](const char* what, const std::multiset<std::string>& a,
                    const std::multiset<std::string>& b) {
        std::vector<std::string> only;
        // Needs both ranges sorted, which a multiset guarantees. Copies are counted: two wanted
        // and one found gives one missing.
        std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only));
        for (const auto& image : only) out += std::string(what) + " [" + printable(image) + "] ";
    };
    side("missing member", want.members, got.members);
    side("extra member", got.members, want.members);
    side("missing loan", want.loans, got.loans);
    side("extra loan", got.loans, want.loans);
    return out;
}

}  // namespace faults
