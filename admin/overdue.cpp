/*
 * Lists the loans whose due date lies before the given day, with the names and phones of owner and
 * user, as a table or as CSV. Members are read into an index first; the loans are then walked
 * once, the late ones copied and sorted, and each person looked up in the index. Both layouts
 * print the same rows, so a change of columns has to be made in both headings.
 */
#include <algorithm>
#include <ostream>

#include "admin/club.hpp"
#include "admin/commands.hpp"
#include "admin/csv.hpp"
#include "admin/dates.hpp"
#include "admin/member_index.hpp"
#include "admin/progress.hpp"
#include "admin/table.hpp"
#include "admin/text.hpp"
#include "runtime/files/codes.hpp"
#include "runtime/files/keeper.hpp"

namespace admin {
namespace {

struct Late {
    DAT::Record loan;
    std::int32_t due;
};

struct Contact {
    std::string name, phone;
};

}  // namespace

int overdue(const std::string& dir, std::int32_t today, std::ostream& out, Layout layout) {
    Members members(dir);
    open(members.file, Use::Read);
    const MemberIndex index(members);
    // The index holds copies of the records, so the member file need not stay open during the walk
    // over the loans.
    files::CLOSE(members.file);

    Loans loans(dir);
    open(loans.file, Use::Read);
    std::vector<Late> late;
    {
        const std::uint64_t total = files::record_count(loans.file);
        // The enclosing block ends the bar before anything is written to out.
        ProgressBar bar("overdue " + loans.file.decl().label);
        std::uint64_t done = 0;
        files::SET(loans.gtk);
        for (files::NEXT(loans.file); files::ERROR_CODE() == 0; files::NEXT(loans.file)) {
            const std::int32_t due = loans.record.ENDTIME.get();
            // A due date of 0 is left out, as it would otherwise count as earlier than any day. A
            // loan due today is not late yet. The record is copied because the next NEXT reads
            // into the same buffer.
            if (due != 0 && due < today) late.push_back({loans.record, due});
            bar.show(++done, total);
        }
        if (files::ERROR_CODE() != files::kRecordNotAvailable) failed(loans.file);
    }
    // most overdue first; among equal dates the key's order (owner, then user) stays
    std::stable_sort(late.begin(), late.end(),
                     [](const Late& a, const Late& b) { return a.due < b.due; });

    const bool csv = layout == Layout::Csv;
    // the member a name field names, as the member form shows her (none: no member)
    auto contact = [&](std::string_view name) -> Contact {
        const CST::Record* m = index.find(name);
        // CSV leaves the name empty, so that a note is not taken for a name.
        if (!m) return {csv ? "" : "(no member)", ""};
        const std::int64_t phone = m->PHONE.get();
        return {utf8_of(m->FULLNAM), csv ? phone_text(phone) : phone_shown(phone)};
    };
    std::vector<std::vector<std::string>> rows;
    for (const Late& l : late) {
        const Contact owner = contact({l.loan.OWNER, sizeof l.loan.OWNER});
        const Contact user = contact({l.loan.USER, sizeof l.loan.USER});
        // The order of the values must match both headings below. Dates are day counts, so the
        // last value is a plain difference: a loan due yesterday gives 1.
        rows.push_back({utf8_of(l.loan.SUBJ), utf8_of(l.loan.OWNER), owner.name, owner.phone,
                        utf8_of(l.loan.USER), user.name, user.phone, iso_date(l.due),
                        std::to_string(today - l.due)});
    }
    if (csv) {
        std::string text;
        csv::append_record(text, {"thing", "owner", "owner_name", "owner_phone", "user",
                                  "user_name", "user_phone", "due", "days_overdue"});
        for (const auto& row : rows) csv::append_record(text, row);
        out << text;
        return kDone;
    }
    print_table(out,
                {{"Thing"},
                 {"Owner"},
                 {"Owner's name"},
                 {"Phone"},
                 {"User"},
                 {"User's name"},
                 {"Phone"},
                 {"Due"},
                 {"Days", true}},
                rows);
    out << late.size() << (late.size() == 1 ? " loan" : " loans") << " overdue on "
        << iso_date(today) << '\n';
    return kDone;
}

}  // namespace admin
