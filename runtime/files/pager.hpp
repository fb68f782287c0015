#pragma once
// The pager of one file set: the data file (file 0) and its key files (1..n),
// each a sequence of 4096-byte pages, with one bounded cache of decrypted
// pages and the rollback journal.
//
// On disk every page is sealed (cipher.hpp). Page 0 of each file starts with a
// 128-byte plain prefix (magic, file index, set id, salt, owner check, change
// counter) that is the associated data of the rest of that page.
//
// Invariants of atomic commit:
// - Pages change only inside commit(), under the set's exclusive lock.
// - Before any page of a file changes, the journal holds the page's original
//   bytes and every file's original size, and is synced.
// - The data file's change counter goes up by one in every commit; a station
//   whose cached counter differs from the file's drops its whole cache.
// - The commit point is the journal header being zeroed: before it a hot
//   journal rolls the set back to exactly the state before the commit.
// - A page that fails authentication is never used: it raises Failure.

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/files/cipher.hpp"
#include "runtime/files/env.hpp"

namespace files {

inline constexpr std::size_t kPageSize = 4096;
inline constexpr std::size_t kPrefixSize = 128;
// Pages are sealed in units (cipher.hpp): page 0 of every file and the key
// files' pages whole, the data file's pages 1.. in units of a few slots
// (record_file.hpp), so that reading a record opens little more.
inline constexpr std::size_t kWholePage = kPageSize;  // as a unit: one for the page
// Page 0: the prefix, a sealed area of kHeadSealed bytes, then zeros (a
// header needs little room, and a commit seals the data file's page 0 again).
inline constexpr std::size_t kHeadSealed = 896;
inline constexpr std::size_t kBodySize = Cipher::text_room(kHeadSealed, kWholePage);
inline constexpr std::size_t kPayloadSize = Cipher::text_room(kPageSize, kWholePage);  // key pages 1..
// The plain size of pages 1.. sealed in units of `unit` bytes.
constexpr std::size_t payload_size(std::size_t unit) { return Cipher::text_room(kPageSize, unit); }

using SetId = std::array<unsigned char, 16>;

inline constexpr std::uint32_t kPlainPages = 1;
inline constexpr std::uint64_t kNoEpoch = ~std::uint64_t{0};
// Plain bytes of the data file's page 0 outside its associated data:
inline constexpr std::size_t kCommitMark = 80;  // 1 while a commit may be unfinished
inline constexpr std::size_t kEpoch = 88;       // 8 bytes, up by one at every commit and
                                                // every rollback: never repeats

// The plain prefix of page 0.
struct Prefix {
    std::uint32_t file_index = 0;  // 0 data file, k key file k
    SetId set_id{};
    Salt salt{};
    OwnerCheck owner_check{};
    std::uint64_t counter = 0;  // data file only
    std::uint32_t flags = 0;    // kPlainPages: stored without scrambling

    void encode(unsigned char* out) const;
    // False when out is not the prefix of a file of ours.
    bool decode(const unsigned char* in);
};

struct PagedFile {
    OsFile* os = nullptr;  // nullptr: the file is absent (skipped)
    std::string name;
    Prefix prefix;
    std::size_t unit = kWholePage;  // of pages 1..

    // Plain size of page `page`.
    std::size_t payload_size(std::uint32_t page) const {
        return page == 0 ? kBodySize : files::payload_size(unit);
    }
};

// Seals payload (file.payload_size(page) bytes) as page `page` of the file,
// into raw (kPageSize bytes).
void seal_page(const Cipher& cipher, const PagedFile& file, std::uint32_t page,
               const unsigned char* payload, unsigned char* raw);

class Pager {
public:
    Pager(std::vector<PagedFile> files, OsFile* journal, const Cipher& cipher,
          std::size_t cache_pages);

    std::size_t file_count() const { return files_.size(); }
    const std::string& name(std::uint32_t f) const { return files_[f].name; }
    std::uint64_t counter() const { return files_[0].prefix.counter; }
    const SetId& set_id() const { return files_[0].prefix.set_id; }
    // The data file's epoch as this station's cache knows it: while an
    // operation sees the same value as an earlier one, no commit or rollback
    // came between them (kNoEpoch before the first revalidation).
    std::uint64_t epoch() const { return epoch_; }

    // At the start of every operation, under the set's lock: drops the cache
    // when another station committed since.
    void revalidate();

    // Reading without the lock. Where the data file's head is mapped (one
    // machine's file systems) and its epoch still equals the one cached, the
    // cache is the committed state: a commit writes the data file's page 0,
    // with a new epoch, before any other page, and a rollback moves the epoch
    // on too. Then begin_unlocked() is true and, until end_unlocked(), a page
    // not cached is read and kept only if it checks and the epoch has not
    // moved meanwhile; else NeedLock is raised and the operation starts again
    // under the lock.
    struct NeedLock {};
    // False when no commit can have stopped midway since the journal was
    // last cleared: a commit marks the data file's page 0 (a byte outside the
    // sealed and checked bytes) as it writes it, and unmarks it after the
    // journal is cleared. REQUIRES: the set's lock.
    bool journal_may_be_hot();
    bool begin_unlocked();
    void end_unlocked() { unlocked_ = false; }
    // The page's payload (page 0: the body after the prefix), read on a miss
    // and authenticated whole. Valid until the operation ends.
    const unsigned char* read(std::uint32_t f, std::uint32_t page);
    // The same page for reading a few of its bytes: a page read from disk is
    // authenticated and deciphered only in the cipher's units that bytes()
    // asks for, so a record or a binary search pays for the bytes it looks
    // at; a unit that fails its check raises Failure as read() does (NeedLock
    // while unlocked). Valid as read().
    class View;
    View view(std::uint32_t f, std::uint32_t page);
    // The same, marked to be written by commit(); page may be the first past
    // the end of the file (it starts zeroed).
    unsigned char* write(std::uint32_t f, std::uint32_t page);
    // Pages of file f, counting those added in this operation.
    std::uint32_t pages(std::uint32_t f) const;
    bool dirty() const { return !dirty_.empty(); }

    // Between begin_writing() and commit()/abandon(), pages read from disk
    // keep their disk bytes for the journal.
    void begin_writing() { writing_ = true; }
    void end_writing() { writing_ = false; }

    // REQUIRES: the set's exclusive lock. Makes every page written since the
    // last commit durable at once; on failure the set is as before.
    void commit(bool sync);
    // Forgets every page of this operation and the whole cache.
    void abandon();
    // Drops clean pages beyond the cache's bound. REQUIRES: no page pointer
    // of the current operation is used afterwards.
    void trim();

private:
    struct Cached {
        // the page as read from disk, opened in place: the payload is
        // data[at, at + size); its units (`unit` bytes) whose bit is
        // set in `sealed` are neither authenticated nor deciphered yet
        // aligned: the system copies a page read into a buffer lying 16
        // bytes past a 4 KiB boundary at half the speed
        struct alignas(64) Bytes {
            unsigned char bytes[kPageSize];
        };
        std::unique_ptr<Bytes> data = std::make_unique<Bytes>();
        std::uint32_t file = 0, page = 0;
        std::uint32_t at = 0, size = 0, unit = 0;
        std::bitset<Cipher::kMaxUnits> sealed;
        unsigned char* payload() { return data->bytes + at; }
        Cipher::Keystream stream;
        // the page's bytes on disk, kept for pages a commit may journal
        // (those met while writing, and those just written)
        std::vector<unsigned char> raw;
        bool dirty = false;
        std::uint64_t key = 0;             // slot(file, page)
        Cached* older = nullptr;           // in the LRU order
        Cached* newer = nullptr;
    };
    // The cached pages by slot: open addressing over a power-of-two table,
    // so a lookup costs one probe into a flat array, mostly.
    class Index {
    public:
        Cached* find(std::uint64_t key) const;
        Cached* insert(std::unique_ptr<Cached> page);  // REQUIRES: key not there
        std::unique_ptr<Cached> extract(std::uint64_t key);  // REQUIRES: key there
        void clear();
        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }

    private:
        std::size_t home(std::uint64_t key) const {
            return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
        }
        std::vector<std::unique_ptr<Cached>> slots_;
        std::size_t size_ = 0;
    };
    static std::uint64_t slot(std::uint32_t f, std::uint32_t page) {
        return std::uint64_t{f} << 32 | page;
    }
    Cached& load(std::uint32_t f, std::uint32_t page);
    // Makes c page `page` of file f: read from disk, or zeroed past its end.
    void fill(Cached& c, std::uint32_t f, std::uint32_t page);
    Cached& find(std::uint32_t f, std::uint32_t page);
    // Opens the sealed units under the payload's [offset, offset + size).
    void reveal(Cached& c, std::size_t offset, std::size_t size) const;
    void refresh_sizes();

    std::vector<PagedFile> files_;
    const unsigned char* head_ = nullptr;  // the data file's mapped prefix
    std::uint64_t epoch_ = ~std::uint64_t{0};
    std::uint64_t mapped_epoch() const {
        return __atomic_load_n(reinterpret_cast<const std::uint64_t*>(head_ + kEpoch), __ATOMIC_ACQUIRE);
    }
    bool unlocked_ = false;
    bool writing_ = false;
    OsFile* journal_;
    Cipher cipher_;
    std::size_t cache_pages_;
    std::vector<std::uint32_t> disk_pages_;
    std::vector<std::uint32_t> new_pages_;
    Index cache_;
    Cached& entry(std::uint64_t key) { return *cache_.find(key); }  // REQUIRES: cached
    // the last pages looked up (headers and roots come up in every
    // operation); a page leaving the cache leaves it too
    struct Recent {
        std::uint64_t key = ~std::uint64_t{0};
        Cached* page = nullptr;
    };
    std::array<Recent, 16> recent_{};
    void forget_recent() { recent_.fill(Recent{}); }
    // least recently used first
    Cached* oldest_ = nullptr;
    Cached* newest_ = nullptr;
    void unlink(Cached& c);
    void make_newest(Cached& c);
    void forget_all();
    // pages that left the cache, buffers and all, for the next pages to come
    // in: a miss allocates nothing
    static constexpr std::size_t kSpareEntries = 8;
    std::vector<std::unique_ptr<Cached>> spare_;
    std::vector<std::uint64_t> dirty_;
};

class Pager::View {
public:
    // The payload from offset on, with [offset, offset + size) deciphered.
    // REQUIRES: offset + size <= the page's payload size.
    const unsigned char* bytes(std::size_t offset, std::size_t size) const {
        if (page_->sealed.any()) pager_->reveal(*page_, offset, size);
        return page_->payload() + offset;
    }

private:
    friend class Pager;
    View(const Pager* pager, Cached* page) : pager_(pager), page_(page) {}
    const Pager* pager_;
    Cached* page_;
};

}  // namespace files
