#pragma once
// How the program declares a data file and its keys: what the services
// check a file against on disk, and what every layer below the facade
// (files.hpp) works from.

#include <cstddef>
#include <string>
#include <vector>

namespace files {

enum class PartType { String, Long };

// One component of a key: bytes of the record buffer, ascending.
struct KeyPart {
    std::size_t offset;
    std::size_t size;  // String: its length; Long: 4
    PartType type;
};

struct KeyDecl {
    std::string label;  // "NAME", "GTK", ...
    std::vector<KeyPart> parts;
    bool unique = false;
    bool fold_latin = true;  // a-z compare as A-Z; nothing else is folded
};

struct FileDecl {
    std::string label;      // "LX_CUST"
    std::string file_name;  // "LX_CUST.DAT", relative to the current directory
    std::size_t record_length = 0;
    std::vector<KeyDecl> keys;  // key file k (from 1) is "<stem>.K" + two base-36 digits
    bool may_create = true;
    bool reuse_deleted = true;
    std::string owner;  // the owner secret, the scrambling key's source (owner_key.hpp)
    // The secret's bytes as given where they are not `owner`, else empty:
    // sets made when the secret was not read in the terminal's codeset were
    // keyed by them. Tried only when `owner` does not open a set.
    std::string owner_as_given{};
};

}  // namespace files
