/*
 * Walks a data file and its key files page by page and returns a list of messages, one for each
 * inconsistency found. The data file goes first: its header, size, slots and free chain are
 * compared, which leaves a map of the live records. Each key file is then checked against that
 * map, by walking its tree in key order, following its free chain, and looking for pages and
 * records that neither reached. Most findings are only noted and the check goes on, but where a
 * bad value would lead reads astray, that part is given up. An Error thrown on the way ends the
 * run and becomes the last message.
 */
#include "runtime/files/integrity.hpp"

#include <cstring>

#include "runtime/files/boundary.hpp"
#include "runtime/files/bytes.hpp"
#include "runtime/files/codes.hpp"
#include "runtime/files/file_state.hpp"
#include "runtime/files/key_codec.hpp"
#include "runtime/files/key_tree.hpp"
#include "runtime/files/record_file.hpp"
#include "runtime/files/transaction.hpp"

namespace files {
namespace {

// One damaged spot can give a message for each entry or page behind it, so the list stops growing
// here.
constexpr std::size_t kMaxProblems = 50;

class Checker {
public:
    Checker(FileState& s, std::vector<std::string>& problems) : s_(s), problems_(problems) {}

    // The order matters: check_key relies on header_ and live_, which check_records fills.
    void run() {
        check_records();
        for (std::size_t k = 0; k < s_.decl.keys.size(); ++k) check_key(k);
    }

private:
    void problem(const std::string& what) {
        if (problems_.size() < kMaxProblems) problems_.push_back(what);
    }

    void check_records() {
        Pager& p = *s_.pager;
        DataHeader h = read_data_header(p.read(0, 0));
        header_ = h;
        const std::string& name = s_.data_path;
        std::uint32_t per_page = h.slots_per_page;
        if (per_page == 0 || h.slot_size != kSlotHeader + s_.decl.record_length) {
            problem(name + ": slot size or slots per page wrong");
            return;
        }
        std::uint64_t bytes = s_.data->size();
        // The header page plus the record pages, rounded up: 10 slots at 4 per page need (10 + 3)
        // / 4 = 3 pages, so 4 in all. The 64-bit cast keeps a large slot count from wrapping.
        std::uint64_t want =
            (1 + (std::uint64_t{h.slot_count} + per_page - 1) / per_page) * kPageSize;
        if (bytes != want)
            problem(name + ": " + std::to_string(bytes) + " bytes, header says " +
                    std::to_string(want));
        // A longer file can still be read through, but in a shorter one the slots the header
        // promises would lie past the end.
        if (bytes < want) return;
        // every byte of every page authenticated, also where no record lies
        for (std::uint32_t page = 1; page < bytes / kPageSize; ++page) {
            p.read(0, page);
            p.trim();
        }
        RecordFile records(p, s_.decl.record_length);
        // Indexed by record number. Numbers start at 1, so element 0 stays false.
        live_.assign(std::size_t{h.slot_count} + 1, false);
        std::uint32_t live = 0;
        for (std::uint32_t n = 1; n <= h.slot_count; ++n) {
            Slot slot = records.slot(n);
            live_[n] = slot.live;
            if (slot.live)
                ++live;
            else if (slot.holder != 0)
                problem(name + ": free slot " + std::to_string(n) + " is held");
            if (n % 256 == 0) p.trim();
        }
        if (live != h.live_count)
            problem(name + ": " + std::to_string(live) + " live records, header says " +
                    std::to_string(h.live_count));
        // Marks the slots already met, so that a looping chain ends: with 5 -> 2 -> 5, the second
        // visit to 5 stops it.
        std::vector<bool> chained(std::size_t{h.slot_count} + 1, false);
        std::uint32_t free_count = 0;
        for (std::uint32_t n = h.free_head; n != 0;) {
            if (n > h.slot_count || chained[n]) {
                problem(name + ": free chain leaves the file or loops at " + std::to_string(n));
                break;
            }
            chained[n] = true;
            ++free_count;
            Slot slot = records.slot(n);
            if (slot.live)
                problem(name + ": live record " + std::to_string(n) + " on the free chain");
            n = slot.next_free;
        }
        // Uses the live records counted above, not the header's figure: 10 slots with 7 live must
        // have 3 on the chain.
        if (s_.decl.reuse_deleted && free_count != h.slot_count - live)
            problem(name + ": " + std::to_string(h.slot_count - live) + " free slots, " +
                    std::to_string(free_count) + " on the free chain");
        if (!s_.decl.reuse_deleted && h.free_head != 0)
            problem(name + ": free chain in a file that does not reuse slots");
    }

    void check_key(std::size_t k) {
        Pager& p = *s_.pager;
        // The pager numbers the data file 0 and the key files from 1, in the order of their
        // declaration.
        auto f = static_cast<std::uint32_t>(k + 1);
        name_ = s_.key_paths[k];
        key_ = &s_.decl.keys[k];
        KeyHeader h = read_key_header(p.read(f, 0));
        e_ = h.entry_size;
        len_ = key_length(*key_);
        std::uint64_t bytes = s_.keys[k]->size();
        if (bytes != std::uint64_t{h.page_count} * kPageSize)
            problem(name_ + ": " + std::to_string(bytes) + " bytes, header says " +
                    std::to_string(h.page_count) + " pages");
        if (std::uint64_t{h.page_count} * kPageSize > bytes || h.root == 0 ||
            h.root >= h.page_count) {
            problem(name_ + ": root or page count out of the file");
            return;
        }
        used_.assign(h.page_count, false);
        used_[0] = true;
        seen_.assign(live_.size(), false);
        entries_ = 0;
        last_.clear();
        f_ = f;
        height_ = h.height;
        walk(h.root, 1, {}, {});
        // Runs after the walk, when used_ holds the tree's pages, so a page that is both free and
        // in the tree shows up here.
        for (std::uint32_t page = h.free_head; page != 0;) {
            if (page >= h.page_count || used_[page]) {
                problem(name_ + ": free chain leaves the file, loops or meets the tree at " +
                        std::to_string(page));
                break;
            }
            used_[page] = true;
            const unsigned char* node = p.read(f, page);
            if (node[0] != kFreePage)
                problem(name_ + ": page " + std::to_string(page) +
                        " on the free chain is no free page");
            page = get32(node + 4);
        }
        // Pages below a node the walk gave up on were not marked either, so they are reported here
        // too.
        for (std::uint32_t page = 1; page < h.page_count; ++page)
            if (!used_[page]) problem(name_ + ": page " + std::to_string(page) + " is lost");
        if (entries_ != header_.live_count)
            problem(name_ + ": " + std::to_string(entries_) + " entries for " +
                    std::to_string(header_.live_count) + " live records");
        // The totals can agree while one record is entered twice and another not at all, so each
        // live record is looked up.
        for (std::size_t n = 1; n < live_.size(); ++n)
            if (live_[n] && !seen_[n])
                problem(name_ + ": record " + std::to_string(n) + " is missing");
    }

    // Checks the subtree at `page`, whose entries must be at least `lo` and below `hi`; an empty
    // bound means no limit on that side. Marking pages in used_ ends the recursion even when child
    // pointers form a loop.
    void walk(std::uint32_t page, std::uint32_t depth, std::vector<unsigned char> lo,
              std::vector<unsigned char> hi) {
        Pager& p = *s_.pager;
        if (page == 0 || page >= used_.size() || used_[page]) {
            problem(name_ + ": page " + std::to_string(page) + " reached twice or out of the file");
            return;
        }
        used_[page] = true;
        // Copied because the bytes are still needed after the trim and after the reads made for
        // the children.
        std::vector<unsigned char> node(p.read(f_, page), p.read(f_, page) + kPayloadSize);
        p.trim();
        std::size_t n = get16(node.data() + 2);
        bool leaf = depth == height_;
        std::string where = name_ + ": page " + std::to_string(page);
        // Depth alone decides the kind expected, so all leaves must lie at the height the header
        // gives.
        if (node[0] != (leaf ? kLeaf : kInternal)) {
            problem(where + " is not the node its depth needs");
            return;
        }
        auto in_bounds = [&](const unsigned char* e) {
            return (lo.empty() || std::memcmp(e, lo.data(), e_) >= 0) &&
                   (hi.empty() || std::memcmp(e, hi.data(), e_) < 0);
        };
        if (leaf) {
            // Only a root that is itself a leaf may be empty, as in a file without records.
            if (n == 0 && depth > 1) problem(where + ": empty leaf");
            // Checked before the loop, which would otherwise read past the node's copy.
            if (n > (kPayloadSize - kNodeHeader) / e_) {
                problem(where + ": too many entries");
                return;
            }
            for (std::size_t i = 0; i < n; ++i)
                entry(node.data() + kNodeHeader + i * e_, where, in_bounds);
            return;
        }
        if (n > (kPayloadSize - kNodeHeader) / (e_ + 4)) {
            problem(where + ": too many separators");
            return;
        }
        if (depth == 1 && n == 0) problem(where + ": root with a single child");
        auto sep = [&](std::size_t i) {
            const unsigned char* s = node.data() + kNodeHeader + i * (e_ + 4);
            return std::vector<unsigned char>(s, s + e_);
        };
        // n separators divide n + 1 children: the first child's number is in the node header, each
        // other one follows its separator.
        auto child = [&](std::size_t i) {
            return i == 0 ? get32(node.data() + 4)
                          : get32(node.data() + kNodeHeader + (i - 1) * (e_ + 4) + e_);
        };
        for (std::size_t i = 0; i < n; ++i) {
            if (!in_bounds(sep(i).data()))
                problem(where + ": separator out of its parent's bounds");
            if (i > 0 && sep(i - 1) >= sep(i)) problem(where + ": separators out of order");
        }
        // With separators 20 and 40 in a node bounded by 10 and 50, the children get 10 to 20, 20
        // to 40 and 40 to 50, upper ends excluded.
        for (std::size_t i = 0; i <= n; ++i)
            walk(child(i), depth + 1, i == 0 ? lo : sep(i - 1), i == n ? hi : sep(i));
    }

    template <class InBounds>
    void entry(const unsigned char* e, const std::string& where, InBounds& in_bounds) {
        ++entries_;
        if (!in_bounds(e)) problem(where + ": entry out of its node's bounds");
        // last_ carries over from leaf to leaf, so order and uniqueness are checked across page
        // borders too. Whole entries include the record number, so equal key values are in order
        // when their numbers rise; a unique key also compares the value alone.
        if (!last_.empty()) {
            int cmp = std::memcmp(last_.data(), e, e_);
            if (cmp >= 0)
                problem(where + ": entries out of key order");
            else if (key_->unique && std::memcmp(last_.data(), e, len_) == 0)
                problem(where + ": records " +
                        std::to_string(get_record_number(last_.data() + len_)) + " and " +
                        std::to_string(get_record_number(e + len_)) +
                        " have equal values of a unique key");
        }
        last_.assign(e, e + e_);
        std::uint32_t n = get_record_number(e + len_);
        if (n == 0 || n >= live_.size() || !live_[n]) {
            problem(where + ": entry for record " + std::to_string(n) + ", which is not live");
            return;
        }
        if (seen_[n]) problem(name_ + ": record " + std::to_string(n) + " entered twice");
        seen_[n] = true;
        RecordFile records(*s_.pager, s_.decl.record_length);
        // Rebuilds the entry from the record itself, which finds a key value left behind when the
        // record changed.
        auto want = make_entry(*key_, records.slot(n).record, n);
        if (std::memcmp(want.data(), e, e_) != 0)
            problem(name_ + ": entry for record " + std::to_string(n) + " has another key value");
    }

    FileState& s_;
    std::vector<std::string>& problems_;
    DataHeader header_;
    // live_ and seen_ go by record number, used_ by page number. live_ serves every key; the other
    // two are reset for each.
    std::vector<bool> live_, seen_, used_;
    std::string name_;
    const KeyDecl* key_ = nullptr;
    // e_ is the size of a whole entry, len_ that of its key value; the record number starts at
    // len_.
    std::size_t e_ = 0, len_ = 0;
    std::uint32_t f_ = 0, height_ = 0;
    std::uint64_t entries_ = 0;
    std::vector<unsigned char> last_;
};

}  // namespace

std::vector<std::string> check_integrity(const FileDecl& decl) {
    std::vector<std::string> problems;
    // The check's own record buffer, declared before the state that is given it, so it is
    // destroyed after it.
    std::vector<unsigned char> scratch(decl.record_length);
    FileState s(decl, scratch.data());
    try {
        if (const Outcome opened = s.inspect(); !opened.done())
            return {decl.file_name + ": cannot be opened: " + error_wording(opened.code())};
        // Held for the whole run, since counts, slots and key entries are compared with each other
        // and must belong to one state.
        Transaction t(s, Transaction::Mode::Read);
        Checker(s, problems).run();
    } catch (const Error& e) {
        // Problems found before the throw are kept. This message is added directly, so a full list
        // cannot swallow it.
        if (e.code() == kRollbackLeft)
            problems.push_back(e.detail());  // not damage: the set is half written until then
        else
            problems.push_back(decl.file_name + ": " + wording(e));
    }
    return problems;
}

}  // namespace files
