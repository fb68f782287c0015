#include "runtime/files/journal.hpp"

#include <algorithm>
#include <cstring>

#include "runtime/files/bytes.hpp"
#include "runtime/files/cipher.hpp"
#include "runtime/files/codes.hpp"

namespace files {
namespace {

constexpr unsigned char kMagic[8] = {'L', 'X', 'J', 'O', 'U', 'R', 'N', '1'};
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kMaxFiles = (kHeaderSize - 48) / 8;
constexpr std::size_t kRecordSize = 8 + kPageSize + 8;

// Header: magic 8 | set id 16 | nonce 8 | files 4 | records 4 | sizes 8 each
// | ... | digest 8 at the end.
struct Header {
    SetId set{};
    std::uint64_t nonce = 0;
    std::vector<std::uint64_t> sizes;
    std::uint32_t records = 0;
};

void encode(const Header& h, unsigned char* out) {
    std::memset(out, 0, kHeaderSize);
    std::memcpy(out, kMagic, 8);
    std::memcpy(out + 8, h.set.data(), 16);
    put64(out + 24, h.nonce);
    put32(out + 32, static_cast<std::uint32_t>(h.sizes.size()));
    put32(out + 36, h.records);
    for (std::size_t i = 0; i < h.sizes.size(); ++i) put64(out + 40 + 8 * i, h.sizes[i]);
    put64(out + kHeaderSize - 8, digest64(out, kHeaderSize - 8, h.nonce));
}

bool decode(const unsigned char* in, std::size_t got, Header* h) {
    if (got < kHeaderSize || std::memcmp(in, kMagic, 8) != 0) return false;
    std::memcpy(h->set.data(), in + 8, 16);
    h->nonce = get64(in + 24);
    if (get64(in + kHeaderSize - 8) != digest64(in, kHeaderSize - 8, h->nonce)) return false;
    std::uint32_t files = get32(in + 32);
    if (files > kMaxFiles) return false;
    h->records = get32(in + 36);
    h->sizes.resize(files);
    for (std::uint32_t i = 0; i < files; ++i) h->sizes[i] = get64(in + 40 + 8 * i);
    return true;
}

void check(int rc, const char* what) {
    if (rc != 0) throw Failure{kDiskError, std::string("journal ") + what + ": " + errno_text(rc)};
}

}  // namespace

JournalWriter::JournalWriter(OsFile& journal, const SetId& set,
                             const std::vector<std::uint64_t>& original_sizes)
    : journal_(journal), set_(set), sizes_(original_sizes), out_(kHeaderSize) {
    if (sizes_.size() > kMaxFiles) throw Failure{kDiskError, "journal: too many key files"};
    random_bytes(&nonce_, sizeof nonce_);
}

void JournalWriter::add(std::uint32_t f, std::uint32_t page, const unsigned char* raw) {
    std::size_t at = out_.size();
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
    encode(Header{set_, nonce_, sizes_, records_}, out_.data());
    check(journal_.write(0, out_.data(), out_.size()), "write");
    if (sync) check(journal_.sync(), "sync");
}

void clear_journal(OsFile& journal) {
    unsigned char zero[kHeaderSize] = {};
    check(journal.write(0, zero, sizeof zero), "write");
}

bool journal_is_hot(OsFile& journal, const SetId& set) {
    unsigned char in[kHeaderSize];
    std::size_t got = 0;
    check(journal.read(0, in, sizeof in, &got), "read");
    Header h;
    return decode(in, got, &h) && h.set == set;
}

bool hot_journal_set(OsFile& journal, SetId* set) {
    unsigned char in[kHeaderSize];
    std::size_t got = 0;
    check(journal.read(0, in, sizeof in, &got), "read");
    Header h;
    if (!decode(in, got, &h)) return false;
    *set = h.set;
    return true;
}

bool roll_back(OsFile& journal, const SetId& set, const std::vector<OsFile*>& files) {
    unsigned char in[kHeaderSize];
    std::size_t got = 0;
    check(journal.read(0, in, sizeof in, &got), "read");
    Header h;
    if (!decode(in, got, &h) || h.set != set) return false;
    auto file = [&](std::uint32_t f) -> OsFile* { return f < files.size() ? files[f] : nullptr; };
    alignas(64) unsigned char rec[kRecordSize];  // read into: see Pager::Cached::Bytes
    for (std::uint32_t r = 0; r < h.records; ++r) {
        check(journal.read(kHeaderSize + std::uint64_t{r} * kRecordSize, rec, sizeof rec, &got),
              "read");
        // A record that did not reach the disk whole was written before the
        // journal was synced, so no file had been changed yet: stop there.
        if (got < kRecordSize ||
            get64(rec + 8 + kPageSize) != digest64(rec, 8 + kPageSize, h.nonce))
            break;
        if (OsFile* os = file(get32(rec))) {
            if (get32(rec) == 0 && get32(rec + 4) == 0) {
                // the data file's epoch moves on, never back: a station that
                // read beside the commit undone here must see that it did
                unsigned char now[8] = {};
                std::size_t n = 0;
                check(os->read(kEpoch, now, sizeof now, &n), "read");
                put64(rec + 8 + kEpoch, std::max(get64(now), get64(rec + 8 + kEpoch)) + 1);
            }
            int rc = os->write(std::uint64_t{get32(rec + 4)} * kPageSize, rec + 8, kPageSize);
            if (rc != 0) throw Failure{kDiskError, "roll back: " + errno_text(rc)};
        }
    }
    for (std::uint32_t f = 0; f < h.sizes.size(); ++f) {
        if (OsFile* os = file(f)) {
            std::uint64_t size = 0;
            int rc = os->size(&size);
            if (rc == 0 && size != h.sizes[f]) rc = os->truncate(h.sizes[f]);
            if (rc == 0) rc = os->sync();
            if (rc != 0) throw Failure{kDiskError, "roll back: " + errno_text(rc)};
        }
    }
    // Not synced: a zeroing lost to a power failure only plays the same
    // records back again onto files already holding them (a later commit
    // rewrites the journal, synced, before it changes any file).
    clear_journal(journal);
    return true;
}

}  // namespace files
