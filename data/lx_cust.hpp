#pragma once
// LX_CUST, the member file: one record per club member, keyed by user name.

#include "data/fields.hpp"
#include "runtime/files/files.hpp"

namespace CST {

struct Record {
    char USRNAM[10];       // user name: unique among members; loans refer to it
    char FULLNAM[40];      // full name
    char ADDR[40];         // address
    data::Decimal7 PHONE;  // phone number, up to 7 digits; 0: none

    friend bool operator==(const Record&, const Record&) = default;
};
static_assert(sizeof(Record) == 94);
static_assert(offsetof(Record, FULLNAM) == 10 && offsetof(Record, ADDR) == 50 &&
              offsetof(Record, PHONE) == 90);

// The one record buffer of LX_CUST, through which every operation reads and
// writes; its fields by their own names.
extern Record RECORD;
inline auto& USRNAM = RECORD.USRNAM;
inline auto& FULLNAM = RECORD.FULLNAM;
inline auto& ADDR = RECORD.ADDR;
inline auto& PHONE = RECORD.PHONE;

// Blanks in the texts, zero in the numbers.
void clear();

// CST:NAME: USRNAM, unique, Latin letters folded. Key file LX_CUST.K01.
extern const files::Key NAME;

}  // namespace CST

extern files::File LX_CUST;
