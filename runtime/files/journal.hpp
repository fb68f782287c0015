#pragma once
// The rollback journal of a file set ("<stem>.JNL" beside the data file): the
// original bytes of every page a commit changes and every file's original
// size, so that a commit interrupted at any instant can be undone. The file
// persists; an idle header means "nothing to roll back". Layout: FORMAT.md.
//
// A set of format 5 keeps its journal authenticated under a subkey of the
// set's key (header and each record) and bound to one state of its data
// file: a hot journal names the seal nonce of the data file's page 0 before
// its commit and the one its commit writes, an idle one the nonce of the
// page 0 it was left beside. Every seal draws a fresh nonce, so a journal
// from another copy or another moment of the set names a page 0 that is not
// there. Sets of formats 3 and 4 keep the journal of their own format (a
// checksum keyed with a nonce, no binding), read and written as before.
//
// The journal knows pages only as kPageSize bytes of some file of the set;
// what they hold is the pager's business, how they are played back the
// transaction's.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/files/cipher.hpp"
#include "runtime/files/env.hpp"
#include "runtime/files/page_format.hpp"

namespace files {

// A page seal's nonce (cipher.hpp): bytes [kPrefixSize, kPrefixSize + 24) of
// a page 0.
using SealNonce = std::array<unsigned char, kNonceBytes>;
SealNonce head_nonce(const unsigned char* page0);

// How a set's journal is written and read.
struct JournalFormat {
    bool keyed = false;  // format 5 on: authenticated and bound
    PageKey key{};       // keyed: the journal's subkey of the set's key

    static JournalFormat legacy() { return {}; }
    static JournalFormat keyed_with(const PageKey& key) { return {true, key}; }
    // The journal of a set of format `version` whose journal key is `key`.
    static JournalFormat of_format(std::uint32_t version, const PageKey& key) {
        return version >= kBoundFormat ? keyed_with(key) : legacy();
    }
};

struct JournalHeader {
    bool keyed = false;
    SetId set{};
    std::array<unsigned char, 16> nonce{};  // of this journal (legacy: 8 bytes used)
    SealNonce before{}, after{};            // keyed: the data file's page 0 around the commit
    std::vector<std::uint64_t> sizes;       // each file's size before the commit
    std::uint32_t records = 0;
};

class JournalWriter {
public:
    // Starts the journal of one commit. original_sizes: bytes of each file;
    // before, after: the seal nonces of the data file's page 0 as on disk and
    // as the commit writes it (unused in the legacy format).
    JournalWriter(OsFile& journal, const JournalFormat& format, const SetId& set,
                  const std::vector<std::uint64_t>& original_sizes, const SealNonce& before,
                  const SealNonce& after);
    // Adds the original raw bytes (kPageSize) of a page of file f.
    void add(std::uint32_t f, std::uint32_t page, const unsigned char* raw);
    // Writes the header; with sync, returns only once all of it is durable.
    void finish(bool sync);

    // Records are written in pieces of this many bytes at most, so that a
    // commit of many pages (a batch) holds a piece of its journal in
    // memory, not all of it; a journal that fits in one goes in one write
    // with its header.
    static constexpr std::size_t kPieceBytes = 1 << 20;

private:
    // Writes the records in hand behind those written.
    void flush();

    OsFile& journal_;
    const JournalFormat& format_;
    JournalHeader header_;
    std::vector<unsigned char> out_;  // the header's room, then records not yet written
    std::uint64_t written_ = 0;       // bytes of records written, from kHeaderSize
};

// The commit point: the header made idle, naming its set (and, keyed, the
// nonce of the data file's page 0 it is left beside), so that the journal
// still tells which set it belongs to.
void clear_journal(OsFile& journal, const JournalFormat& format, const SetId& set,
                   const SealNonce& head);

// What a journal holds, as seen by one set's format.
struct JournalLook {
    enum class Kind {
        None,       // no journal of ours: missing, emptied, zeroed, unreadable
        Idle,       // idle for this set
        Hot,        // a hot header of this set that checks
        OtherIdle,  // an idle header of another set (or, keyed, one that does not check)
        OtherHot,   // a hot header of another set or format, or under another key
    };
    Kind kind = Kind::None;
    JournalHeader header;   // Hot
    SealNonce idle_head{};  // Idle, keyed: the page 0 it was left beside
};
JournalLook look_at_journal(OsFile& journal, const JournalFormat& format, const SetId& set);

// The set a journal names, hot or idle, in either format, unchecked; nullopt
// for one that names none (new, emptied, or no journal of ours).
std::optional<SetId> journal_set(OsFile& journal);
// The prefix of the data file's page 0 as a hot journal of either format
// holds it (its first record), unchecked: where the data file's own is torn,
// what the key is derived from before the journal can be checked.
std::optional<Prefix> journal_head_prefix(OsFile& journal);
// Every record of the hot journal is there whole. A journal that is not was
// cut short while it was written, before its sync, so no file had changed
// yet by its commit; or it was damaged since.
bool journal_whole(OsFile& journal, const JournalFormat& format, const JournalHeader& header);

// The records of a hot journal, in the order written.
class JournalReader {
public:
    JournalReader(OsFile& journal, const JournalFormat& format, const JournalHeader& header)
        : journal_(journal), format_(format), header_(header) {}
    // The next record: file index, page number and its kPageSize original
    // bytes (valid until the next call). False after the last, and at a
    // record that is not there whole (torn() then tells).
    bool next(std::uint32_t* file, std::uint32_t* page, unsigned char** bytes);
    bool torn() const { return torn_; }

private:
    OsFile& journal_;
    const JournalFormat& format_;
    const JournalHeader& header_;
    std::uint32_t at_ = 0;
    bool torn_ = false;
    struct alignas(64) Record {  // read into: see CachedPage::Bytes
        unsigned char bytes[8 + kPageSize + 16];
    };
    Record record_;
};

}  // namespace files
