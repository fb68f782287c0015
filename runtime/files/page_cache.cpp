/*
 * Keeps pages in an open-addressing index that owns them, with a doubly linked list through the
 * pages for their age and a small table of recent lookups in front. A miss takes an entry from
 * fresh(), has it filled by the caller and hands it to insert(). Growing the index moves owning
 * pointers, not pages, so page addresses hold until trim() or clear().
 */
#include "runtime/files/page_cache.hpp"

#include <algorithm>
#include <cassert>

namespace files {

CachedPage* PageCache::find_indexed(std::uint64_t key) {
    CachedPage* c = index_.find(key);
    if (c) {
        make_newest(*c);
        recent(key) = {key, c};
    }
    return c;
}

CachedPage& PageCache::at(std::uint64_t key) {
    CachedPage* c = index_.find(key);
    assert(c && "the page is cached");
    return *c;
}

std::unique_ptr<CachedPage> PageCache::fresh() {
    if (spare_.empty()) return std::make_unique<CachedPage>();
    std::unique_ptr<CachedPage> c = std::move(spare_.back());
    spare_.pop_back();
    return c;
}

CachedPage& PageCache::insert(std::unique_ptr<CachedPage> page) {
    assert(!index_.find(page->key) && "a page is cached once");
    const std::uint64_t key = page->key;
    CachedPage* placed = index_.insert(std::move(page));
    placed->older = placed->newer = nullptr;
    make_newest(*placed);
    recent(key) = {key, placed};
    return *placed;
}

void PageCache::trim() {
    // Stops at the first dirty page, even if clean ones follow it, so the cache can stay above its
    // bound until a commit cleans that page.
    while (index_.size() > bound_ && oldest_ && !oldest_->dirty) {
        CachedPage& c = *oldest_;
        // Must go before the page does: find() trusts this table without asking the index, and
        // would return a recycled entry.
        if (Recent& r = recent(c.key); r.key == c.key) r = Recent{};
        unlink(c);
        std::unique_ptr<CachedPage> out = index_.extract(c.key);
        if (spare_.size() < kSpareEntries) spare_.push_back(std::move(out));
    }
}

void PageCache::clear() {
    index_.clear();
    recent_.fill(Recent{});
    oldest_ = newest_ = nullptr;
}

CachedPage* PageCache::Index::find(std::uint64_t key) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = home(key);; i = (i + 1) & (slots_.size() - 1)) {
        CachedPage* c = slots_[i].get();
        if (!c || c->key == key) return c;
    }
}

CachedPage* PageCache::Index::insert(std::unique_ptr<CachedPage> page) {
    // With 64 slots the 33rd page doubles the table, as 33 * 2 > 64. The reinsertions below
    // recount size_ from zero and cannot trigger another growth.
    if ((size_ + 1) * 2 > slots_.size()) {
        // at most half full, so that probes stay short
        std::vector<std::unique_ptr<CachedPage>> old(std::max<std::size_t>(64, slots_.size() * 2));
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

std::unique_ptr<CachedPage> PageCache::Index::extract(std::uint64_t key) {
    assert(find(key) && "the page is cached");
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = home(key);
    while (slots_[hole]->key != key) hole = (hole + 1) & mask;
    std::unique_ptr<CachedPage> out = std::move(slots_[hole]);
    --size_;
    // close the hole: a later entry moves in when the hole lies between its
    // home and its place (linear probing without tombstones)
    for (std::size_t i = (hole + 1) & mask; slots_[i]; i = (i + 1) & mask) {
        std::size_t h = home(slots_[i]->key);
        // Distances wrap with the table. With the hole at 5 and an entry at 6, home 5 gives 1 >= 1
        // and it moves; home 6 gives 0 and it stays, since a probe for it never crosses the hole.
        if (((i - h) & mask) >= ((i - hole) & mask)) {
            slots_[hole] = std::move(slots_[i]);
            hole = i;
        }
    }
    return out;
}

void PageCache::Index::clear() {
    for (auto& c : slots_) c.reset();
    size_ = 0;
}

}  // namespace files
