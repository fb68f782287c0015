/*
 * Checks both file sets of a directory for faults and, when the caller wants notes, compares them
 * with each other. The first pass prints what files::check_set finds in each set; if either has a
 * problem, the exit code is settled there. Otherwise the member names are indexed, the loans are
 * walked once against that index, and those with an unknown owner or user are printed in order of
 * record number.
 */
#include <algorithm>
#include <ostream>

#include "admin/club.hpp"
#include "admin/commands.hpp"
#include "admin/dates.hpp"
#include "admin/member_index.hpp"
#include "admin/text.hpp"
#include "admin/waits.hpp"
#include "runtime/files/codes.hpp"
#include "runtime/files/keeper.hpp"

namespace admin {
namespace {

// Holds a copy of the loan, since the next NEXT reads over the buffer in Loans. At least one of
// the two flags is false in those collected.
struct Orphan {
    std::int32_t number;
    DAT::Record loan;
    bool owner_known, user_known;
};

// The loans whose owner or user is no member, by record number. Each set is
// read as of its own moment, as the check reads them.
std::vector<Orphan> loans_naming_no_member(const std::string& dir) {
    Members members(dir);
    open(members.file, Use::Read);
    const MemberIndex index(members);
    Loans loans(dir);
    open(loans.file, Use::Read);
    std::vector<Orphan> found;
    files::SET(loans.gtk);
    // A code other than 0 ends the walk, the ordinary end included; the test after the loop tells
    // that end from a failed read, so a partial list is not returned as a whole one.
    for (files::NEXT(loans.file); files::ERROR_CODE() == 0; files::NEXT(loans.file)) {
        const bool owner = index.find(loans.record.OWNER) != nullptr;
        const bool user = index.find(loans.record.USER) != nullptr;
        if (!owner || !user)
            found.push_back({files::POINTER(loans.file), loans.record, owner, user});
    }
    if (files::ERROR_CODE() != files::kRecordNotAvailable) failed(loans.file);
    // The walk follows the gtk key, not the record numbers, hence the sort.
    std::sort(found.begin(), found.end(),
              [](const Orphan& a, const Orphan& b) { return a.number < b.number; });
    return found;
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

void note(std::ostream& out, const std::string& file, const Orphan& o) {
    const DAT::Record& r = o.loan;
    // A day number of 0 prints as none. The last branch of the wording relies on one of the flags
    // being false.
    out << "note: " << file << " record " << o.number << " (thing " << quoted(utf8_of(r.SUBJ))
        << ", owner " << quoted(utf8_of(r.OWNER)) << ", user " << quoted(utf8_of(r.USER))
        << ", began " << (r.BEGTIME.get() ? iso_date(r.BEGTIME.get()) : "none") << ", due "
        << (r.ENDTIME.get() ? iso_date(r.ENDTIME.get()) : "none") << "): "
        << (!o.owner_known && !o.user_known ? "neither its owner nor its user is a member"
            : !o.owner_known                ? "its owner is no member"
                                            : "its user is no member")
        << '\n';
}

}  // namespace

int check(const std::string& dir, std::ostream& out, Notes notes) {
    bool sound = true;
    // The second set is checked even when the first has faults, so one run reports on both.
    for (const files::File* declared : {&LX_CUST, &LX_DATA}) {
        const files::FileDecl decl = declared_in(dir, *declared);
        working_on(decl);
        const std::vector<std::string> problems = files::check_set(decl);
        for (const std::string& problem : problems) out << problem << '\n';
        if (problems.empty()) out << decl.file_name << ": sound\n";
        sound = sound && problems.empty();
    }
    // Loans may name no member (one deleted, or renamed in the member form,
    // keeps her loans' names): the records are whole, so these are notes,
    // read only from sets found sound.
    if (!sound || notes == Notes::None) return sound ? kDone : kFailed;
    const std::vector<Orphan> orphans = loans_naming_no_member(dir);
    const std::string file = declared_in(dir, LX_DATA).file_name;
    for (const Orphan& o : orphans) note(out, file, o);
    if (!orphans.empty())
        out << "note: " << orphans.size() << (orphans.size() == 1 ? " loan names" : " loans name")
            << " no member"
            << (notes == Notes::Strict ? " (--strict: counted as faults)"
                                       : " (allowed; --strict counts them as faults)")
            << '\n';
    return notes == Notes::Strict && !orphans.empty() ? kFailed : kDone;
}

}  // namespace admin
