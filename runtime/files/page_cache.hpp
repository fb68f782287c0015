#pragma once
// The decrypted pages one open file set keeps, beside the pager that fills
// them: found by (file, page) through an open-addressing index over a
// power-of-two table, so a lookup costs one probe into a flat array, mostly;
// the pages themselves keep the least-recently-used order; pages leaving the
// cache are kept as spares, so a miss allocates nothing.
//
// Invariants: every page in the index is in the LRU order exactly once and
// the other way round; a page in the recent table is in the index.

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/files/cipher.hpp"
#include "runtime/files/page_format.hpp"

namespace files {

// One page of the cache, as read from disk and opened in place: the payload
// is data[at, at + size); its units (`unit` bytes) whose bit is set in
// `sealed` are neither authenticated nor deciphered yet.
struct CachedPage {
    // aligned: the system copies a page read into a buffer lying 16 bytes
    // past a 4 KiB boundary at half the speed
    struct alignas(64) Bytes {
        unsigned char bytes[kPageSize];
    };
    std::unique_ptr<Bytes> data = std::make_unique<Bytes>();
    std::uint32_t file = 0, page = 0;
    std::uint32_t at = 0, size = 0, unit = 0;
    std::bitset<Cipher::kMaxUnits> sealed;
    unsigned char* payload() { return data->bytes + at; }
    Cipher::Keystream stream;
    // the page's bytes on disk, kept for pages a commit may journal (those
    // met while writing, and those just written)
    std::vector<unsigned char> raw;
    bool dirty = false;
    std::uint64_t key = 0;        // PageCache::key_of(file, page)
    CachedPage* older = nullptr;  // in the LRU order
    CachedPage* newer = nullptr;
};

class PageCache {
public:
    // bound: the pages trim() keeps.
    explicit PageCache(std::size_t bound) : bound_(bound) {}
    PageCache(const PageCache&) = delete;
    PageCache& operator=(const PageCache&) = delete;

    static std::uint64_t key_of(std::uint32_t file, std::uint32_t page) {
        return std::uint64_t{file} << 32 | page;
    }

    // The page when it is cached, made the most recently used; else nullptr.
    CachedPage* find(std::uint64_t key) {
        // headers and roots come up in every operation: the last pages
        // looked up are found without the index
        if (Recent& r = recent(key); r.key == key) {
            make_newest(*r.page);
            return r.page;
        }
        return find_indexed(key);
    }
    // REQUIRES: the page is cached.
    CachedPage& at(std::uint64_t key);
    // An entry to fill and insert(): a spare, or a new one.
    std::unique_ptr<CachedPage> fresh();
    // Caches the filled page as the most recently used. REQUIRES: page->key
    // is not cached.
    CachedPage& insert(std::unique_ptr<CachedPage> page);
    // Drops clean pages beyond the bound, least recently used first.
    void trim();
    void clear();
    std::size_t size() const { return index_.size(); }
    bool empty() const { return index_.empty(); }

private:
    class Index {
    public:
        CachedPage* find(std::uint64_t key) const;
        CachedPage* insert(std::unique_ptr<CachedPage> page);
        std::unique_ptr<CachedPage> extract(std::uint64_t key);
        void clear();
        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }

    private:
        std::size_t home(std::uint64_t key) const {
            return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) &
                   (slots_.size() - 1);
        }
        std::vector<std::unique_ptr<CachedPage>> slots_;
        std::size_t size_ = 0;
    };
    struct Recent {
        std::uint64_t key = ~std::uint64_t{0};
        CachedPage* page = nullptr;
    };
    Recent& recent(std::uint64_t key) { return recent_[(key ^ key >> 29) & 15]; }
    CachedPage* find_indexed(std::uint64_t key);
    void make_newest(CachedPage& c) {
        if (newest_ == &c) return;
        if (c.older || c.newer || oldest_ == &c) unlink(c);
        c.older = newest_;
        (newest_ ? newest_->newer : oldest_) = &c;
        newest_ = &c;
    }
    void unlink(CachedPage& c) {
        (c.older ? c.older->newer : oldest_) = c.newer;
        (c.newer ? c.newer->older : newest_) = c.older;
        c.older = c.newer = nullptr;
    }

    std::size_t bound_;
    Index index_;
    std::array<Recent, 16> recent_{};
    // least recently used first
    CachedPage* oldest_ = nullptr;
    CachedPage* newest_ = nullptr;
    static constexpr std::size_t kSpareEntries = 8;
    std::vector<std::unique_ptr<CachedPage>> spare_;
};

}  // namespace files
