#pragma once
// The input of the file-set target, shared with the seed generator: a byte of
// choices, then the files of one set, each ending at the next separator (the
// last at the end): the data file, its key files in order, then the journal.
// A file whose part is missing is not written; an empty part is an empty
// file. The two declarations are shaped like the program's member and loan
// files, declared here so that the target depends on the services alone.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/files.hpp"

namespace fuzz {

inline constexpr std::string_view kSeparator = "\n--LX-SPLIT--\n";
inline constexpr std::string_view kOwner = "FZ01";

enum Choice : std::uint8_t {
    kLoans = 1,  // the loan-like declaration (two keys); else the member-like one
    kBuild = 2,  // remake the key files once the operations are done
    kCheck = 4,  // run the integrity check at the end
};

// A member-like file: 94-byte records, one unique folded key on bytes 0-9.
// A loan-like file: 58-byte records, two keys of a text, a LONG and a text.
files::FileDecl member_decl(const std::filesystem::path& data_file);
files::FileDecl loan_decl(const std::filesystem::path& data_file);
inline files::FileDecl decl_for(std::uint8_t choices, const std::filesystem::path& data_file) {
    return choices & kLoans ? loan_decl(data_file) : member_decl(data_file);
}

// The names of a set's files in the order of the input's parts.
std::vector<std::filesystem::path> set_files(const files::FileDecl& decl);

std::vector<std::string_view> split_parts(std::string_view files);
// The input for the set of DATA_FILE as it is on disk, up to its first
// missing file; without the journal when JOURNAL is false.
std::string join_parts(std::uint8_t choices, const std::filesystem::path& data_file,
                       bool journal = true);

}  // namespace fuzz
