/*
 * Adds members from a CSV file to the member file and keeps going past the lines it has to refuse.
 * The whole file is read into memory and its header matched to the member columns before the
 * member set is opened, so a bad header is reported without touching that set. Each later line is
 * checked, converted into the set's record buffer and added, and counts as added or refused unless
 * it is blank. When an exception ends the run, the counts and the line are reported before it
 * passes on.
 */
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>

#include "admin/club.hpp"
#include "admin/columns.hpp"
#include "admin/commands.hpp"
#include "admin/csv.hpp"
#include "admin/failure.hpp"
#include "admin/progress.hpp"
#include "admin/text.hpp"
#include "data/fields.hpp"
#include "data/member_rules.hpp"
#include "runtime/files/codes.hpp"

namespace admin {
namespace {

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure(path + ": cannot be read: " + std::strerror(errno));
    std::ostringstream text;
    // An empty file inserts nothing and sets failbit on text alone, which is not looked at; the
    // caller then gets an empty string.
    text << in.rdbuf();
    if (in.bad()) throw Failure(path + ": cannot be read: " + std::strerror(errno));
    return text.str();
}

// Where each member column stands in the file's header row.
std::array<std::size_t, kMemberColumns.size()> places(const csv::Record& header,
                                                      const std::string& path) {
    std::array<std::size_t, kMemberColumns.size()> at{};
    // As many fields as columns, and every column found, leaves no room for a missing or an extra
    // one. A header phone,user_name,full_name,address gives at = {1, 2, 3, 0}.
    bool ok = header.error.empty() && header.fields.size() == kMemberColumns.size();
    for (std::size_t c = 0; ok && c < kMemberColumns.size(); ++c) {
        auto found = std::find(header.fields.begin(), header.fields.end(), kMemberColumns[c]);
        ok = found != header.fields.end();
        at[c] = static_cast<std::size_t>(found - header.fields.begin());
    }
    if (!ok) {
        std::string names;
        for (std::string_view c : kMemberColumns)
            names += (names.empty() ? "" : ",") + std::string(c);
        throw Failure(path + ":" + std::to_string(header.line) +
                      ": the first line must name the columns " + names + " (in any order)");
    }
    return at;
}

// Fills the record from one line's fields as the member form would take
// them; the reason when it would not.
std::string fill(CST::Record& r, const std::vector<std::string>& fields,
                 const std::array<std::size_t, kMemberColumns.size()>& at) {
    // The order must stay that of the first three member columns, since c picks the rule, the
    // column's name and its place in the line alike.
    const CST::TextRule rules[] = {CST::kUserNameRule, CST::kFullNameRule, CST::kAddressRule};
    std::string typed[3];
    for (std::size_t c = 0; c < 3; ++c) {
        Entered e = enter(fields[at[c]], rules[c]);
        if (!e.refusal.empty()) return std::string(kMemberColumns[c]) + ": " + e.refusal;
        typed[c] = std::move(e.cp866);
    }
    const std::string& phone = fields[at[3]];
    std::optional<std::int64_t> number = phone_number(phone);
    if (!number) return "phone: \"" + phone + "\" is not six digits (nnnnnn or nn-nn-nn)";
    // The record is written only once all four fields have passed, so a refused line changes
    // nothing in it.
    data::put_text(r.USRNAM, typed[0]);
    data::put_text(r.FULLNAM, typed[1]);
    data::put_text(r.ADDR, typed[2]);
    r.PHONE.set(*number);
    return {};
}

}  // namespace

int import_members(const std::string& dir, const std::string& csv_file, std::ostream& out,
                   std::ostream& err) {
    const std::string text = contents(csv_file);
    csv::Reader reader(text);
    csv::Record record;
    if (!reader.next(record)) throw Failure(csv_file + ": empty, no header row");
    const auto at = places(record, csv_file);

    Members members(dir);
    open(members.file, Use::Create);
    int added = 0, refused = 0;
    auto refuse = [&](int line, const std::string& why) {
        err << csv_file << ":" << line << ": refused: " << why << '\n';
        ++refused;
    };
    auto summary = [&] { out << "added " << added << ", refused " << refused << '\n'; };
    try {
        ProgressBar bar("import " + members.file.decl().label);
        while (reader.next(record)) {
            bar.show(reader.consumed(), text.size());
            // Must come before the field count below, which would refuse a blank line as "1
            // fields, not 4".
            if (record.error.empty() && record.fields.size() == 1 && record.fields[0].empty())
                continue;  // a blank line
            if (!record.error.empty()) {
                refuse(record.line, record.error);
                continue;
            }
            // fill indexes the fields through at without a check of its own, so only lines as wide
            // as the header may reach it.
            if (record.fields.size() != kMemberColumns.size()) {
                refuse(record.line, std::to_string(record.fields.size()) + " fields, not " +
                                        std::to_string(kMemberColumns.size()));
                continue;
            }
            if (std::string why = fill(members.record, record.fields, at); !why.empty()) {
                refuse(record.line, why);
                continue;
            }
            // An error code from ADD refuses this line alone and the loop goes on; only an
            // exception ends the import, and members added before it are not taken back here.
            files::ADD(members.file);
            if (files::ERROR_CODE() == files::kDuplicateKey)
                refuse(record.line, "user name " + utf8_of(members.record.USRNAM) + " is taken");
            else if (files::ERROR_CODE() != 0)
                refuse(record.line, std::to_string(files::ERROR_CODE()) + " " +
                                        std::string(files::ERROR_TEXT()));
            else
                ++added;
        }
    } catch (...) {
        // how far it got, before the failure's own report
        summary();
        // Flushed so that the counts come out before the line on err when both go to the same
        // terminal.
        out.flush();
        err << csv_file << ":" << record.line << ": the import stopped at this line\n";
        throw;
    }
    summary();
    return refused == 0 ? kDone : kSomeRefused;
}

}  // namespace admin
