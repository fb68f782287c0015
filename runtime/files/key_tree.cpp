/*
 * Keeps a B+tree of fixed-size entries in pages reached through the pager, with page 0 as the
 * header holding the root, height, page count and free chain. Walks record their way down as
 * (page, index) pairs in a Cursor, and moving on or back climbs that path to a node with another
 * child on the wanted side, then goes down its near edge. insert and remove use the same path to
 * carry a split or an emptied node up to the parents. Pages come from allocate and go back through
 * release, so both change the header too.
 */
#include "runtime/files/key_tree.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "runtime/files/bytes.hpp"
#include "runtime/files/codes.hpp"
#include "runtime/files/error.hpp"
#include "runtime/files/key_codec.hpp"

namespace files {
namespace {

// Header body: entry size 4 | root 4 | page count 4 | free head 4 | height 4
// | reserved to kDeclAt | declaration length 4 | declaration.
std::size_t max_node_entries = 0;

std::size_t count_of(const unsigned char* node) {
    return get16(node + 2);
}
void set_count(unsigned char* node, std::size_t n) {
    put16(node + 2, static_cast<std::uint32_t>(n));
}

}  // namespace

// 1 and 2 are raised to 3, at which a full internal node splits into 2 and 1 separators with one
// moved up; at 1 the right half would get none.
void set_max_node_entries(std::size_t n) {
    max_node_entries = n < 3 && n != 0 ? 3 : n;
}

// Describes a file of two pages, the header and an empty root leaf at page 1, so the caller must
// also write that page with format_empty_leaf. The free head stays 0, which means no free page,
// since page 0 is the header.
void format_key_header(const KeyDecl& key, unsigned char* body) {
    std::memset(body, 0, kBodySize);
    put32(body, static_cast<std::uint32_t>(key_length(key) + 4));
    put32(body + 4, 1);
    put32(body + 8, 2);
    put32(body + 16, 1);
    store_decl(encode_key_decl(key), body);
}

void format_empty_leaf(unsigned char* payload) {
    std::memset(payload, 0, kPayloadSize);
    payload[0] = kLeaf;
}

KeyHeader read_key_header(const unsigned char* body, bool with_decl) {
    KeyHeader h;
    h.entry_size = get32(body);
    h.root = get32(body + 4);
    h.page_count = get32(body + 8);
    h.free_head = get32(body + 12);
    h.height = get32(body + 16);
    if (with_decl) h.decl = stored_decl(body);
    return h;
}

KeyTree::KeyTree(Pager& pager, std::uint32_t file) : pager_(pager), file_(file) {
    const unsigned char* body = pager_.read(file_, 0);
    if (!body) return;  // refused: every walk finds nothing
    entry_size_ = get32(body);
    // An entry ends in a 4-byte record number, so 5 leaves one byte of key. The bounds also keep
    // the capacity divisions away from zero.
    if (entry_size_ < 5 || entry_size_ > 512)
        throw Error::fatal(kDamaged, pager_.name(file_) + ": bad entry size");
}

// Read anew for each walk, because insert and remove can change the root and height. The
// declaration is not needed here and is left out.
bool KeyTree::read_header(KeyHeader* h) const {
    const unsigned char* body = pager_.read(file_, 0);
    if (body) *h = read_key_header(body, false);
    return body;
}

const unsigned char* KeyTree::node(std::uint32_t page) const {
    return pager_.read(file_, page);
}

std::size_t leaf_capacity(std::size_t entry_size) {
    std::size_t n = (kPayloadSize - kNodeHeader) / entry_size;
    return max_node_entries ? std::min(n, max_node_entries) : n;
}

// An item is a separator and the child to its right. The leftmost child sits in the node header,
// so it takes nothing from this space.
std::size_t internal_capacity(std::size_t entry_size) {
    std::size_t n = (kPayloadSize - kNodeHeader) / (entry_size + 4);
    return max_node_entries ? std::min(n, max_node_entries) : n;
}

// Child 0 is at offset 4 of the node header, child i right behind separator i - 1. With 8-byte
// entries, child 2 is at 8 + 12 + 8 = 28.
std::uint32_t KeyTree::child(const unsigned char* node, std::size_t i) const {
    return get32(i == 0 ? node + 4
                        : node + kNodeHeader + (i - 1) * (entry_size_ + 4) + entry_size_);
}

bool KeyTree::child_at(std::uint32_t page, std::size_t i, std::uint32_t* out) const {
    const unsigned char* at = node(page);
    if (at) *out = child(at, i);
    return at;
}

const unsigned char* KeyTree::entry(const Cursor& c) const {
    assert(c.valid);
    auto [page, index] = c.path.back();
    const unsigned char* leaf = node(page);
    assert(leaf && "a walk that finds an entry has read its leaf");
    return leaf + kNodeHeader + index * entry_size_;
}

bool KeyTree::count_at(std::uint32_t page, std::size_t* n) const {
    const unsigned char* head = node(page);
    if (head) *n = count_of(head);
    return head;
}

// Leaves in the path the child taken at each internal node and, at the leaf, the place where
// target is or would go. That index may equal the leaf's count, so a reader has to pass the cursor
// through settle_forward before using it.
bool KeyTree::descend(const unsigned char* target, Cursor& c) const {
    KeyHeader h;
    c.path.clear();
    if (!read_header(&h)) return false;
    std::uint32_t page = h.root;
    for (std::uint32_t level = 0;; ++level) {
        const unsigned char* head = node(page);
        if (!head) return false;
        std::size_t n = count_of(head);
        bool leaf = level + 1 == h.height;
        // The page's kind must fit the depth the header gives, and its count must fit the page, or
        // the search below would read past its end. The limit of 64 levels ends the walk if a
        // damaged height never matches.
        if (head[0] != (leaf ? kLeaf : kInternal) || level >= 64 ||
            kNodeHeader + n * (leaf ? entry_size_ : entry_size_ + 4) > kPayloadSize)
            throw Error::fatal(
                kDamaged, pager_.name(file_) + ": page " + std::to_string(page) + " is no node");
        std::size_t step = leaf ? entry_size_ : entry_size_ + 4;
        // leaf: first entry >= target; internal: the number of separators <= target.
        std::size_t lo = 0, hi = n;
        while (lo < hi) {
            std::size_t mid = (lo + hi) / 2;
            int cmp = std::memcmp(head + kNodeHeader + mid * step, target, entry_size_);
            // An entry equal to a separator belongs to the child on its right. With separators 10
            // and 20, target 20 gives lo = 2, the last child, while 15 gives lo = 1. In a leaf
            // holding 10 and 20, target 20 gives lo = 1, the entry itself.
            if (leaf ? cmp < 0 : cmp <= 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        c.path.emplace_back(page, static_cast<std::uint32_t>(lo));
        if (leaf) return true;
        page = child(head, lo);
    }
}

bool KeyTree::seek(const unsigned char* target, Cursor& c) const {
    if (!descend(target, c)) return c.valid = false;
    return settle_forward(c);
}

// Makes a cursor that may stand just past its leaf's last entry point at a real one, or ends it at
// the end of the tree.
bool KeyTree::settle_forward(Cursor& c) const {
    for (;;) {
        auto [page, index] = c.path.back();
        std::size_t n = 0;
        if (!count_at(page, &n)) return c.valid = false;
        if (index < n) return c.valid = true;
        // climb to the nearest ancestor with a child further right
        int level = static_cast<int>(c.path.size()) - 2;
        for (; level >= 0; --level) {
            const auto [up, at] = c.path[static_cast<std::size_t>(level)];
            if (!count_at(up, &n)) return c.valid = false;
            // n separators mean children 0 to n, so only an index below n has a child to its
            // right.
            if (at < n) break;
        }
        if (level < 0) return c.valid = false;
        // The levels below belong to the subtree just finished; descend_edge appends the new ones.
        c.path.resize(static_cast<std::size_t>(level) + 1);
        auto& [ppage, pindex] = c.path.back();
        ++pindex;
        std::uint32_t next = 0;
        if (!child_at(ppage, pindex, &next) || !descend_edge(c, next, true)) return c.valid = false;
    }
}

// Extends the path from `page` down to the first or last entry under it. The caller has already
// cut the path back to the parent of `page`.
bool KeyTree::descend_edge(Cursor& c, std::uint32_t page, bool leftmost) const {
    for (;;) {
        const unsigned char* head = node(page);
        if (!head) return false;
        std::size_t n = count_of(head);
        if (head[0] == kLeaf) {
            // An empty leaf is the root of an empty tree, so first and last find nothing.
            if (n == 0) {
                c.path.emplace_back(page, 0);
                return false;
            }
            c.path.emplace_back(page, leftmost ? 0 : static_cast<std::uint32_t>(n - 1));
            return true;
        }
        if (head[0] != kInternal || kNodeHeader + n * (entry_size_ + 4) > kPayloadSize)
            throw Error::fatal(
                kDamaged, pager_.name(file_) + ": page " + std::to_string(page) + " is no node");
        // The last child has index n, one more than the last separator.
        std::size_t i = leftmost ? 0 : n;
        c.path.emplace_back(page, static_cast<std::uint32_t>(i));
        page = child(head, i);
    }
}

bool KeyTree::first(Cursor& c) const {
    c.path.clear();
    KeyHeader h;
    return c.valid = read_header(&h) && descend_edge(c, h.root, true);
}

bool KeyTree::last(Cursor& c) const {
    c.path.clear();
    KeyHeader h;
    return c.valid = read_header(&h) && descend_edge(c, h.root, false);
}

// May step past the leaf's end, which settle_forward then mends. Running off the tree makes the
// cursor invalid, and prev cannot bring it back; a new walk has to.
bool KeyTree::next(Cursor& c) const {
    if (!c.valid) return false;
    ++c.path.back().second;
    return settle_forward(c);
}

bool KeyTree::prev(Cursor& c) const {
    if (!c.valid) return false;
    if (c.path.back().second > 0) {
        --c.path.back().second;
        // the leaf read again: a cursor kept from an earlier operation
        // finds its page no longer cached
        return c.valid = node(c.path.back().first) != nullptr;
    }
    // Mirror of settle_forward: an index of 0 has no child to its left, so the climb goes on to
    // the first ancestor with a higher one, and then down the right edge of the child before it.
    int level = static_cast<int>(c.path.size()) - 2;
    while (level >= 0 && c.path[static_cast<std::size_t>(level)].second == 0) --level;
    if (level < 0) return c.valid = false;
    c.path.resize(static_cast<std::size_t>(level) + 1);
    auto& [ppage, pindex] = c.path.back();
    --pindex;
    std::uint32_t page = 0;
    return c.valid = child_at(ppage, pindex, &page) && descend_edge(c, page, false);
}

// Takes the head of the free chain, or else extends the file by one page. The page comes back
// zeroed, with no kind set, so the caller must write the kind and the count.
std::uint32_t KeyTree::allocate() {
    unsigned char* h = pager_.write(file_, 0);
    const std::uint32_t pages = get32(h + 8);  // page 0, the header, included
    std::uint32_t page = get32(h + 12);
    if (page != 0) {
        // A page beyond the count or not marked free may be in use by the tree, and handing it out
        // would overwrite live entries.
        const unsigned char* p = page < pages ? pager_.read(file_, page) : nullptr;
        if (p == nullptr || p[0] != kFreePage)
            throw Error::fatal(
                kDamaged, pager_.name(file_) + ": free chain broken at " + std::to_string(page));
        // The link has to be read before the page is cleared below.
        put32(h + 12, get32(p + 4));
    } else {
        // A count of 0 would hand out page 0, the header itself.
        if (pages == 0)
            throw Error::fatal(kDamaged, pager_.name(file_) + ": header counts no pages");
        page = pages;
        put32(h + 8, page + 1);
    }
    std::memset(pager_.write(file_, page), 0, kPayloadSize);
    return page;
}

// Puts the page at the head of the free chain, so the last one released is the first reused. Its
// content is wiped, so anything still needed from it must be read before.
void KeyTree::release(std::uint32_t page) {
    unsigned char* h = pager_.write(file_, 0);
    unsigned char* p = pager_.write(file_, page);
    std::memset(p, 0, kPayloadSize);
    p[0] = kFreePage;
    put32(p + 4, get32(h + 12));
    put32(h + 12, page);
}

bool KeyTree::contains(const unsigned char* e) const {
    Cursor c;
    return seek(e, c) && std::memcmp(entry(c), e, entry_size_) == 0;
}

void KeyTree::insert(const unsigned char* e) {
    assert(!contains(e) && "an entry is in the tree once");
    Cursor d;
    descend(e, d);
    auto [leaf, index] = d.path.back();
    unsigned char* p = pager_.write(file_, leaf);
    std::size_t n = count_of(p);
    unsigned char* at = p + kNodeHeader + index * entry_size_;
    // index is the first entry greater than e, so shifting from there on keeps the leaf in order.
    if (n < leaf_capacity()) {
        std::memmove(at + entry_size_, at, (n - index) * entry_size_);
        std::memcpy(at, e, entry_size_);
        set_count(p, n + 1);
        return;
    }
    // The full leaf and e are merged in a buffer first, then shared out: a leaf of 3 becomes 4
    // entries, 2 staying and 2 going to the new right leaf. The right leaf's first entry is copied
    // up as the separator and also stays in the leaf.
    std::vector<unsigned char> all((n + 1) * entry_size_);
    std::memcpy(all.data(), p + kNodeHeader, index * entry_size_);
    std::memcpy(all.data() + index * entry_size_, e, entry_size_);
    std::memcpy(all.data() + (index + 1) * entry_size_, at, (n - index) * entry_size_);
    std::size_t left = (n + 1) / 2;
    std::uint32_t right = allocate();
    p = pager_.write(file_, leaf);
    unsigned char* q = pager_.write(file_, right);
    q[0] = kLeaf;
    set_count(p, left);
    std::memcpy(p + kNodeHeader, all.data(), left * entry_size_);
    std::memset(p + kNodeHeader + left * entry_size_, 0,
                kPayloadSize - kNodeHeader - left * entry_size_);
    set_count(q, n + 1 - left);
    std::memcpy(q + kNodeHeader, all.data() + left * entry_size_, (n + 1 - left) * entry_size_);
    insert_into_parent(d, static_cast<int>(d.path.size()) - 2, all.data() + left * entry_size_,
                       right);
}

// Hangs `right` into the tree just after the child the path took at `level`, with `separator`
// between the two. Calls itself one level up when that node is full too.
void KeyTree::insert_into_parent(Cursor& c, int level, const unsigned char* separator,
                                 std::uint32_t right) {
    std::vector<unsigned char> sep(separator, separator + entry_size_);
    // The root itself was split. A new root takes the two halves as its children, and the height
    // grows by one; as this happens above all leaves, they stay at one depth.
    if (level < 0) {
        std::uint32_t old_root = c.path[0].first;
        std::uint32_t root = allocate();
        unsigned char* r = pager_.write(file_, root);
        r[0] = kInternal;
        set_count(r, 1);
        put32(r + 4, old_root);
        std::memcpy(r + kNodeHeader, sep.data(), entry_size_);
        put32(r + kNodeHeader + entry_size_, right);
        unsigned char* h = pager_.write(file_, 0);
        put32(h + 4, root);
        put32(h + 16, get32(h + 16) + 1);
        return;
    }
    auto [page, ci] = c.path[static_cast<std::size_t>(level)];
    const std::size_t item = entry_size_ + 4;
    unsigned char* p = pager_.write(file_, page);
    std::size_t n = count_of(p);
    // The split child is number ci, so the separator goes into slot ci and `right` becomes child
    // ci + 1.
    unsigned char* at = p + kNodeHeader + ci * item;
    if (n < internal_capacity()) {
        std::memmove(at + item, at, (n - ci) * item);
        std::memcpy(at, sep.data(), entry_size_);
        put32(at + entry_size_, right);
        set_count(p, n + 1);
        return;
    }
    std::vector<unsigned char> all((n + 1) * item);
    std::memcpy(all.data(), p + kNodeHeader, ci * item);
    std::memcpy(all.data() + ci * item, sep.data(), entry_size_);
    put32(all.data() + ci * item + entry_size_, right);
    std::memcpy(all.data() + (ci + 1) * item, at, (n - ci) * item);
    // Unlike in a leaf, the middle separator moves up and stays in neither half. With 3 separators
    // and a new one, items 0 and 1 stay, item 2 goes up and item 3 goes to the sibling.
    std::size_t total = n + 1, mid = total / 2;
    std::uint32_t sibling = allocate();
    p = pager_.write(file_, page);
    unsigned char* q = pager_.write(file_, sibling);
    set_count(p, mid);
    std::memcpy(p + kNodeHeader, all.data(), mid * item);
    std::memset(p + kNodeHeader + mid * item, 0, kPayloadSize - kNodeHeader - mid * item);
    q[0] = kInternal;
    // The child right of the separator that moves up becomes the sibling's leftmost.
    put32(q + 4, get32(all.data() + mid * item + entry_size_));
    set_count(q, total - mid - 1);
    std::memcpy(q + kNodeHeader, all.data() + (mid + 1) * item, (total - mid - 1) * item);
    insert_into_parent(c, level - 1, all.data() + mid * item, sibling);
}

// Separators above are left as they are, since one is a bound and need not be an entry still
// present. Leaves are not merged when they run low; a leaf leaves the tree once it is empty,
// unless it is the root.
bool KeyTree::remove(const unsigned char* e) {
    Cursor c;
    if (!seek(e, c) || std::memcmp(entry(c), e, entry_size_) != 0) return false;
    auto [leaf, index] = c.path.back();
    unsigned char* p = pager_.write(file_, leaf);
    std::size_t n = count_of(p);
    unsigned char* at = p + kNodeHeader + index * entry_size_;
    std::memmove(at, at + entry_size_, (n - index - 1) * entry_size_);
    std::memset(p + kNodeHeader + (n - 1) * entry_size_, 0, entry_size_);
    set_count(p, n - 1);
    if (n == 1 && c.path.size() > 1) {
        c.path.pop_back();
        release(leaf);
        remove_child(c, static_cast<int>(c.path.size()) - 1);
    }
    // a root with a single child gives way to that child
    for (;;) {
        // Repeated because the child may itself be an internal node with no separator, which is
        // allowed below the root: each turn takes one level off.
        KeyHeader h;
        read_header(&h);  // under the lock: always read
        const unsigned char* r = pager_.read(file_, h.root);
        if (h.height <= 1 || r[0] != kInternal || count_of(r) != 0) break;
        // Read before release wipes the page.
        std::uint32_t only = get32(r + 4);
        release(h.root);
        unsigned char* hw = pager_.write(file_, 0);
        put32(hw + 4, only);
        put32(hw + 16, h.height - 1);
    }
    return true;
}

// Takes out of the node at `level` the child its path index names, which the caller has already
// released.
void KeyTree::remove_child(Cursor& c, int level) {
    auto [page, ci] = c.path[static_cast<std::size_t>(level)];
    unsigned char* p = pager_.write(file_, page);
    std::size_t n = count_of(p);
    const std::size_t item = entry_size_ + 4;
    // With no separator the released child was the only one, so a node below the root goes as well
    // and its parent loses it in turn.
    if (n == 0) {
        if (level == 0) {  // the tree is empty again
            format_empty_leaf(p);
            unsigned char* h = pager_.write(file_, 0);
            put32(h + 16, 1);
            return;
        }
        c.path.pop_back();
        release(page);
        remove_child(c, level - 1);
        return;
    }
    // Child 0 has no separator before it, so child 1 moves into its place and separator 0 is
    // dropped. Otherwise the child goes with the separator on its left: from A 10 B 20 C, removing
    // B leaves A 20 C, and A's range now reaches to 20.
    if (ci == 0) {
        put32(p + 4, get32(p + kNodeHeader + entry_size_));
        std::memmove(p + kNodeHeader, p + kNodeHeader + item, (n - 1) * item);
    } else {
        unsigned char* at = p + kNodeHeader + (ci - 1) * item;
        std::memmove(at, at + item, (n - ci) * item);
    }
    std::memset(p + kNodeHeader + (n - 1) * item, 0, item);
    set_count(p, n - 1);
}

}  // namespace files
