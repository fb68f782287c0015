/*
 * Collects the loans past their due date in one walk along the key, sorts them and prints them as
 * an aligned text table. Printing waits until the walk is over, because the order and the column
 * widths depend on all the rows. Widths are counted in shown characters, since one character may
 * take several bytes in the UTF-8 output.
 */
#include <algorithm>
#include <ostream>

#include "admin/club.hpp"
#include "admin/commands.hpp"
#include "admin/dates.hpp"
#include "admin/progress.hpp"
#include "admin/text.hpp"
#include "runtime/files/codes.hpp"
#include "runtime/files/keeper.hpp"

namespace admin {
namespace {

struct Late {
    // A copy of the record, since the following NEXT fills the set's one buffer again.
    DAT::Record loan;
    std::int32_t due;
};

// Text padded to a width of characters (UTF-8 bytes are not characters).
std::string padded(const std::string& utf8, std::size_t shown, std::size_t width) {
    // Text wider than the column gets no padding; the comparison keeps the unsigned subtraction
    // from wrapping round.
    return utf8 + std::string(width > shown ? width - shown : 0, ' ');
}

}  // namespace

int overdue(const std::string& dir, std::int32_t today, std::ostream& out) {
    Loans loans(dir);
    open(loans.file, Use::Read);
    std::vector<Late> late;
    {
        const std::uint64_t total = files::record_count(loans.file);
        // Lives only in this block, so its destructor clears the progress line before the table is
        // printed.
        ProgressBar bar("overdue " + loans.file.decl().label);
        std::uint64_t done = 0;
        files::SET(loans.gtk);
        for (files::NEXT(loans.file); files::ERROR_CODE() == 0; files::NEXT(loans.file)) {
            const std::int32_t due = loans.record.ENDTIME.get();
            if (due != 0 && due < today) late.push_back({loans.record, due});
            bar.show(++done, total);
        }
        // A walk that broke off throws before anything is printed, so a partial list does not pass
        // for the whole.
        if (files::ERROR_CODE() != files::kRecordNotAvailable) failed(loans.file);
    }
    // oldest first; among equal dates the key's order (owner, then user) stays
    std::stable_sort(late.begin(), late.end(),
                     [](const Late& a, const Late& b) { return a.due < b.due; });

    const std::string headings[] = {"Thing", "Owner", "User", "Due", "Days"};
    // The starting widths fit the headings, and 10 fits a YYYY-MM-DD date, so the Due column is
    // not measured below.
    std::size_t widths[] = {5, 5, 4, 10, 4};
    for (const Late& l : late) {
        widths[0] = std::max(widths[0], shown_width({l.loan.SUBJ, sizeof l.loan.SUBJ}));
        widths[1] = std::max(widths[1], shown_width({l.loan.OWNER, sizeof l.loan.OWNER}));
        widths[2] = std::max(widths[2], shown_width({l.loan.USER, sizeof l.loan.USER}));
        // Due yesterday counts as 1 day; the filter above lets no smaller number through.
        widths[4] = std::max(widths[4], std::to_string(today - l.due).size());
    }
    std::string line;
    for (std::size_t c = 0; c < 4; ++c)
        line += padded(headings[c], headings[c].size(), widths[c] + 2);
    out << line << headings[4] << '\n';
    line.clear();
    for (std::size_t c = 0; c < 5; ++c) line += std::string(widths[c], '-') + (c < 4 ? "  " : "");
    out << line << '\n';
    for (const Late& l : late) {
        const std::string_view cells[] = {{l.loan.SUBJ, sizeof l.loan.SUBJ},
                                          {l.loan.OWNER, sizeof l.loan.OWNER},
                                          {l.loan.USER, sizeof l.loan.USER}};
        line.clear();
        for (std::size_t c = 0; c < 3; ++c)
            line += padded(utf8_of(cells[c]), shown_width(cells[c]), widths[c] + 2);
        const std::string days = std::to_string(today - l.due);
        // Days are set to the right: 12 in a column of 4 gets two more spaces before it.
        line += iso_date(l.due) + "  " + std::string(widths[4] - days.size(), ' ') + days;
        out << line << '\n';
    }
    out << late.size() << (late.size() == 1 ? " loan" : " loans") << " overdue on "
        << iso_date(today) << '\n';
    return kDone;
}

}  // namespace admin
