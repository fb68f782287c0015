/*
 * Builds lists of borrowed pointers and paths from the descriptors an OpenSet owns, for the
 * journal and recovery to work on.
 */
#include "runtime/files/open_set.hpp"

namespace files {

std::vector<OsFile*> OpenSet::journal_files() const {
    // The data file is entry 0, so keys[0] becomes entry 1; an absent key file keeps its place as
    // nullptr.
    std::vector<OsFile*> out{data.get()};
    for (const auto& k : keys) out.push_back(k.get());
    return out;
}

std::vector<std::pair<OsFile*, std::string>> OpenSet::named_files() const {
    std::vector<std::pair<OsFile*, std::string>> out{{data.get(), data_path}};
    for (std::size_t k = 0; k < keys.size(); ++k) out.emplace_back(keys[k].get(), key_paths[k]);
    out.emplace_back(journal.get(), journal_path);
    return out;
}

SetFiles OpenSet::set_files() const {
    return {data.get(),   journal.get(), journal_files(), data_path,
            journal_path, &cipher,       journal_format};
}

}  // namespace files
