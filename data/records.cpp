/*
 * Defines the program's shared state: the globals, one record buffer per data file, the two files
 * and their keys. Each file is given the address of its buffer, so field access and file
 * operations meet in the same bytes. Initialisation within a source file runs top to bottom, so
 * the files come before the keys that refer to them. The owner setting is read while the files are
 * constructed.
 */
#include <cstddef>

#include "data/globals.hpp"
#include "data/lx_cust.hpp"
#include "data/lx_data.hpp"
#include "data/owner.hpp"

// Globals and buffers first: the files below bind to the buffers.
std::int16_t ACTION = 0;
char MY_NAME[10] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
std::int32_t TODAY_DATE = 0;
// Thirty blanks and no terminating zero, so a reader must pass the size.
char MESSAGE[30] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

namespace CST {

// The braces zero every byte, which is already 0 for PHONE; the texts need blanks instead.
Record RECORD = [] {
    Record r{};
    data::blank(r.USRNAM);
    data::blank(r.FULLNAM);
    data::blank(r.ADDR);
    return r;
}();

void clear() {
    data::blank(USRNAM);
    data::blank(FULLNAM);
    data::blank(ADDR);
    PHONE = {};
}

}  // namespace CST

namespace DAT {

Record RECORD = [] {
    Record r{};
    data::blank(r.SUBJ);
    data::blank(r.OWNER);
    data::blank(r.USER);
    return r;
}();

void clear() {
    data::blank(SUBJ);
    data::blank(OWNER);
    data::blank(USER);
    BEGTIME = {};
    ENDTIME = {};
}

}  // namespace DAT

using files::KeyPart;
using files::PartType;

files::File LX_CUST(
    files::FileDecl{
        .label = "LX_CUST",
        .file_name = "LX_CUST.DAT",
        .record_length = sizeof(CST::Record),
        .keys = {{.label = "NAME",
                  .parts = {{offsetof(CST::Record, USRNAM), 10, PartType::String}},
                  .unique = true,
                  .fold_latin = true}},
        .may_create = true,
        .reuse_deleted = true,
        .owner = data::owner_identifier(),
        .owner_as_given = data::owner_as_given(),
    },
    &CST::RECORD);

// ENDTIME is declared Long because its bytes are little-endian: compared as plain bytes, day 256
// (00 01 00 00) would sort before day 1 (01 00 00 00). Neither key is unique, since one member may
// lend another several things due the same day.
files::File LX_DATA(
    files::FileDecl{
        .label = "LX_DATA",
        .file_name = "LX_DATA.DAT",
        .record_length = sizeof(DAT::Record),
        .keys = {{.label = "GTK",
                  .parts = {{offsetof(DAT::Record, OWNER), 10, PartType::String},
                            {offsetof(DAT::Record, ENDTIME), 4, PartType::Long},
                            {offsetof(DAT::Record, USER), 10, PartType::String}},
                  .unique = false,
                  .fold_latin = true},
                 {.label = "TFK",
                  .parts = {{offsetof(DAT::Record, USER), 10, PartType::String},
                            {offsetof(DAT::Record, ENDTIME), 4, PartType::Long},
                            {offsetof(DAT::Record, OWNER), 10, PartType::String}},
                  .unique = false,
                  .fold_latin = true}},
        .may_create = true,
        .reuse_deleted = true,
        .owner = data::owner_identifier(),
        .owner_as_given = data::owner_as_given(),
    },
    &DAT::RECORD);

// The number is the key's position in its file's `keys` list, so reordering that list means
// changing it here too.
const files::Key CST::NAME(LX_CUST, 0);
const files::Key DAT::GTK(LX_DATA, 0);
const files::Key DAT::TFK(LX_DATA, 1);
