/*
 * Derives a set's journal and key file names from the declared name alone, opening no file.
 */
#include "runtime/files/set_paths.hpp"

namespace files {
namespace {

char base36(std::size_t d) {
    return static_cast<char>(d < 10 ? '0' + d : 'A' + (d - 10));
}

std::string stem_of(const std::string& name) {
    auto dot = name.rfind('.');
    auto slash = name.rfind('/');
    // A dot before the last slash belongs to a directory, so "a.b/DATA" stays whole.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
    return name.substr(0, dot);
}

}  // namespace

SetPaths paths_of(const FileDecl& decl) {
    SetPaths paths{decl.file_name, stem_of(decl.file_name) + ".JNL", {}};
    const std::string stem = stem_of(decl.file_name);
    // Key 37 gives 37 / 36 = 1 and 37 % 36 = 1, hence ".K11".
    for (std::size_t k = 1; k <= decl.keys.size(); ++k)
        paths.keys.push_back(stem + ".K" + base36(k / 36) + base36(k % 36));
    return paths;
}

}  // namespace files
