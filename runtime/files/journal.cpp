/*
 * Writes, recognises and reads back the rollback journal: a 512-byte header followed by fixed-size
 * records, each holding one original page. A writer gathers records behind room kept for the
 * header, spills them in pieces and puts the header down last, so a commit adds its pages before
 * it finishes the journal. A look at the journal sorts its header by magic, check and set, and a
 * reader then walks the records by the decoded header. Two formats share this path, one guarded by
 * a nonce-keyed digest, the other by tags under the journal key. Clearing replaces the header
 * alone.
 */
#include "runtime/files/journal.hpp"

#include <sodium.h>

#include <cstring>

#include "runtime/files/bytes.hpp"
#include "runtime/files/codes.hpp"

namespace files {
namespace {

constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kRecordHead = 8;  // file index 4, page number 4

// Formats 3 and 4: a header whose last 8 bytes are digest64 of the rest,
// keyed with the journal's nonce, and records ending in the same digest.
namespace legacy {

constexpr unsigned char kMagic[8] = {'L', 'X', 'J', 'O', 'U', 'R', 'N', '1'};
constexpr unsigned char kIdleMagic[8] = {'L', 'X', 'J', 'I', 'D', 'L', 'E', '1'};
constexpr std::size_t kSizesAt = 40;
// 40 bytes stand before the sizes and 8 are kept for the digest at the end: (512 - 48) / 8 = 58
// files, whose sizes end at byte 504, where the digest starts.
constexpr std::size_t kMaxFiles = (kHeaderSize - 48) / 8;
constexpr std::size_t kRecordSize = kRecordHead + kPageSize + 8;

std::uint64_t nonce_of(const JournalHeader& h) {
    return get64(h.nonce.data());
}

}  // namespace legacy

// Format 5: every part is authenticated as the associated data of an empty
// XChaCha20-Poly1305 message under the journal key, its nonce the journal's
// own 16 bytes and the part's index (records from 0, the header last).
namespace keyed {

constexpr unsigned char kMagic[8] = {'L', 'X', 'J', 'O', 'U', 'R', 'N', '2'};
constexpr unsigned char kIdleMagic[8] = {'L', 'X', 'J', 'I', 'D', 'L', 'E', '2'};
// In a hot header the two 24-byte nonces fill 48 to 95 and the sizes follow at 96. An idle header
// has no counts, so its page 0 nonce comes right behind the journal nonce, at 40.
constexpr std::size_t kBeforeAt = 48, kAfterAt = 72, kSizesAt = 96, kIdleHeadAt = 40;
constexpr std::size_t kTagAt = kHeaderSize - kTagBytes;
// With a 16-byte tag the sizes must end at 496: (496 - 96) / 8 = 50 files, fewer than the legacy
// header holds.
constexpr std::size_t kMaxFiles = (kTagAt - kSizesAt) / 8;
constexpr std::size_t kRecordSize = kRecordHead + kPageSize + kTagBytes;
// Record indexes are 32 bits wide, so none can reach this value and the header's nonce differs
// from that of each record.
constexpr std::uint64_t kHeaderIndex = ~std::uint64_t{0};

static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == kTagBytes);
static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == 24);

// Since the index is part of the nonce, a genuine record moved to another position in the journal,
// or taken from a journal with another nonce, fails its check.
void tag(const PageKey& key, const unsigned char* nonce16, std::uint64_t index,
         const unsigned char* part, std::size_t size, unsigned char* out) {
    unsigned char nonce[24];
    std::memcpy(nonce, nonce16, 16);
    put64(nonce + 16, index);
    aead_tag(key, nonce, part, size, out);
}

bool checks(const PageKey& key, const unsigned char* nonce16, std::uint64_t index,
            const unsigned char* part, std::size_t size, const unsigned char* expected) {
    unsigned char want[kTagBytes];
    tag(key, nonce16, index, part, size, want);
    // The comparison takes the same time wherever the first differing byte is, as befits a tag.
    return sodium_memcmp(want, expected, kTagBytes) == 0;
}

}  // namespace keyed

bool magic_is(const unsigned char* in, const unsigned char (&magic)[8]) {
    return std::memcmp(in, magic, 8) == 0;
}

// The header of a hot journal in the format its magic gives, when it checks
// (keyed: under `format`'s key).
std::optional<JournalHeader> decode_hot(const unsigned char* in, const JournalFormat& format) {
    JournalHeader h;
    std::memcpy(h.set.data(), in + 8, 16);
    std::size_t sizes_at = 0, max_files = 0;
    if (magic_is(in, legacy::kMagic)) {
        // The digest is keyed with this nonce, so it has to be taken from the header before the
        // check. The other 8 bytes of the field stay zero.
        std::memcpy(h.nonce.data(), in + 24, 8);
        if (get64(in + kHeaderSize - 8) != digest64(in, kHeaderSize - 8, legacy::nonce_of(h)))
            return std::nullopt;
        sizes_at = legacy::kSizesAt;
        max_files = legacy::kMaxFiles;
    } else if (magic_is(in, keyed::kMagic)) {
        if (!format.keyed) return std::nullopt;
        std::memcpy(h.nonce.data(), in + 24, 16);
        if (!keyed::checks(format.key, h.nonce.data(), keyed::kHeaderIndex, in, keyed::kTagAt,
                           in + keyed::kTagAt))
            return std::nullopt;
        h.keyed = true;
        std::memcpy(h.before.data(), in + keyed::kBeforeAt, kNonceBytes);
        std::memcpy(h.after.data(), in + keyed::kAfterAt, kNonceBytes);
        sizes_at = keyed::kSizesAt;
        max_files = keyed::kMaxFiles;
    } else {
        return std::nullopt;
    }
    // The keyed nonce is 8 bytes longer, which moves both counts: files at 40 and records at 44,
    // against 32 and 36 in a legacy header.
    const std::uint32_t files = get32(in + 32 + (h.keyed ? 8 : 0));
    // This bound keeps the loop below inside the header, short of its digest or tag.
    if (files > max_files) return std::nullopt;
    h.records = get32(in + 36 + (h.keyed ? 8 : 0));
    h.sizes.resize(files);
    for (std::uint32_t i = 0; i < files; ++i) h.sizes[i] = get64(in + sizes_at + 8 * i);
    return h;
}

std::size_t record_size(bool keyed) {
    return keyed ? keyed::kRecordSize : legacy::kRecordSize;
}

}  // namespace

SealNonce head_nonce(const unsigned char* page0) {
    SealNonce n;
    std::memcpy(n.data(), page0 + kPrefixSize, n.size());
    return n;
}

// Only prepares the header in memory; the file is untouched until the first flush or finish. The
// journal and the format are held by reference and must outlive the writer.
JournalWriter::JournalWriter(OsFile& journal, const JournalFormat& format, const SetId& set,
                             const std::vector<std::uint64_t>& original_sizes,
                             const SealNonce& before, const SealNonce& after)
    : journal_(journal), format_(format), out_(kHeaderSize) {
    const std::size_t max_files = format.keyed ? keyed::kMaxFiles : legacy::kMaxFiles;
    if (original_sizes.size() > max_files)
        throw Error::fatal(kDiskError, "journal: too many key files");
    header_.keyed = format.keyed;
    header_.set = set;
    header_.sizes = original_sizes;
    header_.before = before;
    header_.after = after;
    if (format.keyed) {
        unsigned char fresh[kNonceBytes];
        fresh_nonce(fresh);  // its last 16 bytes never repeat: 8 of the process's, a counter
        std::memcpy(header_.nonce.data(), fresh + kNonceBytes - 16, 16);
    } else {
        random_bytes(header_.nonce.data(), 8);
    }
}

// Drops the written records but keeps the first 512 bytes of the buffer, so the header's room is
// there for finish and the next record again lands right behind it.
void JournalWriter::flush() {
    journal_.write(kHeaderSize + written_, out_.data() + kHeaderSize, out_.size() - kHeaderSize);
    written_ += out_.size() - kHeaderSize;
    out_.resize(kHeaderSize);
}

void JournalWriter::add(std::uint32_t f, std::uint32_t page, const unsigned char* raw) {
    // Tested before the buffer grows, so the records in hand stay within kPieceBytes.
    if (out_.size() + record_size(format_.keyed) > kHeaderSize + kPieceBytes) flush();
    const std::size_t at = out_.size();
    out_.resize(at + record_size(format_.keyed));
    unsigned char* rec = out_.data() + at;
    put32(rec, f);
    put32(rec + 4, page);
    std::memcpy(rec + kRecordHead, raw, kPageSize);
    // The record's index is the count before it is raised below: the first record is tagged with
    // 0. JournalReader::next counts the same way, and the two must stay in step or sound records
    // would fail.
    if (format_.keyed)
        keyed::tag(format_.key, header_.nonce.data(), header_.records, rec, kRecordHead + kPageSize,
                   rec + kRecordHead + kPageSize);
    else
        put64(rec + kRecordHead + kPageSize,
              digest64(rec, kRecordHead + kPageSize, legacy::nonce_of(header_)));
    ++header_.records;
}

void JournalWriter::finish(bool sync) {
    unsigned char* out = out_.data();
    // Unused size slots are covered by the digest or tag too, so they are given a definite value.
    std::memset(out, 0, kHeaderSize);
    std::memcpy(out + 8, header_.set.data(), 16);
    const std::uint32_t files = static_cast<std::uint32_t>(header_.sizes.size());
    if (format_.keyed) {
        std::memcpy(out, keyed::kMagic, 8);
        std::memcpy(out + 24, header_.nonce.data(), 16);
        put32(out + 40, files);
        put32(out + 44, header_.records);
        std::memcpy(out + keyed::kBeforeAt, header_.before.data(), kNonceBytes);
        std::memcpy(out + keyed::kAfterAt, header_.after.data(), kNonceBytes);
        for (std::uint32_t i = 0; i < files; ++i)
            put64(out + keyed::kSizesAt + 8 * i, header_.sizes[i]);
        // Computed once every other field is in place; a field set after this would make the
        // header fail its check.
        keyed::tag(format_.key, header_.nonce.data(), keyed::kHeaderIndex, out, keyed::kTagAt,
                   out + keyed::kTagAt);
    } else {
        std::memcpy(out, legacy::kMagic, 8);
        std::memcpy(out + 24, header_.nonce.data(), 8);
        put32(out + 32, files);
        put32(out + 36, header_.records);
        for (std::uint32_t i = 0; i < files; ++i)
            put64(out + legacy::kSizesAt + 8 * i, header_.sizes[i]);
        put64(out + kHeaderSize - 8, digest64(out, kHeaderSize - 8, legacy::nonce_of(header_)));
    }
    // Until the sync nothing else is written, and a torn record fails its
    // check: a header that reaches the disk without all its records is not
    // played back. One write for header and records where they fit in it.
    if (written_ == 0) {
        journal_.write(0, out_.data(), out_.size());
    } else {
        // The flush trims only the records, so the finished header is still at the front of the
        // buffer for the write that follows. Until that write, the file keeps whatever header it
        // had.
        flush();
        journal_.write(0, out_.data(), kHeaderSize);
    }
    if (sync) journal_.sync();
}

// The old records stay in the file behind the new header; they no longer count because the magic
// is not a hot one. No sync is done here, so durability is left to the caller.
void clear_journal(OsFile& journal, const JournalFormat& format, const SetId& set,
                   const SealNonce& head) {
    unsigned char idle[kHeaderSize] = {};
    std::memcpy(idle + 8, set.data(), set.size());
    if (format.keyed) {
        std::memcpy(idle, keyed::kIdleMagic, 8);
        unsigned char fresh[kNonceBytes];
        // Idle and hot headers are tagged under the same key and the same index, so a nonce of its
        // own keeps this tag from sharing one with the hot header it replaces.
        fresh_nonce(fresh);
        std::memcpy(idle + 24, fresh + kNonceBytes - 16, 16);
        std::memcpy(idle + keyed::kIdleHeadAt, head.data(), head.size());
        keyed::tag(format.key, idle + 24, keyed::kHeaderIndex, idle, keyed::kTagAt,
                   idle + keyed::kTagAt);
    } else {
        std::memcpy(idle, legacy::kIdleMagic, 8);
    }
    journal.write(0, idle, sizeof idle);
}

// Sorts by magic first, then by check and set. A journal counts as Idle or Hot only when its
// format is also the one this set uses; nothing is written, and the records are not looked at.
JournalLook look_at_journal(OsFile& journal, const JournalFormat& format, const SetId& set) {
    using Kind = JournalLook::Kind;
    JournalLook look;
    unsigned char in[kHeaderSize];
    const std::size_t got = journal.read(0, in, sizeof in);
    // Fewer than 24 bytes cannot hold both a magic and a set id.
    if (got < 8 + 16) return look;
    const bool of_set = std::memcmp(in + 8, set.data(), set.size()) == 0;
    if (magic_is(in, legacy::kIdleMagic)) {
        look.kind = of_set && !format.keyed ? Kind::Idle : Kind::OtherIdle;
    } else if (magic_is(in, keyed::kIdleMagic)) {
        // The tag covers the whole header, so one read short is not even checked.
        const bool checks = format.keyed && got == kHeaderSize &&
                            keyed::checks(format.key, in + 24, keyed::kHeaderIndex, in,
                                          keyed::kTagAt, in + keyed::kTagAt);
        look.kind = of_set && checks ? Kind::Idle : Kind::OtherIdle;
        std::memcpy(look.idle_head.data(), in + keyed::kIdleHeadAt, kNonceBytes);
    } else if (magic_is(in, legacy::kMagic) || magic_is(in, keyed::kMagic)) {
        // A journal in the other format is not ours even if it checks: a legacy hot header that
        // decodes soundly beside a keyed set still ends as OtherHot.
        const bool ours = magic_is(in, keyed::kMagic) == format.keyed;
        std::optional<JournalHeader> h = got == kHeaderSize ? decode_hot(in, format) : std::nullopt;
        if (h && of_set && ours) {
            look.kind = Kind::Hot;
            look.header = std::move(*h);
        } else if (!h && !format.keyed && ours) {
            look.kind = Kind::None;  // a legacy header that fails its checksum names no commit
        } else {
            // A keyed set also gets here when its own hot header fails the check, since a wrong
            // key and damage look alike; the journal is then not passed off as absent.
            look.kind = Kind::OtherHot;
        }
    }
    return look;
}

// Needs no key, as both formats keep the set id at byte 8.
std::optional<SetId> journal_set(OsFile& journal) {
    unsigned char in[8 + 16];
    if (journal.read(0, in, sizeof in) < sizeof in ||
        !(magic_is(in, legacy::kMagic) || magic_is(in, legacy::kIdleMagic) ||
          magic_is(in, keyed::kMagic) || magic_is(in, keyed::kIdleMagic)))
        return std::nullopt;
    SetId set;
    std::memcpy(set.data(), in + 8, set.size());
    return set;
}

// Idle magics are refused because clear_journal leaves old records in place. The record's size is
// not needed: in both formats the first one starts at 512 with the same 8-byte head. It must be
// page 0 of file 0, or there is no answer.
std::optional<Prefix> journal_head_prefix(OsFile& journal) {
    unsigned char in[8];
    if (journal.read(0, in, sizeof in) < sizeof in ||
        !(magic_is(in, legacy::kMagic) || magic_is(in, keyed::kMagic)))
        return std::nullopt;
    unsigned char rec[kRecordHead + kPrefixSize];
    Prefix prefix;
    if (journal.read(kHeaderSize, rec, sizeof rec) < sizeof rec || get32(rec) != 0 ||
        get32(rec + 4) != 0 || !prefix.decode(rec + kRecordHead) || prefix.file_index != 0)
        return std::nullopt;
    return prefix;
}

// Reads and checks the records one by one, so it costs a pass over the journal up to the first bad
// one. With no records the journal is whole.
bool journal_whole(OsFile& journal, const JournalFormat& format, const JournalHeader& header) {
    JournalReader records(journal, format, header);
    std::uint32_t f = 0, page = 0;
    unsigned char* bytes = nullptr;
    while (records.next(&f, &page, &bytes)) {
    }
    // The loop ends the same way after the last record and at a bad one; only this tells them
    // apart.
    return !records.torn();
}

bool JournalReader::next(std::uint32_t* file, std::uint32_t* page, unsigned char** bytes) {
    if (at_ >= header_.records) return false;
    unsigned char* rec = record_.bytes;
    const std::size_t size = record_size(header_.keyed);
    // Record 2, the third, is read at 512 + 2 * size. The index is widened first so that the
    // product is computed in 64 bits.
    const std::size_t got = journal_.read(kHeaderSize + std::uint64_t{at_} * size, rec, size);
    const std::size_t body = kRecordHead + kPageSize;
    // The length is compared first, so a short read is not judged by bytes left in the buffer from
    // the record before.
    const bool sound =
        got == size &&
        (header_.keyed ? format_.keyed && keyed::checks(format_.key, header_.nonce.data(), at_, rec,
                                                        body, rec + body)
                       : get64(rec + body) == digest64(rec, body, legacy::nonce_of(header_)));
    if (!sound) {
        // Moving to the end makes each later call return false as well, so nothing behind a bad
        // record is handed out.
        at_ = header_.records;
        torn_ = true;
        return false;
    }
    ++at_;
    *file = get32(rec);
    *page = get32(rec + 4);
    *bytes = rec + kRecordHead;
    return true;
}

}  // namespace files
