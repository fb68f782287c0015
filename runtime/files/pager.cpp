#include "runtime/files/pager.hpp"

#include <algorithm>
#include <cstring>

#include "runtime/files/bytes.hpp"
#include "runtime/files/codes.hpp"
#include "runtime/files/journal.hpp"

namespace files {
namespace {

constexpr unsigned char kMagic[8] = {'L', 'O', 'A', 'N', 'D', 'E', 'X', 0x1A};
constexpr std::uint32_t kVersion = 2;

Failure damaged(const std::string& file, std::uint32_t page) {
    return Failure{kDamaged, file + ": page " + std::to_string(page) + " fails its check"};
}

}  // namespace

void Prefix::encode(unsigned char* out) const {
    std::memset(out, 0, kPrefixSize);
    std::memcpy(out, kMagic, 8);
    put32(out + 8, kVersion);
    put32(out + 12, file_index);
    std::memcpy(out + 16, set_id.data(), 16);
    std::memcpy(out + 32, salt.data(), 16);
    std::memcpy(out + 48, owner_check.data(), 16);
    put64(out + 64, counter);
    put32(out + 72, kPageSize);
    put32(out + 76, flags);
}

bool Prefix::decode(const unsigned char* in) {
    if (std::memcmp(in, kMagic, 8) != 0 || get32(in + 8) != kVersion ||
        get32(in + 72) != kPageSize)
        return false;
    file_index = get32(in + 12);
    std::memcpy(set_id.data(), in + 16, 16);
    std::memcpy(salt.data(), in + 32, 16);
    std::memcpy(owner_check.data(), in + 48, 16);
    counter = get64(in + 64);
    flags = get32(in + 76);
    return flags <= kPlainPages;
}

Pager::Pager(std::vector<PagedFile> files, OsFile* journal, const Cipher& cipher,
             std::size_t cache_pages)
    : files_(std::move(files)),
      journal_(journal),
      cipher_(cipher),
      cache_pages_(std::max<std::size_t>(cache_pages, 16)),
      disk_pages_(files_.size()),
      new_pages_(files_.size()) {
    head_ = files_[0].os->map_head(kPageSize);
    refresh_sizes();
}

bool Pager::journal_may_be_hot() {
    if (head_) return __atomic_load_n(head_ + kCommitMark, __ATOMIC_ACQUIRE) != 0;
    unsigned char mark = 1;
    std::size_t got = 0;
    if (files_[0].os->read(kCommitMark, &mark, 1, &got) != 0 || got != 1) return true;
    return mark != 0;
}

bool Pager::begin_unlocked() {
    if (!head_ || cache_.empty()) return false;
    unlocked_ = mapped_epoch() == epoch_;
    return unlocked_;
}

void Pager::refresh_sizes() {
    for (std::size_t f = 0; f < files_.size(); ++f) {
        std::uint64_t bytes = 0;
        if (files_[f].os) {
            int rc = files_[f].os->size(&bytes);
            if (rc != 0) throw Failure{kDiskError, files_[f].name + ": " + errno_text(rc)};
        }
        disk_pages_[f] = static_cast<std::uint32_t>(bytes / kPageSize);
        new_pages_[f] = disk_pages_[f];
    }
}

void Pager::revalidate() {
    unsigned char raw[kPrefixSize];
    std::size_t got = kPrefixSize;
    if (head_) {
        std::memcpy(raw, head_, kPrefixSize);
    } else {
        int rc = files_[0].os->read(0, raw, sizeof raw, &got);
        if (rc != 0) throw Failure{kDiskError, files_[0].name + ": " + errno_text(rc)};
    }
    Prefix now;
    if (got < kPrefixSize || !now.decode(raw) || now.set_id != files_[0].prefix.set_id)
        throw Failure{kDamaged, files_[0].name + ": header replaced or damaged"};
    std::uint64_t epoch = get64(raw + kEpoch);
    if (now.counter == files_[0].prefix.counter && epoch == epoch_ && !cache_.empty()) return;
    forget_all();
    dirty_.clear();
    files_[0].prefix.counter = now.counter;
    epoch_ = epoch;
    refresh_sizes();
}

namespace {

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
        std::memcpy(raw, ad, kPrefixSize);
        std::memset(raw + kPrefixSize + kHeadSealed, 0, kPageSize - kPrefixSize - kHeadSealed);
        skip = kPrefixSize;
    }
    cipher.seal(ad, ad_size, payload, file.payload_size(page), page == 0 ? kWholePage : file.unit,
                raw + skip);
}

Pager::Cached& Pager::load(std::uint32_t f, std::uint32_t page) {
    auto key = slot(f, page);
    Recent& r = recent_[(key ^ key >> 29) & 15];
    if (r.key == key) {
        make_newest(*r.page);
        return *r.page;
    }
    if (Cached* c = cache_.find(key)) {
        make_newest(*c);
        r = {key, c};
        return *c;
    }
    if (unlocked_ && (!head_ || page >= disk_pages_[f])) throw NeedLock{};
    std::unique_ptr<Cached> fresh;
    if (spare_.empty()) {
        fresh = std::make_unique<Cached>();
    } else {
        fresh = std::move(spare_.back());
        spare_.pop_back();
    }
    fill(*fresh, f, page);
    fresh->key = key;
    Cached* placed = cache_.insert(std::move(fresh));
    placed->older = placed->newer = nullptr;
    make_newest(*placed);
    r = {key, placed};
    return *placed;
}

void Pager::unlink(Cached& c) {
    (c.older ? c.older->newer : oldest_) = c.newer;
    (c.newer ? c.newer->older : newest_) = c.older;
    c.older = c.newer = nullptr;
}

void Pager::make_newest(Cached& c) {
    if (newest_ == &c) return;
    if (c.older || c.newer || oldest_ == &c) unlink(c);
    c.older = newest_;
    (newest_ ? newest_->newer : oldest_) = &c;
    newest_ = &c;
}

void Pager::forget_all() {
    cache_.clear();
    forget_recent();
    oldest_ = newest_ = nullptr;
}

Pager::Cached* Pager::Index::find(std::uint64_t key) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = home(key);; i = (i + 1) & (slots_.size() - 1)) {
        Cached* c = slots_[i].get();
        if (!c || c->key == key) return c;
    }
}

Pager::Cached* Pager::Index::insert(std::unique_ptr<Cached> page) {
    if ((size_ + 1) * 2 > slots_.size()) {
        // at most half full, so that probes stay short
        std::vector<std::unique_ptr<Cached>> old(std::max<std::size_t>(64, slots_.size() * 2));
        old.swap(slots_);
        size_ = 0;
        for (auto& c : old)
            if (c) insert(std::move(c));
    }
    std::size_t i = home(page->key);
    while (slots_[i]) i = (i + 1) & (slots_.size() - 1);
    ++size_;
    return (slots_[i] = std::move(page)).get();
}

std::unique_ptr<Pager::Cached> Pager::Index::extract(std::uint64_t key) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = home(key);
    while (slots_[hole]->key != key) hole = (hole + 1) & mask;
    std::unique_ptr<Cached> out = std::move(slots_[hole]);
    --size_;
    // close the hole: a later entry moves in when the hole lies between its
    // home and its place (linear probing without tombstones)
    for (std::size_t i = (hole + 1) & mask; slots_[i]; i = (i + 1) & mask) {
        std::size_t h = home(slots_[i]->key);
        if (((i - h) & mask) >= ((i - hole) & mask)) {
            slots_[hole] = std::move(slots_[i]);
            hole = i;
        }
    }
    return out;
}

void Pager::Index::clear() {
    for (auto& c : slots_) c.reset();
    size_ = 0;
}

void Pager::fill(Cached& c, std::uint32_t f, std::uint32_t page) {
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
        std::size_t got = 0;
        int rc = files_[f].os->read(std::uint64_t{page} * kPageSize, raw, kPageSize, &got);
        if (rc != 0) throw Failure{kDiskError, files_[f].name + ": " + errno_text(rc)};
        if (writing_) c.raw.assign(raw, raw + kPageSize);  // as on disk
        bool sound = got == kPageSize;
        if (page == 0) {
            if (f == 0) {
                raw[kCommitMark] = 0;
                std::memset(raw + kEpoch, 0, 8);
            }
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
        if (unlocked_) {
            // read beside a commit or a rollback: only trusted if the epoch
            // did not move while it was read
            if (!sound || mapped_epoch() != epoch_) throw NeedLock{};
        } else if (!sound) {
            throw damaged(files_[f].name, page);
        }
    } else {
        if (page > new_pages_[f])
            throw Failure{kDamaged, files_[f].name + ": page " + std::to_string(page) +
                                        " past the end"};
        if (page == new_pages_[f]) new_pages_[f] = page + 1;
        std::memset(c.data->bytes, 0, kPageSize);
    }
}

Pager::Cached& Pager::find(std::uint32_t f, std::uint32_t page) {
    if (unlocked_) return load(f, page);
    auto key = slot(f, page);
    if (const Recent& r = recent_[(key ^ key >> 29) & 15]; r.key == key) {
        make_newest(*r.page);
        return *r.page;
    }
    if (page >= new_pages_[f] && !cache_.find(key))
        throw Failure{kDamaged,
                      files_[f].name + ": page " + std::to_string(page) + " past the end"};
    return load(f, page);
}

void Pager::reveal(Cached& c, std::size_t offset, std::size_t size) const {
    if (size == 0) return;
    // page 0's associated data is its prefix, as compared at load
    unsigned char place[24];
    std::size_t ad_size = kPrefixSize;
    const unsigned char* ad = c.data->bytes;
    if (c.page != 0) {
        ad_for(files_[c.file].prefix, c.page, place, &ad_size);
        ad = place;
    }
    const std::size_t last = (offset + size - 1) / c.unit;
    for (std::size_t u = offset / c.unit; u <= last; ++u) {
        if (!c.sealed[u]) continue;
        // a run of sealed units opened at once
        std::size_t end = u + 1;
        while (end <= last && c.sealed[end]) ++end;
        if (!cipher_.open(c.stream, ad, ad_size, c.payload() - kNonceBytes, c.size, c.unit, u, end)) {
            // unlocked, the retry under the lock reports it from the same bytes
            if (unlocked_) throw NeedLock{};
            throw damaged(files_[c.file].name, c.page);
        }
        for (; u < end; ++u) c.sealed.reset(u);
    }
}

const unsigned char* Pager::read(std::uint32_t f, std::uint32_t page) {
    Cached& c = find(f, page);
    if (c.sealed.any()) reveal(c, 0, c.size);
    return c.payload();
}

Pager::View Pager::view(std::uint32_t f, std::uint32_t page) {
    return View(this, &find(f, page));
}

unsigned char* Pager::write(std::uint32_t f, std::uint32_t page) {
    Cached& c = load(f, page);
    if (c.sealed.any()) reveal(c, 0, c.size);
    if (!c.dirty) {
        c.dirty = true;
        dirty_.push_back(slot(f, page));
    }
    return c.payload();
}

std::uint32_t Pager::pages(std::uint32_t f) const { return new_pages_[f]; }

void Pager::commit(bool sync) {
    if (dirty_.empty()) return;
    write(0, 0);  // the change counter moves with every commit
    std::sort(dirty_.begin(), dirty_.end());
    std::vector<std::uint64_t> sizes(files_.size());
    for (std::size_t f = 0; f < files_.size(); ++f)
        sizes[f] = std::uint64_t{disk_pages_[f]} * kPageSize;

    auto fail = [&](std::uint32_t f, const char* what, int rc) {
        throw Failure{kDiskError, files_[f].name + " " + what + ": " + errno_text(rc)};
    };
    {
        JournalWriter journal(*journal_, set_id(), sizes);
        alignas(64) unsigned char raw[kPageSize];  // read into: see Cached::Bytes
        for (std::uint64_t key : dirty_) {
            auto f = static_cast<std::uint32_t>(key >> 32);
            auto page = static_cast<std::uint32_t>(key);
            if (page >= disk_pages_[f]) continue;
            const Cached& c = entry(key);
            if (c.raw.size() == kPageSize) {
                journal.add(f, page, c.raw.data());
                continue;
            }
            std::size_t got = 0;
            int rc = files_[f].os->read(std::uint64_t{page} * kPageSize, raw, kPageSize, &got);
            if (rc != 0) fail(f, "read", rc);
            if (got < kPageSize) fail(f, "read", EIO);
            journal.add(f, page, raw);
        }
        journal.finish(sync);
    }

    files_[0].prefix.counter++;
    std::vector<bool> touched(files_.size());
    unsigned char raw[kPageSize];
    for (std::uint64_t key : dirty_) {
        auto f = static_cast<std::uint32_t>(key >> 32);
        auto page = static_cast<std::uint32_t>(key);
        seal_page(cipher_, files_[f], page, entry(key).payload(), raw);
        if (f == 0 && page == 0) {
            raw[kCommitMark] = 1;
            put64(raw + kEpoch, epoch_ + 1);
        }
        // kept as the journal's copy for a later commit: the bytes on disk
        entry(key).raw.assign(raw, raw + kPageSize);
        int rc = files_[f].os->write(std::uint64_t{page} * kPageSize, raw, kPageSize);
        if (rc != 0) fail(f, "write", rc);
        touched[f] = true;
    }
    if (sync)
        for (std::uint32_t f = 0; f < files_.size(); ++f)
            if (touched[f])
                if (int rc = files_[f].os->sync(); rc != 0) fail(f, "sync", rc);
    clear_journal(*journal_);
    // a mark left behind costs only a look at the journal
    const unsigned char unmarked = 0;
    files_[0].os->write(kCommitMark, &unmarked, 1);

    for (std::uint64_t key : dirty_) entry(key).dirty = false;
    dirty_.clear();
    writing_ = false;
    ++epoch_;
    for (std::size_t f = 0; f < files_.size(); ++f) disk_pages_[f] = new_pages_[f];
}

void Pager::abandon() {
    writing_ = false;
    forget_all();
    dirty_.clear();
    for (std::size_t f = 0; f < files_.size(); ++f) new_pages_[f] = disk_pages_[f];
    files_[0].prefix.counter = ~std::uint64_t{0};  // forces a reload
    epoch_ = ~std::uint64_t{0};
}

void Pager::trim() {
    while (cache_.size() > cache_pages_ && oldest_ && !oldest_->dirty) {
        Cached& c = *oldest_;
        if (Recent& r = recent_[(c.key ^ c.key >> 29) & 15]; r.key == c.key) r = Recent{};
        unlink(c);
        std::unique_ptr<Cached> out = cache_.extract(c.key);
        if (spare_.size() < kSpareEntries) spare_.push_back(std::move(out));
    }
}

}  // namespace files
