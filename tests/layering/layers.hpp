#pragma once
// The layers of the program and what each may include. Layers include only
// downwards, and of a runtime service a layer sees only its public headers.
// Tests, benchmarks and fuzz targets stand outside the layers and may include
// anything; they are not scanned.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace layering {

struct Layer {
    std::string_view folder;
    // What code outside the folder may include of it, relative to the folder;
    // empty: every header.
    std::vector<std::string_view> public_headers;
    // What the folder may include of other folders: a folder (then its public
    // headers) or one header by its path.
    std::vector<std::string_view> uses;
};

// Lowest first, so that a row may only use rows above it.
const std::vector<Layer>& layers();

// Every include under ROOT's layer folders that breaks the table. Also counts the
// files read and the includes of the program's own headers met, so a caller
// can tell a clean tree from one that was not found.
struct Violation {
    std::string file;  // relative to the root
    int line = 0;      // 0: the file as a whole
    std::string rule;
    std::string text() const;  // "file:line: rule"
};
struct Report {
    std::vector<Violation> violations;
    int files = 0;
    int own_includes = 0;
};
Report check_tree(const std::filesystem::path& root);

}  // namespace layering
