#pragma once
// The rollback journal of a file set ("<stem>.JNL" beside the data file): the
// original bytes of every page a commit changes and every file's original
// size, so that a commit interrupted at any instant can be undone. The file
// persists; a zeroed header means "nothing to roll back". Layout: FORMAT.md.
// The journal knows pages only as kPageSize bytes of some file of the set;
// what they hold is the pager's business, how they are played back the
// transaction's.

#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/files/env.hpp"
#include "runtime/files/page_format.hpp"

namespace files {

class JournalWriter {
public:
    // Starts the journal of one commit. original_sizes: bytes of each file.
    JournalWriter(OsFile& journal, const SetId& set,
                  const std::vector<std::uint64_t>& original_sizes);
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

// The commit point: the header made idle, naming only its set (an idle
// magic and the set id, zeros after them), so that the journal still tells
// which set it belongs to.
void clear_journal(OsFile& journal, const SetId& set);

struct JournalHeader {
    SetId set{};
    std::uint64_t nonce = 0;
    std::vector<std::uint64_t> sizes;  // each file's size before the commit
    std::uint32_t records = 0;
};

// The header of a hot journal (it checks); nullopt when there is none.
std::optional<JournalHeader> hot_journal(OsFile& journal);
// The set a journal belongs to, hot or idle; nullopt for one that names none
// (new, emptied, or no journal of ours).
std::optional<SetId> journal_set(OsFile& journal);
// The journal says, for this set, that nothing is to be rolled back (the
// header a finished commit or rollback leaves).
bool journal_idle(OsFile& journal, const SetId& set);
// Every record of the hot journal is there whole. A journal that is not was
// cut short while it was written, before its sync, so no file had changed
// yet by its commit; or it was damaged since.
bool journal_whole(OsFile& journal, const JournalHeader& header);

// The records of a hot journal, in the order written.
class JournalReader {
public:
    JournalReader(OsFile& journal, const JournalHeader& header)
        : journal_(journal), header_(header) {}
    // The next record: file index, page number and its kPageSize original
    // bytes (valid until the next call). False after the last, and at a
    // record that is not there whole (torn() then tells).
    bool next(std::uint32_t* file, std::uint32_t* page, unsigned char** bytes);
    bool torn() const { return torn_; }

private:
    OsFile& journal_;
    const JournalHeader& header_;
    std::uint32_t at_ = 0;
    bool torn_ = false;
    struct alignas(64) Record {  // read into: see CachedPage::Bytes
        unsigned char bytes[8 + kPageSize + 8];
    };
    Record record_;
};

}  // namespace files
