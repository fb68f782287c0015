/*
 * Gives callers page payloads out of a bounded cache, fetching and authenticating pages on a miss,
 * and turns changed pages back into sealed bytes on disk. A read goes from find() to load() and
 * fill(), which take in the raw page, and then to reveal(), which deciphers the units asked for. A
 * write marks the page dirty; a commit then runs changed_pages(), write_to_disk() for the head
 * page, write_all_to_disk(), write_stamps() and committed(), in that order. The phase, the epoch
 * and the two page counts per file are shared by these steps and decide whether a page may be
 * given, refused or reported as damaged.
 */
#include "runtime/files/pager.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "runtime/files/bytes.hpp"
#include "runtime/files/codes.hpp"

namespace files {
namespace {

Error damaged(const std::string& file, std::uint32_t page) {
    return Error::fatal(kDamaged, file + ": page " + std::to_string(page) + " fails its check");
}

Error past_end(const std::string& file, std::uint32_t page) {
    return Error::fatal(kDamaged, file + ": page " + std::to_string(page) + " past the end");
}

// Builds the associated data that ties a sealed page to its place. Page 0 uses its whole encoded
// prefix; another page uses 24 bytes: the set id, the file index and the page number. Sealed bytes
// copied to another page number or file therefore fail to open. The caller's buffer must hold
// kPrefixSize bytes for page 0 and 24 otherwise.
void ad_for(const Prefix& prefix, std::uint32_t page, unsigned char* ad, std::size_t* size) {
    if (page == 0) {
        prefix.encode(ad);
        *size = kPrefixSize;
    } else {
        std::memcpy(ad, prefix.set_id.data(), 16);
        put32(ad + 16, prefix.file_index);
        put32(ad + 20, page);
        *size = 24;
    }
}

}  // namespace

void seal_page(const Cipher& cipher, const PagedFile& file, std::uint32_t page,
               const unsigned char* payload, unsigned char* raw) {
    unsigned char ad[kPrefixSize];
    std::size_t ad_size = 0;
    ad_for(file.prefix, page, ad, &ad_size);
    std::size_t skip = 0;
    if (page == 0) {
        // The prefix stays readable on disk, and these are the very bytes authenticated as
        // associated data, so the two cannot differ.
        std::memcpy(raw, ad, kPrefixSize);
        // The tail after the sealed body lies outside the seal, so it must be zero: fill() and
        // open_head_page() both reject a page 0 with any other byte there.
        std::memset(raw + kPrefixSize + kHeadSealed, 0, kPageSize - kPrefixSize - kHeadSealed);
        skip = kPrefixSize;
    }
    cipher.seal(ad, ad_size, payload, file.payload_size(page), page == 0 ? kWholePage : file.unit,
                raw + skip);
}

// Needs no Pager and no known prefix: the associated data is rebuilt from the prefix found in raw
// itself. It proves that the page agrees with its own prefix, not that it belongs to a particular
// set.
bool open_head_page(const Cipher& cipher, const unsigned char* raw, unsigned char* body) {
    Prefix prefix;
    if (!prefix.decode(raw) || !std::all_of(raw + kPrefixSize + kHeadSealed, raw + kPageSize,
                                            [](unsigned char b) { return b == 0; }))
        return false;
    unsigned char ad[kPrefixSize];
    prefix.encode(ad);  // as sealed: the commit mark and the epoch zero
    alignas(64) unsigned char sealed[kHeadSealed];
    // Opening works in place, so it is done on a copy and the caller's raw bytes stay as they were
    // on disk.
    std::memcpy(sealed, raw + kPrefixSize, sizeof sealed);
    const Cipher::Keystream stream = cipher.keystream(sealed);
    if (!cipher.open(stream, ad, kPrefixSize, sealed, kBodySize, kWholePage, 0, 1)) return false;
    std::memcpy(body, sealed + kNonceBytes, kBodySize);
    return true;
}

// File 0 must be present, since its head is mapped here; the other files may be absent. The lock
// is held by reference and must outlive the pager. The phase starts as Unknown, so revalidate()
// has to run before unlocked reading or writing can begin.
Pager::Pager(std::vector<PagedFile> files, const Cipher& cipher, std::size_t cache_pages,
             const TxnLock& lock)
    : files_(std::move(files)),
      lock_(lock),
      cipher_(cipher),
      disk_pages_(files_.size()),
      new_pages_(files_.size()),
      cache_(std::max<std::size_t>(cache_pages, 16)) {
    head_ = files_[0].os->map_head(kPageSize);
    stamped_ = files_[0].prefix.version >= kBoundFormat;
    refresh_sizes();
}

// A kept read serves the next call and is then given up unless that call keeps it again. This lets
// commit_mark(true) and the revalidate() after it share one disk read. A short read gives nullptr
// and keeps nothing.
const unsigned char* Pager::head_now(bool keep) {
    if (head_) return head_;
    if (head_kept_) {
        head_kept_ = keep;
        return head_read_;
    }
    if (files_[0].os->read(0, head_read_, kPrefixSize) < kPrefixSize) return nullptr;
    head_kept_ = keep;
    return head_read_;
}

unsigned char Pager::commit_mark(bool for_revalidate) {
    assert(lock_.level() != LockLevel::None);
    if (head_) return __atomic_load_n(head_ + kCommitMark, __ATOMIC_ACQUIRE);
    head_kept_ = false;  // read afresh under this lock
    const unsigned char* raw = head_now(for_revalidate);
    // A prefix that cannot be read counts as a commit under way, so the mark is never reported
    // clear on missing evidence.
    return raw ? raw[kCommitMark] : kMarkUnderWay;
}

bool Pager::begin_unlocked() {
    assert(lock_.level() == LockLevel::None);
    if (phase_ != Phase::Known || !head_ || cache_.empty() || mapped_epoch() != epoch_)
        return false;
    phase_ = Phase::Unlocked;
    invariants();
    return true;
}

// Stale also returns to Known: a refused page never entered the cache, so what is cached still
// belongs to epoch_.
void Pager::end_unlocked() {
    assert(unlocked());
    phase_ = Phase::Known;
}

void Pager::begin_writing() {
    assert(phase_ == Phase::Known && lock_.level() == LockLevel::Exclusive);
    phase_ = Phase::Writing;
}

// Does nothing after committed() or abandon() has already left Writing, so it can be called at the
// end of any operation.
void Pager::end_writing() {
    if (phase_ != Phase::Writing) return;
    assert(dirty_.empty() && "a writing operation that changed pages commits or abandons them");
    phase_ = Phase::Known;
}

void Pager::invariants() const {
#ifndef NDEBUG
    const LockLevel level = lock_.level();
    switch (phase_) {
        case Phase::Unknown:
            assert(dirty_.empty() && epoch_ == kNoEpoch && new_stamps_.empty());
            break;
        case Phase::Known:
            assert(dirty_.empty() && new_stamps_.empty());
            break;
        case Phase::Unlocked:
        case Phase::Stale:
            assert(level == LockLevel::None && head_ && dirty_.empty());
            break;
        case Phase::Writing:
            assert(level == LockLevel::Exclusive);
            break;
        case Phase::Committing:
            assert(level == LockLevel::Exclusive && !dirty_.empty());
            break;
    }
#endif
}

// Only whole pages count: a file of 10000 bytes has 2 pages, and its last 1808 bytes are ignored.
// An absent file has none. Resetting new_pages_ as well is right only while no operation has added
// pages.
void Pager::refresh_sizes() {
    for (std::size_t f = 0; f < files_.size(); ++f) {
        std::uint64_t bytes = files_[f].os ? files_[f].os->size() : 0;
        disk_pages_[f] = static_cast<std::uint32_t>(bytes / kPageSize);
        new_pages_[f] = disk_pages_[f];
    }
}

void Pager::revalidate() {
    assert(lock_.level() != LockLevel::None &&
           (phase_ == Phase::Unknown || phase_ == Phase::Known));
    const unsigned char* raw = head_now(false);
    Prefix now;
    if (!raw || !now.decode(raw) || now.set_id != files_[0].prefix.set_id)
        throw Error::fatal(kDamaged, files_[0].name + ": header replaced or damaged");
    std::uint64_t epoch = get64(raw + kEpoch);
    // The counter and the epoch must both match, since a rollback moves the epoch on without being
    // a commit.
    const bool same = now.counter == files_[0].prefix.counter && epoch == epoch_;
    if (phase_ == Phase::Known && same && !cache_.empty()) return;
    cache_.clear();
    // fill() compares page 0 with this prefix byte for byte, so without the new counter the next
    // read of the head page would be taken for damage.
    files_[0].prefix.counter = now.counter;
    epoch_ = epoch;
    phase_ = Phase::Known;
    refresh_sizes();
    invariants();
}

bool Pager::head_unchanged() {
    assert(lock_.level() != LockLevel::None);
    // A prefix kept from an earlier read would only be compared with itself, so it is dropped and
    // the disk is asked again.
    head_kept_ = false;
    const unsigned char* raw = head_now(false);
    return raw && get64(raw + kCounter) == files_[0].prefix.counter &&
           get64(raw + kEpoch) == epoch_;
}

// A cached page is returned before any check of phase or size, which is why a Stale read can still
// use pages it already has.
CachedPage* Pager::find(std::uint32_t f, std::uint32_t page) {
    const std::uint64_t key = PageCache::key_of(f, page);
    if (CachedPage* c = cache_.find(key)) return c;
    assert(unlocked() || lock_.level() != LockLevel::None);
    // Under the lock the page count is settled, so a page beyond it is damage. Without the lock
    // the file may have grown since, so load() refuses instead of throwing.
    if (!unlocked() && page >= new_pages_[f]) throw past_end(files_[f].name, page);
    return load(f, page, key);
}

CachedPage* Pager::load(std::uint32_t f, std::uint32_t page, std::uint64_t key) {
    // a stale read reads nothing more; nor one past the end known
    if (phase_ == Phase::Stale || (phase_ == Phase::Unlocked && page >= disk_pages_[f]))
        return refuse();
    // The page stays outside the cache until fill() succeeds. A refused or damaged page is thus
    // never found later, and check_stamp(), called from fill(), may load the head page or clear
    // the cache without touching this one.
    std::unique_ptr<CachedPage> fresh = cache_.fresh();
    if (!fill(*fresh, f, page)) return refuse();
    fresh->key = key;
    return &cache_.insert(std::move(fresh));
}

// Loads the data file's page 0 through read(), from inside the fill() of a key file's page 0. The
// recursion ends there, since file 0 is not checked for a stamp.
bool Pager::check_stamp(std::uint32_t f, std::uint64_t stamp) {
    const unsigned char* head = read(0, 0);
    if (head && stamp == get64(head + stamp_at(f))) return true;
    // unlocked, a commit may have moved on meanwhile: the read under the
    // lock tells
    if (unlocked()) return false;
    const std::string name = files_[f].name;
    // Dirty pages are dropped before the throw and the phase becomes Unknown, so nothing of the
    // operation can be committed afterwards.
    abandon();
    throw Error::fatal(kInvalidKeyFile,
                       name +
                           ": made for another state of its data file (a copy from another "
                           "moment?); it is not used");
}

// Key files without dirty pages keep their old stamp. The new one is put into the data file's page
// 0 body here, so this must run before that page is sealed.
void Pager::stamp_key_files() {
    std::vector<std::uint32_t> touched;
    for (std::uint64_t key : dirty_) {
        // A cache key holds the file in its upper 32 bits and the page in the lower: file 2, page
        // 5 is 2 * 2^32 + 5, and the shift gives 2.
        const auto f = static_cast<std::uint32_t>(key >> 32);
        if (f != 0 && std::find(touched.begin(), touched.end(), f) == touched.end())
            touched.push_back(f);
    }
    if (touched.empty()) return;
    // never repeats: 8 bytes of the process's own and a counter
    unsigned char fresh[kNonceBytes];
    std::uint64_t stamp = 0;
    while (stamp == 0) {
        fresh_nonce(fresh);
        stamp = get64(fresh + 8) ^ get64(fresh + 16);
    }
    unsigned char* head = write(kHeadPage.file, kHeadPage.page);
    new_stamps_.clear();
    for (std::uint32_t f : touched) {
        put64(head + stamp_at(f), stamp);
        new_stamps_.emplace_back(f, stamp);
    }
}

// The stamp goes straight into the clear prefix, with no resealing, because fill() zeroes it
// before comparing. It must follow the page writes: a key file's page 0 is sealed with a zero
// stamp and would overwrite it.
void Pager::write_stamps() {
    assert(phase_ == Phase::Committing);
    for (auto [f, stamp] : new_stamps_) {
        unsigned char bytes[8];
        put64(bytes, stamp);
        files_[f].os->write(kKeyStamp, bytes, sizeof bytes);
    }
    new_stamps_.clear();
}

bool Pager::fill(CachedPage& c, std::uint32_t f, std::uint32_t page) {
    c.raw.clear();
    c.dirty = false;
    c.sealed.reset();
    c.at = static_cast<std::uint32_t>((page == 0 ? kPrefixSize : 0) + kNonceBytes);
    c.size = static_cast<std::uint32_t>(files_[f].payload_size(page));
    c.unit = static_cast<std::uint32_t>(page == 0 ? kWholePage : files_[f].unit);
    c.file = f;
    c.page = page;
    if (page < disk_pages_[f]) {
        unsigned char* raw = c.data->bytes;
        std::size_t got = files_[f].os->read(std::uint64_t{page} * kPageSize, raw, kPageSize);
        // Copied before the prefix fields are zeroed and the payload is deciphered in place, since
        // the journal needs the bytes exactly as they were.
        if (writing()) c.raw.assign(raw, raw + kPageSize);  // as on disk
        bool sound = got == kPageSize;
        const bool stamped = stamped_ && f != 0 && page == 0;
        // Taken now because the memset below wipes it from the buffer.
        const std::uint64_t stamp = stamped ? get64(raw + kKeyStamp) : 0;
        if (page == 0) {
            if (f == 0) raw[kCommitMark] = 0;
            std::memset(raw + kEpoch, 0, 8);  // the data file's epoch, a key file's stamp
            unsigned char prefix[kPrefixSize];
            files_[f].prefix.encode(prefix);
            sound = sound && std::memcmp(raw, prefix, kPrefixSize) == 0 &&
                    std::all_of(raw + kPrefixSize + kHeadSealed, raw + kPageSize,
                                [](unsigned char b) { return b == 0; });
        }
        if (!cipher_.plain()) {
            // checked and deciphered where the operation looks (reveal())
            c.stream = cipher_.keystream(c.payload() - kNonceBytes);
            for (std::size_t u = 0; u < Cipher::units(c.size, c.unit); ++u) c.sealed.set(u);
        }
        if (unlocked()) {
            // read beside a commit or a rollback: only trusted if the epoch
            // did not move while it was read
            if (!sound || mapped_epoch() != epoch_) return false;
        } else if (!sound) {
            throw damaged(files_[f].name, page);
        }
        if (stamped) return check_stamp(f, stamp);
    } else {
        // A file grows one page at a time: with 7 pages, page 7 is accepted and makes 8, while
        // page 8 would throw. Growth stays in new_pages_ until committed(), and abandon() takes it
        // back.
        if (page > new_pages_[f]) throw past_end(files_[f].name, page);
        if (page == new_pages_[f]) new_pages_[f] = page + 1;
        // The buffer may be recycled from another page, so its old contents must go. No unit is
        // marked sealed, so nothing is authenticated.
        std::memset(c.data->bytes, 0, kPageSize);
    }
    return true;
}

bool Pager::reveal(CachedPage& c, std::size_t offset, std::size_t size) {
    // An empty range has no last byte, and offset + size - 1 would wrap at offset 0.
    if (size == 0) return true;
    // page 0's associated data is its prefix, as compared at load
    unsigned char place[24];
    std::size_t ad_size = kPrefixSize;
    const unsigned char* ad = c.data->bytes;
    if (c.page != 0) {
        ad_for(files_[c.file].prefix, c.page, place, &ad_size);
        ad = place;
    }
    // With units of 512 bytes, 20 bytes from offset 500 end at byte 519, so units 0 and 1 are
    // opened.
    const std::size_t last = (offset + size - 1) / c.unit;
    for (std::size_t u = offset / c.unit; u <= last; ++u) {
        if (!c.sealed[u]) continue;
        // a run of sealed units opened at once
        std::size_t end = u + 1;
        while (end <= last && c.sealed[end]) ++end;
        // a stale read opens nothing more
        if (phase_ == Phase::Stale) return false;
        if (!cipher_.open(c.stream, ad, ad_size, c.payload() - kNonceBytes, c.size, c.unit, u,
                          end)) {
            // unlocked, the read under the lock reports it from the same bytes
            if (unlocked()) {
                refuse();
                return false;
            }
            throw damaged(files_[c.file].name, c.page);
        }
        // Units are marked open only after the check passed. This leaves u at end, and the outer
        // loop then steps over that unit too, which is either open already or past last.
        for (; u < end; ++u) c.sealed.reset(u);
    }
    return true;
}

const unsigned char* Pager::read(std::uint32_t f, std::uint32_t page) {
    CachedPage* c = find(f, page);
    if (!c || (c->sealed.any() && !reveal(*c, 0, c->size))) return nullptr;
    return c->payload();
}

Pager::View Pager::view(std::uint32_t f, std::uint32_t page) {
    return View(this, find(f, page));
}

// Goes to load() directly rather than through find(), which would reject the first page past the
// end.
unsigned char* Pager::write(std::uint32_t f, std::uint32_t page) {
    assert(lock_.level() == LockLevel::Exclusive && phase_ == Phase::Writing);
    const std::uint64_t key = PageCache::key_of(f, page);
    CachedPage* found = cache_.find(key);
    CachedPage& c = found ? *found : *load(f, page, key);  // under the lock: never refused
    // The commit seals the whole payload again, so units still sealed must be opened first. Under
    // the lock a failure throws, so the result needs no test.
    if (c.sealed.any()) reveal(c, 0, c.size);
    // The flag keeps each key in dirty_ once, however often the page is written.
    if (!c.dirty) {
        c.dirty = true;
        dirty_.push_back(key);
    }
    return c.payload();
}

std::vector<PageRef> Pager::changed_pages() {
    assert(phase_ == Phase::Writing);
    write(kHeadPage.file, kHeadPage.page);  // the change counter moves with every commit
    if (stamped_) stamp_key_files();
    // by (file, page): kHeadPage's key is the least
    std::sort(dirty_.begin(), dirty_.end());
    std::vector<PageRef> out;
    out.reserve(dirty_.size());
    for (std::uint64_t key : dirty_)
        out.push_back({static_cast<std::uint32_t>(key >> 32), static_cast<std::uint32_t>(key)});
    assert(out.front() == kHeadPage);
    return out;
}

// A page cached before begin_writing() has no raw copy and is read again. The result points into
// the cache entry or into scratch, and must be used before the page's new contents are written,
// since those replace the raw copy.
const unsigned char* Pager::disk_image(PageRef p, unsigned char* scratch) {
    assert(lock_.level() == LockLevel::Exclusive && on_disk(p));
    const CachedPage& c = entry(p);
    if (c.raw.size() == kPageSize) return c.raw.data();
    std::uint64_t at = std::uint64_t{p.page} * kPageSize;
    if (files_[p.file].os->read(at, scratch, kPageSize) < kPageSize)
        throw Error::os(EIO, OsCall::Read, files_[p.file].name);
    return scratch;
}

// Page 0 takes its change counter from the prefix, so advance_counter() has to come before this
// for the new counter to be sealed.
void Pager::seal_changed(PageRef p, unsigned char* raw) {
    assert(lock_.level() == LockLevel::Exclusive && entry(p).dirty);
    seal_page(cipher_, files_[p.file], p.page, entry(p).payload(), raw);
}

void Pager::write_to_disk(PageRef p, const unsigned char* raw) {
    assert(lock_.level() == LockLevel::Exclusive);
    // The phase changes before the write, so a write that fails midway leaves the pager in
    // Committing and end_writing() cannot pass it off as unchanged.
    if (p == kHeadPage && phase_ == Phase::Writing) phase_ = Phase::Committing;
    assert(phase_ == Phase::Committing &&
           "a commit writes the data file's page 0 before any other page");
    files_[p.file].os->write(std::uint64_t{p.page} * kPageSize, raw, kPageSize);
    // kept as the journal's copy for a later commit: the bytes on disk
    entry(p).raw.assign(raw, raw + kPageSize);
}

void Pager::write_all_to_disk(std::span<const PageRef> pages) {
    assert(lock_.level() == LockLevel::Exclusive && phase_ == Phase::Committing);
    // Sealing costs a few microseconds a page, the thread a few tens: a
    // commit of many pages (a batch's) seals them on several.
    std::vector<CachedPage*> cached(pages.size());
    // Entries are looked up before the threads start, so the helpers never touch the cache itself;
    // each seals its own range of pages and shares only what it reads.
    for (std::size_t i = 0; i < pages.size(); ++i) cached[i] = &entry(pages[i]);
    auto seal_range = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            CachedPage& c = *cached[i];
            assert(c.dirty);
            c.raw.resize(kPageSize);
            seal_page(cipher_, files_[c.file], c.page, c.payload(), c.raw.data());
        }
    };
    constexpr std::size_t kPagesPerThread = 256;
    // One thread per 256 pages begun, at most 8 and at most the processor's count, which may be
    // reported as 0. With 600 pages and enough processors this gives 3 threads and a share of 200:
    // the caller seals 0 to 199, the helpers 200 to 399 and 400 to 599.
    const std::size_t threads =
        std::min<std::size_t>({8, std::max(1u, std::thread::hardware_concurrency()),
                               (pages.size() + kPagesPerThread - 1) / kPagesPerThread});
    if (threads <= 1) {
        seal_range(0, pages.size());
    } else {
        std::vector<std::thread> helpers;
        const std::size_t share = (pages.size() + threads - 1) / threads;
        for (std::size_t t = 1; t < threads; ++t)
            helpers.emplace_back(seal_range, t * share, std::min(pages.size(), (t + 1) * share));
        seal_range(0, share);
        // Writing starts after all helpers are done, because the loop below reads the images they
        // fill.
        for (std::thread& h : helpers) h.join();
    }
    // runs of consecutive pages of one file, one write each
    constexpr std::size_t kRunPages = 64;
    std::vector<unsigned char> run;
    // Pages 3, 4, 5 and 9 of one file become two writes: 3 pages at offset 12288, then one at
    // 36864. A run stops at 64 pages, which bounds the copy buffer.
    for (std::size_t i = 0; i < pages.size();) {
        std::size_t end = i + 1;
        while (end < pages.size() && end - i < kRunPages && pages[end].file == pages[i].file &&
               pages[end].page == pages[end - 1].page + 1)
            ++end;
        const PageRef first = pages[i];
        const std::uint64_t at = std::uint64_t{first.page} * kPageSize;
        if (end == i + 1) {
            files_[first.file].os->write(at, cached[i]->raw.data(), kPageSize);
        } else {
            run.resize((end - i) * kPageSize);
            for (std::size_t k = i; k < end; ++k)
                std::memcpy(run.data() + (k - i) * kPageSize, cached[k]->raw.data(), kPageSize);
            files_[first.file].os->write(at, run.data(), run.size());
        }
        i = end;
    }
}

void Pager::committed() {
    assert(phase_ == Phase::Committing);
    assert(new_stamps_.empty() && "every stamp written");
    for (std::uint64_t key : dirty_) cache_.at(key).dirty = false;
    dirty_.clear();
    // Keeps this station's own commit from looking like another's: at the next revalidate() the
    // epoch matches and the cache survives.
    ++epoch_;
    disk_pages_ = new_pages_;
    phase_ = Phase::Known;
    invariants();
}

// Clean pages go too, and the epoch is forgotten, so the next revalidate() must reload. A counter
// already advanced is not taken back here; revalidate() replaces it with the one on disk.
void Pager::abandon() {
    head_kept_ = false;
    new_stamps_.clear();
    cache_.clear();
    dirty_.clear();
    new_pages_ = disk_pages_;
    epoch_ = kNoEpoch;
    phase_ = Phase::Unknown;
    invariants();
}

}  // namespace files
