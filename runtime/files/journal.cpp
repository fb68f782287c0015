/*
 * Builds, recognises and reads back the journal that lets a commit be undone. A JournalWriter
 * gathers the header and page records in memory and writes them in one go. The header then counts
 * as hot until clear_journal puts an idle one over it. For a rollback, hot_journal checks the
 * header and a JournalReader hands out the records, each tested with the nonce from that header.
 * Without that header the records mean nothing.
 */
#include "runtime/files/journal.hpp"

#include <cstring>

#include "runtime/files/bytes.hpp"
#include "runtime/files/cipher.hpp"
#include "runtime/files/codes.hpp"

namespace files {
namespace {

constexpr unsigned char kMagic[8] = {'L', 'X', 'J', 'O', 'U', 'R', 'N', '1'};
// An idle header: no commit to roll back, only the set the journal is of.
constexpr unsigned char kIdleMagic[8] = {'L', 'X', 'J', 'I', 'D', 'L', 'E', '1'};
constexpr std::size_t kHeaderSize = 512;
// The 48 bytes are the 40 before the sizes and the 8 of the digest, which leaves room for (512 -
// 48) / 8 = 58 files. The last size then ends at byte 504, just where the digest begins.
constexpr std::size_t kMaxFiles = (kHeaderSize - 48) / 8;
constexpr std::size_t kRecordSize = 8 + kPageSize + 8;

// Header: magic 8 | set id 16 | nonce 8 | files 4 | records 4 | sizes 8 each
// | ... | digest 8 at the end.
void encode(const JournalHeader& h, unsigned char* out) {
    std::memset(out, 0, kHeaderSize);
    std::memcpy(out, kMagic, 8);
    std::memcpy(out + 8, h.set.data(), 16);
    put64(out + 24, h.nonce);
    put32(out + 32, static_cast<std::uint32_t>(h.sizes.size()));
    put32(out + 36, h.records);
    for (std::size_t i = 0; i < h.sizes.size(); ++i) put64(out + 40 + 8 * i, h.sizes[i]);
    // Comes last because it covers all the bytes before it, the zeros after the sizes included.
    put64(out + kHeaderSize - 8, digest64(out, kHeaderSize - 8, h.nonce));
}

// On false `h` may already be partly filled, so it counts only after true. An idle header fails at
// the magic.
bool decode(const unsigned char* in, std::size_t got, JournalHeader* h) {
    if (got < kHeaderSize || std::memcmp(in, kMagic, 8) != 0) return false;
    std::memcpy(h->set.data(), in + 8, 16);
    h->nonce = get64(in + 24);
    if (get64(in + kHeaderSize - 8) != digest64(in, kHeaderSize - 8, h->nonce)) return false;
    std::uint32_t files = get32(in + 32);
    // Bounds the loop below to sizes that lie inside the header.
    if (files > kMaxFiles) return false;
    h->records = get32(in + 36);
    h->sizes.resize(files);
    for (std::uint32_t i = 0; i < files; ++i) h->sizes[i] = get64(in + 40 + 8 * i);
    return true;
}

}  // namespace

// out_ starts with an empty space of header size; add() appends behind it and finish() fills it
// once the record count is known.
JournalWriter::JournalWriter(OsFile& journal, const SetId& set,
                             const std::vector<std::uint64_t>& original_sizes)
    : journal_(journal), set_(set), sizes_(original_sizes), out_(kHeaderSize) {
    if (sizes_.size() > kMaxFiles) throw Error::fatal(kDiskError, "journal: too many key files");
    // A new nonce for each commit: clear_journal leaves old records in the file, and their digests
    // do not match under another nonce.
    random_bytes(&nonce_, sizeof nonce_);
}

void JournalWriter::add(std::uint32_t f, std::uint32_t page, const unsigned char* raw) {
    std::size_t at = out_.size();
    // Growing may move the buffer, so the record's address is taken only afterwards.
    out_.resize(at + kRecordSize);
    unsigned char* rec = out_.data() + at;
    put32(rec, f);
    put32(rec + 4, page);
    std::memcpy(rec + 8, raw, kPageSize);
    put64(rec + 8 + kPageSize, digest64(rec, 8 + kPageSize, nonce_));
    ++records_;
}

void JournalWriter::finish(bool sync) {
    // One write for header and records: until the sync nothing else is
    // written, and a torn record fails its checksum.
    encode(JournalHeader{set_, nonce_, sizes_, records_}, out_.data());
    journal_.write(0, out_.data(), out_.size());
    if (sync) journal_.sync();
}

// Overwrites just the first 512 bytes. Old records stay behind it but can't be reached, as the
// magic is no longer that of a hot journal. Nothing is synced here.
void clear_journal(OsFile& journal, const SetId& set) {
    unsigned char idle[kHeaderSize] = {};
    std::memcpy(idle, kIdleMagic, 8);
    std::memcpy(idle + 8, set.data(), set.size());
    journal.write(0, idle, sizeof idle);
}

std::optional<JournalHeader> hot_journal(OsFile& journal) {
    unsigned char in[kHeaderSize];
    std::size_t got = journal.read(0, in, sizeof in);
    JournalHeader h;
    if (!decode(in, got, &h)) return std::nullopt;
    return h;
}

bool journal_idle(OsFile& journal, const SetId& set) {
    unsigned char in[8 + 16];
    return journal.read(0, in, sizeof in) == sizeof in && std::memcmp(in, kIdleMagic, 8) == 0 &&
           std::memcmp(in + 8, set.data(), set.size()) == 0;
}

// Looks at the magic and set id alone, so a header whose digest fails still names its set.
std::optional<SetId> journal_set(OsFile& journal) {
    unsigned char in[8 + 16];
    if (journal.read(0, in, sizeof in) < sizeof in ||
        (std::memcmp(in, kMagic, 8) != 0 && std::memcmp(in, kIdleMagic, 8) != 0))
        return std::nullopt;
    SetId set;
    std::memcpy(set.data(), in + 8, set.size());
    return set;
}

// Reads all records only to test them; next() returns false both at the end and at a bad record,
// and torn() tells which it was.
bool journal_whole(OsFile& journal, const JournalHeader& header) {
    JournalReader records(journal, header);
    std::uint32_t f = 0, page = 0;
    unsigned char* bytes = nullptr;
    while (records.next(&f, &page, &bytes)) {
    }
    return !records.torn();
}

bool JournalReader::next(std::uint32_t* file, std::uint32_t* page, unsigned char** bytes) {
    if (at_ >= header_.records) return false;
    unsigned char* rec = record_.bytes;
    // Record 2 begins at 512 + 2 * kRecordSize. The product is widened to 64 bits so that a large
    // journal does not wrap it.
    std::size_t got =
        journal_.read(kHeaderSize + std::uint64_t{at_} * kRecordSize, rec, kRecordSize);
    if (got < kRecordSize ||
        get64(rec + 8 + kPageSize) != digest64(rec, 8 + kPageSize, header_.nonce)) {
        // Moves to the end, so later calls also return false and nothing behind a bad record is
        // handed out.
        at_ = header_.records;
        torn_ = true;
        return false;
    }
    ++at_;
    *file = get32(rec);
    *page = get32(rec + 4);
    *bytes = rec + 8;
    return true;
}

}  // namespace files
