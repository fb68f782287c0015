#pragma once
// The pager of one file set: the data file (file 0) and its key files (1..n),
// each a sequence of 4096-byte pages (page_format.hpp), read through one
// bounded cache of decrypted pages (page_cache.hpp). On disk every page is
// sealed (cipher.hpp). The transaction (transaction.hpp) takes the locks and
// writes the pages an operation changed; the pager only knows which they are.
//
// Invariants:
// - A page that fails authentication is never used: under the lock it raises
//   Error (92 "FILE DAMAGED"); without the lock it is not given at all, and
//   the read starts again under the lock (Phase::Stale).
// - The cache holds the committed state as of the data file's epoch epoch(),
//   plus, during a writing operation, that operation's dirty pages.
//
// The pager's phase, as SQLite's pager keeps its state, and its transitions
// (any other is a fault; invariants() checks what each phase promises):
//
//   Unknown    --revalidate()------------> Known       under the set's lock
//   Known      --revalidate()------------> Known       the cache dropped if another
//                                                      station committed meanwhile
//   Known      --begin_unlocked()--------> Unlocked    no lock; the cache's epoch stands
//   Unlocked   --a page it cannot trust--> Stale
//   Unlocked,
//   Stale      --end_unlocked()----------> Known
//   Known      --begin_writing()---------> Writing     under the exclusive lock
//   Writing    --end_writing()-----------> Known       nothing written: no page dirty
//   Writing    --write_to_disk(kHeadPage)> Committing  the commit's first page written
//   Committing --committed()-------------> Known       the epoch one further
//   any        --abandon()---------------> Unknown     the cache forgotten
//
// Unknown: nothing is known of the cache against the files (a new pager, or
// one that abandoned an operation): the next revalidate() reloads. Under the
// set's lock pages may be read in Unknown and Known alike.

#include <cassert>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runtime/files/cipher.hpp"
#include "runtime/files/env.hpp"
#include "runtime/files/locks.hpp"
#include "runtime/files/page_cache.hpp"
#include "runtime/files/page_format.hpp"

namespace files {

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

    enum class Phase { Unknown, Known, Unlocked, Stale, Writing, Committing };
    Phase phase() const { return phase_; }

    std::size_t file_count() const { return files_.size(); }
    const std::string& name(std::uint32_t f) const { return files_[f].name; }
    std::size_t unit(std::uint32_t f) const { return files_[f].unit; }  // of pages 1..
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
    // moved meanwhile. Else the pager turns Stale: that page and every page
    // or unit not yet open is not given (read() and View::bytes() give
    // nullptr), what was given stays valid, and nothing the read found
    // counts: it is made again under the lock.
    bool begin_unlocked();
    void end_unlocked();
    // Reading without the lock, a page could not be trusted.
    bool stale() const { return phase_ == Phase::Stale; }
    // The data file's commit mark (page_format.hpp), a byte outside the
    // sealed and checked bytes of its page 0: kMarkClear when no commit or
    // rollback can have stopped midway since the journal was last made idle.
    // Unmapped, the prefix is read with it; with `for_revalidate` the next
    // revalidate(), under the same lock, uses that read. REQUIRES: the set's
    // lock.
    unsigned char commit_mark(bool for_revalidate = false);

    // The page's payload (page 0: the body after the prefix), read on a miss
    // and authenticated whole. Valid until the operation ends. Without the
    // lock, nullptr when the page cannot be trusted (Stale); under the lock
    // never.
    const unsigned char* read(std::uint32_t f, std::uint32_t page);
    // The same page for reading a few of its bytes: a page read from disk is
    // authenticated and deciphered only in the cipher's units that bytes()
    // asks for, so a record or a binary search pays for the bytes it looks
    // at; a unit that fails its check raises Error, or gives nullptr, as
    // read() does. Valid as read().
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
    // keep their disk bytes for the journal. end_writing() ends a writing
    // operation that changed nothing; in any other phase it does nothing.
    void begin_writing();
    void end_writing();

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
        assert(phase_ == Phase::Writing);
        files_[0].prefix.counter++;
    }
    // Seals the page's new contents into raw (kPageSize bytes).
    void seal_changed(PageRef p, unsigned char* raw);
    // Writes raw as the page and keeps it as its disk image. kHeadPage comes
    // first in every commit (asserted): see Transaction::write_commit.
    void write_to_disk(PageRef p, const unsigned char* raw);
    // The same for every page of `pages` (in (file, page) order, kHeadPage
    // written before): each sealed into its disk image (a large commit's on
    // several threads), then runs of consecutive pages of a file written
    // in one write each, in order.
    void write_all_to_disk(std::span<const PageRef> pages);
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

    // Asserts what the phase promises (lock, dirty pages, epoch).
    void invariants() const;

private:
    bool unlocked() const { return phase_ == Phase::Unlocked || phase_ == Phase::Stale; }
    bool writing() const { return phase_ == Phase::Writing || phase_ == Phase::Committing; }
    // Without the lock, what cannot be trusted is not given: the pager turns
    // Stale. Returns nullptr, for the callers to give on.
    std::nullptr_t refuse() {
        assert(unlocked());
        phase_ = Phase::Stale;
        return nullptr;
    }
    CachedPage& entry(PageRef p) { return cache_.at(PageCache::key_of(p.file, p.page)); }
    // The page for reading: past the end of the file is damage. nullptr:
    // refused.
    CachedPage* find(std::uint32_t f, std::uint32_t page);
    // A page not cached, read (or zeroed past the end) and cached; nullptr:
    // refused.
    CachedPage* load(std::uint32_t f, std::uint32_t page, std::uint64_t key);
    // Key file f's page 0 just read had `stamp`: it must be the data file's
    // for it. False: refused.
    bool check_stamp(std::uint32_t f, std::uint64_t stamp);
    // Every key file the commit changes gets a new stamp in the data file's
    // page 0, written into its own prefix by write_stamps().
    void stamp_key_files();
    // Makes c page `page` of file f: read from disk, or zeroed past its end.
    // False: refused.
    bool fill(CachedPage& c, std::uint32_t f, std::uint32_t page);
    // Opens the sealed units under the payload's [offset, offset + size).
    // False: refused.
    bool reveal(CachedPage& c, std::size_t offset, std::size_t size);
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
    Phase phase_ = Phase::Unknown;
    bool stamped_ = false;  // format 5 on: key files carry stamps
    std::vector<std::pair<std::uint32_t, std::uint64_t>> new_stamps_;  // of this commit
    Cipher cipher_;
    std::vector<std::uint32_t> disk_pages_;
    std::vector<std::uint32_t> new_pages_;
    PageCache cache_;
    std::vector<std::uint64_t> dirty_;  // PageCache keys
};

class Pager::View {
public:
    // The payload from offset on, with [offset, offset + size) deciphered;
    // nullptr where the pager refused the page or those bytes (Stale).
    // REQUIRES: offset + size <= the page's payload size.
    const unsigned char* bytes(std::size_t offset, std::size_t size) const {
        if (!page_) return nullptr;
        assert(offset + size <= page_->size);
        if (page_->sealed.any() && !pager_->reveal(*page_, offset, size)) return nullptr;
        return page_->payload() + offset;
    }

private:
    friend class Pager;
    View(Pager* pager, CachedPage* page) : pager_(pager), page_(page) {}
    Pager* pager_;
    CachedPage* page_;  // nullptr: refused
};

}  // namespace files
