/*
 * Describes the two kinds of file set, and turns a set on disk into one input string and such a
 * string's files back into parts. set_files fixes the order that join_parts writes and that a user
 * of split_parts must follow, since a part carries no name, only its position.
 */
#include "fuzz/file_set.hpp"

#include <fstream>
#include <sstream>

namespace fuzz {

using files::PartType;

files::FileDecl member_decl(const std::filesystem::path& data_file) {
    return {.label = "MEMBERS",
            .file_name = data_file.string(),
            .record_length = 94,
            .keys = {{.label = "NAME",
                      .parts = {{0, 10, PartType::String}},
                      .unique = true,
                      .fold_latin = true}},
            .may_create = true,
            .reuse_deleted = true,
            .owner = std::string(kOwner)};
}

files::FileDecl loan_decl(const std::filesystem::path& data_file) {
    // The two keys swap the texts at bytes 30 and 40 around the same LONG at 54, whose 4 bytes end
    // the 58-byte record.
    return {.label = "LOANS",
            .file_name = data_file.string(),
            .record_length = 58,
            .keys = {{.label = "BYOWNER",
                      .parts = {{30, 10, PartType::String},
                                {54, 4, PartType::Long},
                                {40, 10, PartType::String}},
                      .unique = false,
                      .fold_latin = true},
                     {.label = "BYUSER",
                      .parts = {{40, 10, PartType::String},
                                {54, 4, PartType::Long},
                                {30, 10, PartType::String}},
                      .unique = false,
                      .fold_latin = true}},
            .may_create = true,
            .reuse_deleted = true,
            .owner = std::string(kOwner)};
}

std::vector<std::filesystem::path> set_files(const files::FileDecl& decl) {
    std::filesystem::path data = decl.file_name;
    std::vector<std::filesystem::path> out{data};
    // Keys number from 1: F.DAT with two keys gives F.DAT, F.K01, F.K02 and F.JNL.
    for (std::size_t k = 1; k <= decl.keys.size(); ++k) {
        out.push_back(std::filesystem::path(data).replace_extension(".K0" + std::to_string(k)));
    }
    out.push_back(std::filesystem::path(data).replace_extension(".JNL"));
    return out;
}

std::vector<std::string_view> split_parts(std::string_view files) {
    std::vector<std::string_view> parts;
    for (;;) {
        std::size_t at = files.find(kSeparator);
        parts.push_back(files.substr(0, at));
        // Must return before the cut below, where npos plus the separator's length would wrap
        // round. Empty input has by now given one empty part.
        if (at == std::string_view::npos) return parts;
        files.remove_prefix(at + kSeparator.size());
    }
}

std::string join_parts(std::uint8_t choices, const std::filesystem::path& data_file, bool journal) {
    std::string out(1, static_cast<char>(choices));
    bool first = true;
    auto paths = set_files(decl_for(choices, data_file));
    // Relies on set_files putting the journal last.
    if (!journal) paths.pop_back();
    for (const auto& path : paths) {
        // Stops instead of skipping: a later file would otherwise slide into the missing one's
        // position and be read back under its name.
        if (!std::filesystem::exists(path)) break;
        if (!first) out += kSeparator;
        first = false;
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        out += bytes.str();
    }
    return out;
}

}  // namespace fuzz
