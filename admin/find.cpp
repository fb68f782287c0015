/*
 * Lists the loans whose thing contains a given text. It walks the loans by the gtk key, keeps
 * copies of those that match, sorts them by thing, and prints them as a table with a count below.
 * Both the wanted text and the things pass through caseless() before they are compared.
 */
#include <algorithm>
#include <ostream>

#include "admin/club.hpp"
#include "admin/commands.hpp"
#include "admin/dates.hpp"
#include "admin/progress.hpp"
#include "admin/table.hpp"
#include "admin/text.hpp"
#include "runtime/files/codes.hpp"
#include "runtime/files/keeper.hpp"

namespace admin {

int find_loans(const std::string& dir, const std::string& text_cp866, std::int32_t today,
               std::ostream& out) {
    // When this is empty, find() below matches every thing and all loans are listed.
    const std::string wanted = caseless(text_cp866);
    Loans loans(dir);
    open(loans.file, Use::Read);
    struct Found {
        std::string thing;  // caseless, to sort by
        DAT::Record loan;
    };
    std::vector<Found> found;
    {
        // The enclosing block ends the bar before the table is printed.
        const std::uint64_t total = files::record_count(loans.file);
        ProgressBar bar("find " + loans.file.decl().label);
        std::uint64_t done = 0;
        files::SET(loans.gtk);
        for (files::NEXT(loans.file); files::ERROR_CODE() == 0; files::NEXT(loans.file)) {
            std::string thing = caseless({loans.record.SUBJ, sizeof loans.record.SUBJ});
            if (thing.find(wanted) != std::string::npos)
                found.push_back({std::move(thing), loans.record});
            bar.show(++done, total);
        }
        if (files::ERROR_CODE() != files::kRecordNotAvailable) failed(loans.file);
    }
    // by thing; the key's order (owner, due date, user) among equal ones
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.thing < b.thing; });
    std::vector<std::vector<std::string>> rows;
    for (const Found& f : found) {
        const std::int32_t due = f.loan.ENDTIME.get();
        // Only a due date before today is overdue: with today at 100, 99 gives yes, 100 gives no,
        // and 0, no date, gives no.
        rows.push_back({utf8_of(f.loan.SUBJ), utf8_of(f.loan.OWNER), utf8_of(f.loan.USER),
                        iso_date(due), due != 0 && due < today ? "yes" : "no"});
    }
    print_table(out, {{"Thing"}, {"Owner"}, {"User"}, {"Due"}, {"Overdue"}}, rows);
    out << found.size() << (found.size() == 1 ? " loan" : " loans") << " of a thing holding \""
        << utf8_of(text_cp866) << "\"\n";
    return kDone;
}

}  // namespace admin
