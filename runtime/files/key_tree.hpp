#pragma once
// A key file (file k of the pager): a B+tree of fixed-size entries (key value
// then record number, key_codec.hpp), all distinct and compared as bytes.
//
// Invariants: every leaf is at the same depth; an internal node with c
// separators has c + 1 children and every entry under child i lies in
// [separator i-1, separator i); leaves other than the root are never empty
// (a leaf emptied by a removal leaves the tree, and an internal node left with
// no child goes too); the root is never an internal node with one child;
// every page but the header is in the tree or on the free chain, once.

#include <cstdint>
#include <utility>
#include <vector>

#include "runtime/files/declarations.hpp"
#include "runtime/files/pager.hpp"

namespace files {

struct KeyHeader {
    std::uint32_t entry_size = 0;
    std::uint32_t root = 0;
    std::uint32_t page_count = 0;
    std::uint32_t free_head = 0;
    std::uint32_t height = 0;         // 1: the root is a leaf
    std::vector<unsigned char> decl;  // encode_key_decl
};

inline constexpr unsigned char kLeaf = 1;
inline constexpr unsigned char kInternal = 2;
inline constexpr unsigned char kFreePage = 3;
inline constexpr std::size_t kNodeHeader = 8;

// The header body and the empty root leaf (page 1) of a new key file.
void format_key_header(const KeyDecl& key, unsigned char* body);
void format_empty_leaf(unsigned char* payload);
KeyHeader read_key_header(const unsigned char* body, bool with_decl = true);

// For tests: at most n entries (n >= 3) per node from now on, so that deep
// trees come from few entries; 0 restores the page's own capacity.
void set_max_node_entries(std::size_t n);
// Entries a node holds for the given entry size.
std::size_t leaf_capacity(std::size_t entry_size);
std::size_t internal_capacity(std::size_t entry_size);

// Reading without the lock the pager may refuse a page (Pager::stale()): a
// walk that meets one ends as at the end of the tree (false, the cursor not
// valid), and the read it serves is made again under the lock.
class KeyTree {
public:
    KeyTree(Pager& pager, std::uint32_t file);

    struct Cursor {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> path;  // (page, index) root to leaf
        bool valid = false;
    };

    std::size_t entry_size() const { return entry_size_; }

    // The first entry >= target (entry_size bytes); false when there is none.
    bool seek(const unsigned char* target, Cursor& c) const;
    bool first(Cursor& c) const;
    bool last(Cursor& c) const;
    bool next(Cursor& c) const;
    bool prev(Cursor& c) const;
    // REQUIRES: c.valid (a walk found it; its leaf was read).
    const unsigned char* entry(const Cursor& c) const;

    bool contains(const unsigned char* e) const;
    // REQUIRES: e is not in the tree.
    void insert(const unsigned char* e);
    // False when e is not in the tree.
    bool remove(const unsigned char* e);

    std::size_t leaf_capacity() const { return files::leaf_capacity(entry_size_); }
    std::size_t internal_capacity() const { return files::internal_capacity(entry_size_); }

private:
    // Each of these is false (nullptr) where the pager refused a page.
    bool read_header(KeyHeader* h) const;
    const unsigned char* node(std::uint32_t page) const;
    bool count_at(std::uint32_t page, std::size_t* n) const;
    bool child_at(std::uint32_t page, std::size_t i, std::uint32_t* out) const;
    bool descend(const unsigned char* target, Cursor& c) const;
    bool descend_edge(Cursor& c, std::uint32_t page, bool leftmost) const;
    bool settle_forward(Cursor& c) const;
    std::uint32_t child(const unsigned char* node, std::size_t i) const;
    std::uint32_t allocate();
    void release(std::uint32_t page);
    void insert_into_parent(Cursor& c, int level, const unsigned char* separator,
                            std::uint32_t right);
    void remove_child(Cursor& c, int level);

    Pager& pager_;
    std::uint32_t file_;
    std::size_t entry_size_ = 0;  // 0: its header refused
};

}  // namespace files
