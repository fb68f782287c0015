/*
 * Writes one table as CSV by walking its set along a key. export_table picks the set, key, columns
 * and row function, and write_all does the walk: each NEXT fills the set's record buffer, which is
 * made into a row and gathered as text for the stream. The state of the stream is left for the
 * caller to test afterwards.
 */
#include <ostream>

#include "admin/club.hpp"
#include "admin/columns.hpp"
#include "admin/commands.hpp"
#include "admin/csv.hpp"
#include "admin/dates.hpp"
#include "admin/progress.hpp"
#include "admin/text.hpp"
#include "runtime/files/codes.hpp"
#include "runtime/files/keeper.hpp"

namespace admin {
namespace {

template <std::size_t N>
std::vector<std::string> header(const std::array<std::string_view, N>& columns) {
    return {columns.begin(), columns.end()};
}

// The fields stand in the order of kMemberColumns, from which the header is written, so the two
// must change together.
std::vector<std::string> row(const CST::Record& r) {
    return {utf8_of(r.USRNAM), utf8_of(r.FULLNAM), utf8_of(r.ADDR), phone_text(r.PHONE.get())};
}

std::vector<std::string> row(const DAT::Record& r, std::int32_t today) {
    // A loan due today is not yet overdue, and one without a due date (0) never is.
    const std::int32_t due = r.ENDTIME.get();
    return {utf8_of(r.SUBJ),           utf8_of(r.OWNER), utf8_of(r.USER),
            iso_date(r.BEGTIME.get()), iso_date(due),    due != 0 && due < today ? "yes" : "no"};
}

// Every record of the set along `key`, each as a CSV row, in chunks to out.
template <class Set, class Row>
void write_all(Set& set, const files::Key& key, std::vector<std::string> columns, Row make_row,
               std::ostream& out) {
    open(set.file, Use::Read);
    const std::uint64_t total = files::record_count(set.file);
    ProgressBar bar("export " + set.file.decl().label);
    std::string text;
    csv::append_record(text, columns);
    std::uint64_t done = 0;
    files::SET(key);
    for (files::NEXT(set.file); files::ERROR_CODE() == 0; files::NEXT(set.file)) {
        csv::append_record(text, make_row(set.record));
        bar.show(++done, total);
        // Text goes out once it reaches 1,048,576 bytes, so the buffer does not grow with the size
        // of the set.
        if (text.size() >= (1u << 20)) {
            out << text;
            text.clear();
        }
    }
    // Any nonzero code ends the loop; only this one means that the records ran out.
    if (files::ERROR_CODE() != files::kRecordNotAvailable) failed(set.file);
    out << text;
}

}  // namespace

int export_table(const std::string& dir, Table table, std::int32_t today, std::ostream& out) {
    if (table == Table::Members) {
        Members members(dir);
        write_all(
            members, members.name, header(kMemberColumns),
            [](const CST::Record& r) { return row(r); }, out);
    } else {
        Loans loans(dir);
        write_all(
            loans, loans.gtk, header(kLoanColumns),
            [today](const DAT::Record& r) { return row(r, today); }, out);
    }
    return kDone;
}

}  // namespace admin
