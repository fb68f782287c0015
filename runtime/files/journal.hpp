#pragma once
// The rollback journal of a file set ("<stem>.JNL" beside the data file): the
// original bytes of every page a commit changes and every file's original
// size, so that a commit interrupted at any instant can be undone. The file
// persists; a zeroed header means "nothing to roll back". Layout: FORMAT.md.

#include <cstdint>
#include <vector>

#include "runtime/files/env.hpp"
#include "runtime/files/pager.hpp"

namespace files {

class JournalWriter {
public:
    // Starts the journal of one commit. original_sizes: bytes of each file.
    JournalWriter(OsFile& journal, const SetId& set, const std::vector<std::uint64_t>& original_sizes);
    // Adds the original raw bytes (kPageSize) of a page of file f.
    void add(std::uint32_t f, std::uint32_t page, const unsigned char* raw);
    // Writes the header; with sync, returns only once all of it is durable.
    void finish(bool sync);

private:
    OsFile& journal_;
    SetId set_;
    std::vector<std::uint64_t> sizes_;
    std::uint64_t nonce_;
    std::uint32_t records_ = 0;
    std::vector<unsigned char> out_;
};

// The commit point: the header zeroed. Throws Failure.
void clear_journal(OsFile& journal);

bool journal_is_hot(OsFile& journal, const SetId& set);
// The set id a hot journal names; false when the journal is not hot.
bool hot_journal_set(OsFile& journal, SetId* set);

// Rolls a hot journal of this set back into the files (index as in the
// journal; nullptr skips a file), syncs them and clears the journal. Returns
// whether there was one. Throws Failure on I/O errors (the journal stays hot).
bool roll_back(OsFile& journal, const SetId& set, const std::vector<OsFile*>& files);

}  // namespace files
