#pragma once
// The pager of one file set: the data file (file 0) and its key files (1..n),
// each a sequence of 4096-byte pages (page_format.hpp), read through one
// bounded cache of decrypted pages (page_cache.hpp). On disk every page is
// sealed (cipher.hpp). The transaction (transaction.hpp) takes the locks and
// writes the pages an operation changed; the pager only knows which they are.
//
// Invariants:
// - A page that fails authentication is never used: it raises Error
//   (92 "FILE DAMAGED"; retry when reading without the lock).
// - The cache holds the committed state as of the data file's epoch epoch(),
//   plus, during a writing operation, that operation's dirty pages.

#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/files/cipher.hpp"
#include "runtime/files/env.hpp"
#include "runtime/files/locks.hpp"
#include "runtime/files/page_cache.hpp"
#include "runtime/files/page_format.hpp"

namespace files {

// Pages are sealed in units (cipher.hpp): page 0 of every file and the key
// files' pages whole, the data file's pages 1.. in units of a few slots
// (record_file.hpp), so that reading a record opens little more.
inline constexpr std::size_t kWholePage = kPageSize;  // as a unit: one for the page
// Page 0: the prefix, a sealed area of kHeadSealed bytes, then zeros (a
// header needs little room, and a commit seals the data file's page 0 again).
inline constexpr std::size_t kHeadSealed = 896;
inline constexpr std::size_t kBodySize = Cipher::text_room(kHeadSealed, kWholePage);
inline constexpr std::size_t kPayloadSize =
    Cipher::text_room(kPageSize, kWholePage);  // key pages 1..
// From format 5 on, stamps tie each key file to the state of its data file
// it was written for: every commit that changes a key file draws a new
// stamp, kept in the data file's body at stamp_at(k) for key file k (sealed
// with it) and in the key file's prefix at kKeyStamp (plain, outside the
// page's associated data, so that a commit writes it as 8 bytes rather than
// sealing and writing the page again). A key file whose stamp is not the
// data file's for it (a copy from another moment) is never used.
// Declarations stay below kStampArea.
inline constexpr std::size_t kMaxStampedKeys = 48;
inline constexpr std::size_t kStampArea = 8 * kMaxStampedKeys;
constexpr std::size_t stamp_at(std::uint32_t key_file) {
    return kBodySize - 8 * key_file;
}

// The plain size of pages 1.. sealed in units of `unit` bytes.
constexpr std::size_t payload_size(std::size_t unit) {
    return Cipher::text_room(kPageSize, unit);
}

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

// Opens the data file's page 0 as on disk (raw, kPageSize bytes) under
// `cipher` into body (kBodySize bytes): false when it does not check over its
// own prefix.
bool open_head_page(const Cipher& cipher, const unsigned char* raw, unsigned char* body);

struct PageRef {
    std::uint32_t file = 0, page = 0;
    bool operator==(const PageRef&) const = default;
};
// The data file's page 0: the header, with the change counter and the epoch.
inline constexpr PageRef kHeadPage{0, 0};

class Pager {
public:
    // lock: this station's lock on the set, which the pager's contracts name.
    Pager(std::vector<PagedFile> files, const Cipher& cipher, std::size_t cache_pages,
          const TxnLock& lock);

    std::size_t file_count() const { return files_.size(); }
    const std::string& name(std::uint32_t f) const { return files_[f].name; }
    std::size_t unit(std::uint32_t f) const { return files_[f].unit; }  // of pages 1..
    std::uint64_t counter() const { return files_[0].prefix.counter; }
    const SetId& set_id() const { return files_[0].prefix.set_id; }
    // The data file's epoch as this station's cache knows it: while an
    // operation sees the same value as an earlier one, no commit or rollback
    // came between them (kNoEpoch before the first revalidation).
    std::uint64_t epoch() const { return epoch_; }

    // Drops the cache when another station committed since it was last
    // revalidated. REQUIRES: the set's lock.
    void revalidate();
    // The data file's change counter and epoch are still those revalidate()
    // found: no other station committed or rolled back since. While this
    // station holds the set's lock that is so, unless the file system's locks
    // do not keep stations apart. REQUIRES: the set's lock.
    bool head_unchanged();

    // Reading without the lock. Where the data file's head is mapped (one
    // machine's file systems) and its epoch still equals the one cached, the
    // cache is the committed state: a commit writes the data file's page 0,
    // with a new epoch, before any other page, and a rollback moves the epoch
    // on too. Then begin_unlocked() is true and, until end_unlocked(), a page
    // not cached is read and kept only if it checks and the epoch has not
    // moved meanwhile; else a retry Error is raised and the operation starts
    // again under the lock.
    bool begin_unlocked();
    void end_unlocked() { unlocked_ = false; }
    // The data file's commit mark (page_format.hpp), a byte outside the
    // sealed and checked bytes of its page 0: kMarkClear when no commit or
    // rollback can have stopped midway since the journal was last made idle.
    // Unmapped, the prefix is read with it; with `for_revalidate` the next
    // revalidate(), under the same lock, uses that read. REQUIRES: the set's
    // lock.
    unsigned char commit_mark(bool for_revalidate = false);

    // The page's payload (page 0: the body after the prefix), read on a miss
    // and authenticated whole. Valid until the operation ends.
    const unsigned char* read(std::uint32_t f, std::uint32_t page);
    // The same page for reading a few of its bytes: a page read from disk is
    // authenticated and deciphered only in the cipher's units that bytes()
    // asks for, so a record or a binary search pays for the bytes it looks
    // at; a unit that fails its check raises Error as read() does. Valid as
    // read().
    class View;
    View view(std::uint32_t f, std::uint32_t page);
    // The same, marked to be written by the commit; page may be the first
    // past the end of the file (it starts zeroed). REQUIRES: the set's
    // exclusive lock, between begin_writing() and the commit.
    unsigned char* write(std::uint32_t f, std::uint32_t page);
    // Pages of file f, counting those added in this operation.
    std::uint32_t pages(std::uint32_t f) const { return new_pages_[f]; }
    bool dirty() const { return !dirty_.empty(); }

    // Between begin_writing() and committed()/abandon(), pages read from disk
    // keep their disk bytes for the journal.
    void begin_writing() { writing_ = true; }
    void end_writing() { writing_ = false; }

    // The commit's side (transaction.cpp). REQUIRES of those that change
    // anything: the set's exclusive lock.
    //
    // Every page written since the last commit, in order, kHeadPage first:
    // it is among them, since the change counter moves with every commit.
    std::vector<PageRef> changed_pages();
    // Bytes of file f on disk before this operation.
    std::uint64_t disk_size(std::uint32_t f) const {
        return std::uint64_t{disk_pages_[f]} * kPageSize;
    }
    bool on_disk(PageRef p) const { return p.page < disk_pages_[p.file]; }
    // The page's bytes on disk: kept from when it was read, else read again
    // into scratch (kPageSize bytes). REQUIRES: on_disk(p).
    const unsigned char* disk_image(PageRef p, unsigned char* scratch);
    // From now on kHeadPage is sealed with the next change counter.
    void advance_counter() {
        assert(lock_.level() == LockLevel::Exclusive);
        files_[0].prefix.counter++;
    }
    // Seals the page's new contents into raw (kPageSize bytes).
    void seal_changed(PageRef p, unsigned char* raw);
    // Writes raw as the page and keeps it as its disk image. kHeadPage comes
    // first in every commit (asserted): see Transaction::write_commit.
    void write_to_disk(PageRef p, const unsigned char* raw);
    // Writes the new stamps of the key files the commit changed into their
    // prefixes, once their pages are written.
    void write_stamps();
    void sync(std::uint32_t f) {
        assert(lock_.level() == LockLevel::Exclusive);
        files_[f].os->sync();
    }
    // The commit is durable: the pages are clean and the epoch one further.
    void committed();

    // Forgets every page of this operation and the whole cache.
    void abandon();
    // Drops clean pages beyond the cache's bound. No page pointer of the
    // operation may be used afterwards (the cache's pages are recycled).
    void trim() { cache_.trim(); }

private:
    CachedPage& entry(PageRef p) { return cache_.at(PageCache::key_of(p.file, p.page)); }
    // The page for reading: past the end of the file is damage.
    CachedPage& find(std::uint32_t f, std::uint32_t page);
    // A page not cached, read (or zeroed past the end) and cached.
    CachedPage& load(std::uint32_t f, std::uint32_t page, std::uint64_t key);
    // Key file f's page 0 just read had `stamp`: it must be the data file's
    // for it.
    void check_stamp(std::uint32_t f, std::uint64_t stamp);
    // Every key file the commit changes gets a new stamp in the data file's
    // page 0, written into its own prefix by write_stamps().
    void stamp_key_files();
    // Makes c page `page` of file f: read from disk, or zeroed past its end.
    void fill(CachedPage& c, std::uint32_t f, std::uint32_t page);
    // Opens the sealed units under the payload's [offset, offset + size).
    void reveal(CachedPage& c, std::size_t offset, std::size_t size) const;
    void refresh_sizes();
    // The data file's prefix as on disk now: mapped, or read (kept for the
    // next use when `keep`).
    const unsigned char* head_now(bool keep);
    std::uint64_t mapped_epoch() const {
        return __atomic_load_n(reinterpret_cast<const std::uint64_t*>(head_ + kEpoch),
                               __ATOMIC_ACQUIRE);
    }

    std::vector<PagedFile> files_;
    const TxnLock& lock_;
    const unsigned char* head_ = nullptr;        // the data file's mapped prefix
    unsigned char head_read_[kPrefixSize] = {};  // unmapped: the prefix as last read
    bool head_kept_ = false;                     // head_read_ is for the next use
    std::uint64_t epoch_ = kNoEpoch;
    bool unlocked_ = false;
    bool writing_ = false;
    bool head_written_ = false;  // in this commit
    bool stamped_ = false;       // format 5 on: key files carry stamps
    std::vector<std::pair<std::uint32_t, std::uint64_t>> new_stamps_;  // of this commit
    Cipher cipher_;
    std::vector<std::uint32_t> disk_pages_;
    std::vector<std::uint32_t> new_pages_;
    PageCache cache_;
    std::vector<std::uint64_t> dirty_;  // PageCache keys
};

class Pager::View {
public:
    // The payload from offset on, with [offset, offset + size) deciphered.
    // REQUIRES: offset + size <= the page's payload size.
    const unsigned char* bytes(std::size_t offset, std::size_t size) const {
        assert(offset + size <= page_->size);
        if (page_->sealed.any()) pager_->reveal(*page_, offset, size);
        return page_->payload() + offset;
    }

private:
    friend class Pager;
    View(const Pager* pager, CachedPage* page) : pager_(pager), page_(page) {}
    const Pager* pager_;
    CachedPage* page_;
};

}  // namespace files
