/*
 * Builds a small, known set of members and loans in the current directory, and reads it back for
 * comparison. The makers throw on the first file error, while the readers gather errors as text,
 * so a damaged file can still be reported on. Records pass through the global buffers of CST and
 * DAT, so these are cleared before each record is filled and again when a maker is done.
 */
#include "tests/faults/club.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "data/fields.hpp"
#include "data/lx_cust.hpp"
#include "data/lx_data.hpp"
#include "runtime/files/files.hpp"
#include "runtime/files/integrity.hpp"
#include "runtime/text/cp866.hpp"

namespace faults {

namespace {

namespace fs = std::filesystem;

// Call it right after a file operation, since it looks at the error that operation left.
void must(const char* what) {
    if (!files::ERROR_TEXT().empty())
        throw std::runtime_error(std::string(what) + ": " + std::string(files::ERROR_TEXT()));
}

void add_member(std::string_view name) {
    CST::clear();
    data::put_text(CST::USRNAM, name);
    data::put_text(CST::FULLNAM, std::string(name) + " FULL NAME");
    files::ADD(LX_CUST);
    must("ADD member");
}

// The added 1000 keeps the names equally long, M1000 to M9999 for i up to 8999, and apart from the
// three standing members.
std::string extra_member(int i) {
    return "M" + std::to_string(1000 + i);
}

void add_loan(std::string_view thing, std::string_view owner, std::string_view user,
              std::int32_t due) {
    DAT::clear();
    data::put_text(DAT::SUBJ, thing);
    data::put_text(DAT::OWNER, owner);
    data::put_text(DAT::USER, user);
    DAT::BEGTIME.set(82000);
    DAT::ENDTIME.set(due);
    files::ADD(LX_DATA);
    must("ADD loan");
}

// Copies each whole record image, since the next read reuses the buffer. On an error, text is
// appended to `error` and what was read so far is returned.
std::multiset<std::string> records(files::File& file, const files::Key& key, std::string& error) {
    std::multiset<std::string> out;
    files::SHARE(file);
    if (!files::ERROR_TEXT().empty()) {
        error += file.decl().label + ": SHARE " + std::string(files::ERROR_TEXT()) + "; ";
        return out;
    }
    files::SET(key);
    for (files::NEXT(file); files::ERROR_CODE() == 0; files::NEXT(file))
        out.insert(
            std::string(reinterpret_cast<const char*>(file.buffer()), file.decl().record_length));
    // Running out of records is the normal end of the loop; any other code means that the reading
    // broke off.
    if (files::ERROR_CODE() != files::kRecordNotAvailable)
        error += file.decl().label + ": NEXT " + std::string(files::ERROR_TEXT()) + "; ";
    files::CLOSE(file);
    return out;
}

std::string printable(const std::string& image) {
    std::string s = cp866::to_utf8(image);
    // For an all-blank image the search gives npos, which plus one is 0, so the whole string is
    // erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

}  // namespace

void make_club() {
    files::set_sync_commits(false);
    files::CREATE(LX_CUST);
    must("CREATE LX_CUST");
    for (std::string_view name : {"IVAN", "PETR", "OLGA"}) add_member(name);
    files::CLOSE(LX_CUST);
    files::CREATE(LX_DATA);
    must("CREATE LX_DATA");
    add_loan("TENT", "IVAN", "PETR", 82600);
    add_loan("LAMP", "IVAN", "OLGA", 82700);
    add_loan("BOOK", "PETR", "IVAN", 82650);
    files::CLOSE(LX_DATA);
    files::set_sync_commits(true);
    CST::clear();
    DAT::clear();
}

void make_club_with_a_full_page() {
    // How many more members fit before the member file grows, found on a
    // club made aside.
    int fit = 0;
    {
        const fs::path here = fs::current_path();
        fs::create_directory("probe");
        fs::current_path("probe");
        make_club();
        files::set_sync_commits(false);
        files::SHARE(LX_CUST);
        const auto size = fs::file_size("LX_CUST.DAT");
        // The member that makes the file grow is counted too, hence the decrement. If the third
        // one grows it, the loop ends with 3 and `fit` becomes 2.
        for (; fs::file_size("LX_CUST.DAT") == size; ++fit) add_member(extra_member(fit));
        --fit;
        files::CLOSE(LX_CUST);
        files::set_sync_commits(true);
        // Leaves the directory before removing it; the file was closed above.
        fs::current_path(here);
        fs::remove_all("probe");
    }
    make_club();
    files::set_sync_commits(false);
    files::SHARE(LX_CUST);
    // The same names in the same order as in the probe, so the file is filled just short of
    // growing and the next such member extends it.
    for (int i = 0; i < fit; ++i) add_member(extra_member(i));
    files::CLOSE(LX_CUST);
    files::set_sync_commits(true);
    CST::clear();
}

Contents read_contents(std::string& error) {
    // Cleared once here, as both reads append to it; it stays empty only if both succeed.
    error.clear();
    Contents c;
    c.members = records(LX_CUST, CST::NAME, error);
    c.loans = records(LX_DATA, DAT::GTK, error);
    return c;
}

std::string integrity_problems() {
    std::string all;
    for (const files::File* f : {&LX_CUST, &LX_DATA})
        for (const std::string& problem : files::check_integrity(f->decl()))
            all += f->decl().label + ": " + problem + "; ";
    return all;
}

std::string difference(const Contents& want, const Contents& got) {
    std::string out;
    auto side = [&](const char* what, const std::multiset<std::string>& a,
                    const std::multiset<std::string>& b) {
        std::vector<std::string> only;
        // Both sets are sorted, as this needs, and duplicates count: an image wanted twice and
        // found once is listed once. A changed record shows up as both missing and extra.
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
