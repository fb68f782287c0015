/*
 * Defines the program's globals, the two record buffers, and the data files with their keys, and
 * reads and checks the owner setting. Objects here are initialised from top to bottom, so each
 * buffer precedes the File that takes its address, and each File precedes its Key objects. The
 * File declarations call owner_identifier during that initialisation, so a later change of the
 * environment does not reach them.
 */
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "data/globals.hpp"
#include "data/lx_cust.hpp"
#include "data/lx_data.hpp"
#include "data/owner.hpp"
#include "runtime/text/cp866.hpp"

// Globals and buffers first: the files below bind to the buffers.
std::int16_t ACTION = 0;
// Ten blanks and no terminator, the same form as the user-name fields of the records.
char MY_NAME[10] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
std::int32_t TODAY_DATE = 0;
char MESSAGE[30] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

namespace data {

// Does not judge the value; owner_setting_fault does that separately.
std::string owner_identifier() {
    constexpr const char* kBuiltIn = "RTWP";
    const char* setting = std::getenv("LOANDEX_OWNER");
    return setting ? std::string(setting) : std::string(kBuiltIn);
}

namespace {

constexpr std::size_t kIdentifierLength = 4;
constexpr std::size_t kShortestPassphrase = 12;

// The characters of `value` in the codeset; none when one is not a printable
// character of it.
std::optional<std::size_t> printable_characters(std::string_view value, bool cp866) {
    // The loop counts characters while its body advances pos by bytes: the UTF-8 bytes D0 AF 31
    // count as 2, but as 3 in CP866.
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < value.size(); ++count) {
        char32_t c = 0;
        if (cp866) {
            // Without the cast, a signed char from 0x80 up would become a huge char32_t value.
            c = static_cast<unsigned char>(value[pos++]);
        } else {
            const std::size_t from = pos;
            c = cp866::decode_utf8(value, pos);
            // well-formed only: what was read is the shortest form of a
            // code point that is no surrogate
            std::string again;
            // For a surrogate or a value past U+10FFFF `again` stays empty and cannot match the
            // bytes read.
            if (c < 0x110000 && (c < 0xD800 || c > 0xDFFF)) cp866::append_utf8(again, c);
            if (again != value.substr(from, pos - from)) return std::nullopt;
        }
        // From 0x7F, CP866 refuses that one code only, since 0x80 is already a letter there; UTF-8
        // refuses up to 0x9F.
        if (c < 0x20 || (c >= 0x7F && c < (cp866 ? 0x80 : 0xA0))) return std::nullopt;
    }
    return count;
}

}  // namespace

std::optional<std::string> owner_setting_fault(std::string_view value, bool cp866) {
    std::string rule =
        ". It must be unset (the built-in identifier), an identifier of exactly 4 characters or "
        "a passphrase of at least 12, of printable characters of the terminal's codeset (";
    rule += cp866 ? "CP866)." : "UTF-8).";
    const std::optional<std::size_t> length = printable_characters(value, cp866);
    // This test comes first because the later ones dereference the length.
    if (!length) return "LOANDEX_OWNER holds a byte that is not a printable character" + rule;
    if (*length == 0) return "LOANDEX_OWNER is set but empty" + rule;
    // Lengths 4 and 12 pass; 8 is refused, being neither an identifier nor a long enough
    // passphrase.
    if (*length != kIdentifierLength && *length < kShortestPassphrase)
        return "LOANDEX_OWNER has " + std::to_string(*length) + " characters" + rule;
    return std::nullopt;
}

std::optional<std::string> owner_setting_fault(bool cp866) {
    const char* setting = std::getenv("LOANDEX_OWNER");
    if (!setting) return std::nullopt;
    return owner_setting_fault(setting, cp866);
}

}  // namespace data

namespace CST {

// Value-initialisation zeroes PHONE, so the buffer starts in the state that clear() leaves.
Record RECORD = [] {
    Record r{};
    data::blank(r.USRNAM);
    data::blank(r.FULLNAM);
    data::blank(r.ADDR);
    return r;
}();

// Clears in place through the references into RECORD, the buffer whose address LX_CUST holds.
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

// With folding and uniqueness together, "anna" and "ANNA" are the same user name, and the second
// is a duplicate.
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
    },
    &CST::RECORD);

// Neither key is unique, as a member may lend one friend two things due the same day. ENDTIME is
// typed Long because its little-endian bytes do not sort as text: 256 (00 01 00 00) would come
// before 1 (01 00 00 00).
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
    },
    &DAT::RECORD);

// The number is the key's position in its file's .keys list, so reordering that list means
// changing it here too.
const files::Key CST::NAME(LX_CUST, 0);
const files::Key DAT::GTK(LX_DATA, 0);
const files::Key DAT::TFK(LX_DATA, 1);
