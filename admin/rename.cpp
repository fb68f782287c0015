#include <algorithm>
#include <ostream>
#include <set>

#include "admin/club.hpp"
#include "admin/commands.hpp"
#include "admin/failure.hpp"
#include "admin/member_index.hpp"
#include "admin/progress.hpp"
#include "admin/text.hpp"
#include "admin/waits.hpp"
#include "runtime/files/codes.hpp"

namespace admin {
namespace {

constexpr std::size_t kBatch = 256;  // loans a batch renames: its lock is brief

using Name = char[10];

bool names(const Name& field, const std::string& folded) {
    return MemberIndex::folded({field, sizeof field}) == folded;
}

// The record number of the member the key finds for `name`; 0 for none.
std::int32_t member_named(Members& members, const std::string& name) {
    CST::Record wanted{};
    data::put_text(wanted.USRNAM, name);
    std::swap(wanted, members.record);
    files::GET(members.file, members.name);
    const int code = files::ERROR_CODE();
    std::swap(wanted, members.record);
    if (code == files::kRecordNotFound) return 0;
    if (code != 0) failed(members.file);
    return files::POINTER(members.file);
}

// The member's record renamed under her hold, as the member form writes it:
// the wait for another station's hold, then the record read again.
void rename_record(Members& members, std::int32_t number, const std::string& old_folded,
                   const std::string& new_name) {
    for (int attempt = 0;; ++attempt) {
        files::HOLD(members.file);
        files::GET(members.file, number);
        if (files::ERROR_CODE() != 0 || !names(members.record.USRNAM, old_folded)) {
            files::RELEASE(members.file);
            throw Failure(members.file.decl().file_name + ": the member " + utf8_of(old_folded) +
                          " was changed or deleted by another station meanwhile; nothing "
                          "renamed");
        }
        data::put_text(members.record.USRNAM, new_name);
        files::PUT(members.file);
        const int code = files::ERROR_CODE();
        if (code == 0) return;
        if (code == files::kDuplicateKey)
            throw Failure(utf8_of(new_name) + ": another member took the name meanwhile");
        // the hold waited out and cleared by another station: read again
        if (code != files::kRecordNotAvailable || attempt == 2) failed(members.file);
    }
}

// The loans that name `name` (owner or user), by record number, from the
// key whose first component is the field.
void loans_naming(Loans& loans, const files::Key& key, const std::string& name,
                  std::set<std::int32_t>& found) {
    std::string value(sizeof(Name), ' ');
    std::copy(name.begin(), name.end(), value.begin());
    files::SET(key, files::Range::prefix(value));
    for (files::NEXT(loans.file); files::ERROR_CODE() == 0; files::NEXT(loans.file))
        found.insert(files::POINTER(loans.file));
    if (files::ERROR_CODE() != files::kRecordNotAvailable) failed(loans.file);
}

struct Moved {
    std::size_t owner = 0, user = 0;
};

// Renames the loan's fields that name the old name; false when none does
// (it moved on meanwhile: renamed, changed or deleted).
bool rename_fields(DAT::Record& loan, const std::string& old_folded, const std::string& new_name,
                   Moved& moved) {
    bool any = false;
    if (names(loan.OWNER, old_folded)) {
        data::put_text(loan.OWNER, new_name);
        ++moved.owner;
        any = true;
    }
    if (names(loan.USER, old_folded)) {
        data::put_text(loan.USER, new_name);
        ++moved.user;
        any = true;
    }
    return any;
}

// One loan under its hold, as a form writes one: the wait for another
// station's hold, the record read again, then written.
void rename_held(Loans& loans, std::int32_t number, const std::string& old_folded,
                 const std::string& new_name, Moved& moved) {
    for (int attempt = 0;; ++attempt) {
        files::HOLD(loans.file);
        files::GET(loans.file, number);
        if (files::ERROR_CODE() == files::kRecordNotFound) return;  // deleted meanwhile
        if (files::ERROR_CODE() != 0) failed(loans.file);
        Moved these;
        if (!rename_fields(loans.record, old_folded, new_name, these)) {
            files::RELEASE(loans.file);
            return;
        }
        files::PUT(loans.file);
        if (files::ERROR_CODE() == 0) {
            moved.owner += these.owner;
            moved.user += these.user;
            return;
        }
        if (files::ERROR_CODE() != files::kRecordNotAvailable || attempt == 2) failed(loans.file);
    }
}

// A batch of loans renamed as one commit; false, with nothing written, when
// a loan of it is held by another station (its loans then go one by one).
bool rename_batch(Loans& loans, const std::vector<std::int32_t>& numbers,
                  const std::string& old_folded, const std::string& new_name, Moved& moved) {
    Moved these;
    files::Batch batch(loans.file);
    if (files::ERROR_CODE() != 0) failed(loans.file);
    for (std::int32_t n : numbers) {
        files::GET(loans.file, n);
        if (files::ERROR_CODE() == files::kRecordNotFound) continue;
        if (files::ERROR_CODE() != 0) failed(loans.file);
        if (!rename_fields(loans.record, old_folded, new_name, these)) continue;
        files::PUT(loans.file);
        if (files::ERROR_CODE() != 0) break;
    }
    batch.commit();
    if (files::ERROR_CODE() == files::kRecordNotAvailable) return false;
    if (files::ERROR_CODE() != 0) failed(loans.file);
    moved.owner += these.owner;
    moved.user += these.user;
    return true;
}

}  // namespace

int rename_member(const std::string& dir, const std::string& old_name, const std::string& new_name,
                  std::ostream& out) {
    const std::string old_folded = MemberIndex::folded(old_name);
    Members members(dir);
    open(members.file, Use::Write);
    const std::string cust = members.file.decl().file_name;
    const std::int32_t old_member = member_named(members, old_name);
    const std::int32_t new_member = member_named(members, new_name);
    if (old_member != 0 && new_member != 0 && new_member != old_member)
        throw Failure(utf8_of(new_name) + ": the name of another member already");
    if (old_member == 0 && new_member == 0)
        throw Failure(cust + ": no member " + utf8_of(old_name) + " (nor " + utf8_of(new_name) +
                      ")");
    if (old_member != 0) {
        rename_record(members, old_member, old_folded, new_name);
        out << cust << ": " << utf8_of(old_name) << " renamed " << utf8_of(new_name) << '\n';
    } else {
        // a rename that stopped: the member is renamed, her loans may not all be
        out << cust << ": " << utf8_of(new_name) << " is a member and " << utf8_of(old_name)
            << " none; the loans that name " << utf8_of(old_name) << " follow\n";
    }
    files::CLOSE(members.file);

    Loans loans(dir);
    open(loans.file, Use::Write);
    std::set<std::int32_t> found;
    loans_naming(loans, loans.gtk, old_name, found);
    loans_naming(loans, loans.tfk, old_name, found);
    const std::vector<std::int32_t> numbers(found.begin(), found.end());
    Moved moved;
    {
        ProgressBar bar("rename " + loans.file.decl().label);
        for (std::size_t first = 0; first < numbers.size(); first += kBatch) {
            const std::vector<std::int32_t> chunk(
                numbers.begin() + static_cast<std::ptrdiff_t>(first),
                numbers.begin() +
                    static_cast<std::ptrdiff_t>(std::min(first + kBatch, numbers.size())));
            if (!rename_batch(loans, chunk, old_folded, new_name, moved))
                for (std::int32_t n : chunk) rename_held(loans, n, old_folded, new_name, moved);
            bar.show(first + chunk.size(), numbers.size());
        }
    }
    out << loans.file.decl().file_name << ": " << moved.owner << " loans as owner and "
        << moved.user << " as user renamed " << utf8_of(new_name) << '\n';
    return kDone;
}

}  // namespace admin
