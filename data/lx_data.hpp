#pragma once
// LX_DATA, the loan file: one record per thing one member lent another.

#include "data/fields.hpp"
#include "runtime/files/files.hpp"

namespace DAT {

struct Record {
    char SUBJ[30];       // the thing lent
    char OWNER[10];      // user name of the member who owns it and lent it
    char USER[10];       // user name of the member who has it
    data::Long BEGTIME;  // day number of the day the loan began
    data::Long ENDTIME;  // day number of the day the thing is due back

    friend bool operator==(const Record&, const Record&) = default;
};
static_assert(sizeof(Record) == 58);
static_assert(offsetof(Record, OWNER) == 30 && offsetof(Record, USER) == 40 &&
              offsetof(Record, BEGTIME) == 50 && offsetof(Record, ENDTIME) == 54);

extern Record RECORD;
inline auto& SUBJ = RECORD.SUBJ;
inline auto& OWNER = RECORD.OWNER;
inline auto& USER = RECORD.USER;
inline auto& BEGTIME = RECORD.BEGTIME;
inline auto& ENDTIME = RECORD.ENDTIME;

void clear();

// Which user-name field of a loan is the current user's and which the
// friend's: the lists and forms of lent and of borrowed things are one list
// and one form told apart by this.
struct Sides {
    char (Record::*self)[10];
    char (Record::*partner)[10];
};
inline constexpr Sides kLent{&Record::OWNER, &Record::USER};      // the user lent the thing
inline constexpr Sides kBorrowed{&Record::USER, &Record::OWNER};  // the user has it

// DAT:GTK: OWNER, ENDTIME, USER (the things a member lent, soonest due first).
// Key file LX_DATA.K01.
extern const files::Key GTK;
// DAT:TFK: USER, ENDTIME, OWNER (the things a member borrowed). LX_DATA.K02.
extern const files::Key TFK;

}  // namespace DAT

extern files::File LX_DATA;
