#pragma once
// Key entries: the key's value taken from a record buffer, encoded so that
// plain byte order is key order, followed by the record number (big-endian),
// so equal key values follow record numbers. String parts keep every byte
// (trailing blanks count), with a-z turned into A-Z where the key folds;
// LONG parts are big-endian with the sign bit flipped, so they sort as signed
// numbers.

#include <cstdint>
#include <vector>

#include "runtime/files/declarations.hpp"

namespace files {

std::size_t key_length(const KeyDecl& key);

// Writes the key value of record into out (key_length bytes).
void encode_key(const KeyDecl& key, const unsigned char* record, unsigned char* out);

// An entry: key value then record number.
std::vector<unsigned char> make_entry(const KeyDecl& key, const unsigned char* record,
                                      std::uint32_t record_number);

inline void put_record_number(unsigned char* p, std::uint32_t n) {
    p[0] = static_cast<unsigned char>(n >> 24);
    p[1] = static_cast<unsigned char>(n >> 16);
    p[2] = static_cast<unsigned char>(n >> 8);
    p[3] = static_cast<unsigned char>(n);
}
inline std::uint32_t get_record_number(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The declaration as stored in the files' headers, to check a file against
// the declaration it is opened with.
std::vector<unsigned char> encode_key_decl(const KeyDecl& key);
std::vector<unsigned char> encode_file_decl(const FileDecl& decl);

// Both kinds of header body keep their declaration from kDeclAt on: its
// length, then its bytes. One too long for the body is refused (fatal
// 90); a stored length that does not fit reads as no declaration.
inline constexpr std::size_t kDeclAt = 64;
void store_decl(const std::vector<unsigned char>& decl, unsigned char* body);
std::vector<unsigned char> stored_decl(const unsigned char* body);

}  // namespace files
