// BUILD: every key file made again from the records, beside the old one, and
// put in its place whole (rename), so a stop at any instant leaves each key
// file either as it was or complete.

#include <algorithm>
#include <cstring>

#include "runtime/files/bytes.hpp"
#include "runtime/files/codes.hpp"
#include "runtime/files/file_state.hpp"
#include "runtime/files/key_codec.hpp"
#include "runtime/files/key_tree.hpp"
#include "runtime/files/locks.hpp"
#include "runtime/files/record_file.hpp"
#include "runtime/files/settings.hpp"

namespace files {
namespace {

// Writes a complete key file into out: the entries taken in the given order,
// made for the data file's state `stamp` (format 5 on).
void write_key_file(OsFile& out, const PagedFile& file, const Cipher& cipher, const KeyDecl& key,
                    const std::vector<unsigned char>& all, const std::vector<std::uint32_t>& order,
                    std::size_t leaf_cap, std::size_t internal_cap, std::uint64_t stamp) {
    // An entry is the key's bytes, then 4 bytes of record number. The entries lie unsorted, back
    // to back in `all`, and at(i) finds the i-th in sorted order: with e = 14 and order[i] = 3 it
    // starts at byte 42.
    const std::size_t e = key_length(key) + 4;
    const std::size_t count = order.size();
    auto at = [&](std::size_t i) { return all.data() + std::size_t{order[i]} * e; };
    std::vector<unsigned char> page(kPayloadSize);
    unsigned char raw[kPageSize];
    // Page 0 is left for the header, whose contents are known only once the tree is done, so nodes
    // are numbered from 1.
    std::uint32_t next_page = 1;
    auto emit = [&](std::uint32_t n) {
        seal_page(cipher, file, n, page.data(), raw);
        out.write(std::uint64_t{n} * kPageSize, raw, kPageSize);
    };

    // (page, first entry) of each node of the level being built
    std::vector<std::pair<std::uint32_t, std::size_t>> level;
    // With no entries the loop below does not run, so the tree still gets a root here: one empty
    // leaf on page 1, height 1.
    if (count == 0) {
        format_empty_leaf(page.data());
        emit(next_page);
        level.emplace_back(next_page++, 0);
    }
    // Leaves are filled to leaf_cap, left to right. With 250 entries and a leaf_cap of 100, pages
    // 1, 2 and 3 take 100, 100 and 50 entries, and `level` holds (1, 0), (2, 100), (3, 200).
    for (std::size_t i = 0; i < count; i += leaf_cap) {
        std::size_t n = std::min(leaf_cap, count - i);
        std::fill(page.begin(), page.end(), 0);
        page[0] = kLeaf;
        put16(page.data() + 2, static_cast<std::uint32_t>(n));
        for (std::size_t j = 0; j < n; ++j)
            std::memcpy(page.data() + kNodeHeader + j * e, at(i + j), e);
        emit(next_page);
        level.emplace_back(next_page++, i);
    }
    std::uint32_t height = 1;
    // Each pass puts parents over the level below until one node, the root, is left. The three
    // leaves of the example, given an internal_cap of 2 or more, get one parent on page 4, and
    // height becomes 2.
    while (level.size() > 1) {
        std::vector<std::pair<std::uint32_t, std::size_t>> up;
        for (std::size_t i = 0; i < level.size(); i += internal_cap + 1) {
            std::size_t n = std::min(internal_cap + 1, level.size() - i);
            std::fill(page.begin(), page.end(), 0);
            page[0] = kInternal;
            // A node of n children stores n - 1 entries: the first child has only its page number,
            // in the node's header, and each later one follows the entry that begins its subtree.
            put16(page.data() + 2, static_cast<std::uint32_t>(n - 1));
            put32(page.data() + 4, level[i].first);
            for (std::size_t j = 1; j < n; ++j) {
                unsigned char* item = page.data() + kNodeHeader + (j - 1) * (e + 4);
                std::memcpy(item, at(level[i + j].second), e);
                put32(item + e, level[i + j].first);
            }
            emit(next_page);
            // The parent takes over the first entry of its leftmost child, so the level above
            // separates subtrees by their true smallest entry.
            up.emplace_back(next_page++, level[i].second);
        }
        level = std::move(up);
        ++height;
    }
    std::vector<unsigned char> body(kBodySize);
    format_key_header(key, body.data());
    // By now `level` holds just the root. next_page is the number of pages including the header: 5
    // in the example of three leaves and one parent.
    put32(body.data() + 4, level[0].first);
    put32(body.data() + 8, next_page);
    put32(body.data() + 16, height);
    seal_page(cipher, file, 0, body.data(), raw);
    // Written into the raw page after sealing, so the stamp is stored as it is, not enciphered.
    if (file.prefix.version >= kBoundFormat) put64(raw + kKeyStamp, stamp);
    out.write(0, raw, kPageSize);
    out.truncate(std::uint64_t{next_page} * kPageSize);
}

// A unique key is not built holding one value twice: the records that share
// it are named, and the key file stays as it was.
void refuse_equal_values(const std::string& key_path, const KeyDecl& key,
                         const std::vector<unsigned char>& all,
                         const std::vector<std::uint32_t>& order) {
    const std::size_t e = key_length(key) + 4;
    auto at = [&](std::size_t i) { return all.data() + std::size_t{order[i]} * e; };
    // Sorted order puts equal values side by side, so comparing neighbours finds every repeat. The
    // last 4 bytes are left out, since record numbers differ even where the values are the same.
    for (std::size_t i = 1; i < order.size(); ++i) {
        if (std::memcmp(at(i - 1), at(i), e - 4) != 0) continue;
        throw Error::fatal(kDuplicateKey, key_path + ": records " +
                                              std::to_string(get_record_number(at(i - 1) + e - 4)) +
                                              " and " +
                                              std::to_string(get_record_number(at(i) + e - 4)) +
                                              " have the same value of the unique key " +
                                              key.label + "; the key file is not rebuilt");
    }
}

}  // namespace

// Runs under exclusive locks: first any hot journal is undone, then the data file's header is
// checked, then each key is collected, sorted, written and renamed in turn. It ends with the file
// open, its new key files included; a failure on the way resets the state and is passed on.
Outcome FileState::build() {
    if (is_open()) close();
    env = &current_env();
    try {
        data = env->open(data_path, OpenMode::ReadWrite);
    } catch (const Error& e) {
        throw e.as_opening();
    }
    try {
        check_locks_keep_apart(*data, *env, data_path, true);
        // An exclusive hold on the open byte is refused while another station has any hold on it,
        // which is how a file in use is noticed.
        if (!data->lock(kOpenByte, 1, LockKind::Exclusive, false))
            throw Error::fatal(kFileInUse, data_path + ": another station has it open");
        take_lock(*data, *env, kDenyWriteByte, LockKind::Shared);
        kind_wanted_read_only_ = false;
        journal = open_journal(false);
        // A hot journal is undone with whatever key files are there; those
        // missing are made below anyway.
        keys.clear();
        for (const auto& path : key_paths) {
            try {
                keys.push_back(env->open(path, OpenMode::ReadWrite));
            } catch (const Error&) {
                // A null keeps the place of a key file that cannot be opened, so that positions in
                // `keys` still match those in key_paths.
                keys.push_back(nullptr);
            }
        }
        txn.bind(data.get(), env);
        txn.take(LockLevel::Exclusive);
        // Must come before the prefix, header and records are read, as undoing a journal may
        // change them.
        recover_files();
        // Lets go of the old key files before new ones are renamed over their paths; open_keys
        // below opens the new ones.
        keys.clear();
        if (!journal) journal = env->open(journal_path, OpenMode::ReadWriteCreate);
        const Prefix prefix = data_prefix();
        open_cipher(prefix);

        Pager reader({paged_data(prefix)}, cipher, settings().cache_pages, txn);
        DataHeader h = read_data_header(reader.read(0, 0));
        std::vector<std::uint64_t> stamps;  // of the data file's present state
        // Stamps are asked for by key number from 1 but stored from 0, so stamps[k] in the loop
        // below belongs to decl.keys[k].
        for (std::size_t k = 1; k <= decl.keys.size(); ++k)
            stamps.push_back(get64(reader.read(0, 0) + stamp_at(static_cast<std::uint32_t>(k))));
        if (h.decl != encode_file_decl(decl))
            throw Error::fatal(kNotDeclared, data_path + ": file does not match its declaration");
        RecordFile records(reader, decl.record_length);
        for (std::size_t k = 0; k < decl.keys.size(); ++k) {
            const KeyDecl& key = decl.keys[k];
            const std::size_t e = key_length(key) + 4;
            std::vector<unsigned char> entries;
            // the header's counts are not trusted for memory: a damaged one
            // is found by the walk, not by an allocation it asks for
            entries.reserve(std::size_t{std::min(h.live_count, records.capacity())} * e);
            for (std::uint32_t n = 1; n <= h.slot_count; ++n) {
                records.open_page_of(n);
                Slot s = records.slot(n);
                if (!s.live) continue;
                auto entry = make_entry(key, s.record, n);
                entries.insert(entries.end(), entry.begin(), entry.end());
                if (n % 256 == 0) reader.trim();
            }
            // Only 4-byte indexes are moved by the sort; the entries stay where they are.
            std::vector<std::uint32_t> order(entries.size() / e);
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
            std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
                // All e bytes are compared, so records with equal values fall into a definite
                // order by their record number bytes.
                return std::memcmp(entries.data() + std::size_t{a} * e,
                                   entries.data() + std::size_t{b} * e, e) < 0;
            });
            // Comes before this key's temporary is created. Keys earlier in the loop have already
            // been replaced by then.
            if (key.unique) refuse_equal_values(key_paths[k], key, entries, order);

            std::string tmp = key_paths[k] + ".TMP";
            PagedFile kf{nullptr, tmp, prefix};
            kf.prefix.counter = 0;
            // The data file is index 0, so the key files count from 1. The index goes to seal_page
            // with the prefix and has to be set before any page is written.
            kf.prefix.file_index = static_cast<std::uint32_t>(k + 1);
            std::unique_ptr<OsFile> out = create_temporary(tmp);
            write_key_file(*out, kf, cipher, key, entries, order, leaf_capacity(e),
                           internal_capacity(e), stamps[k]);
            // The contents must reach the disk before the rename does, or a power cut could leave
            // the key's name on a half-written file.
            if (settings().sync) out->sync();
            out.reset();
            env->rename(tmp, key_paths[k]);
        }
        // A rename is a change to the directory, so syncing the files alone would not make it
        // last.
        if (settings().sync) env->sync_directory(data_path);
        txn.drop();
        // Asks for a shared hold in place of the exclusive one, now that the key files are
        // complete, so other stations can open the file too.
        take_lock(*data, *env, kOpenByte, LockKind::Shared);
        open_keys(OpenMode::ReadWrite);
    } catch (...) {
        reset();
        throw;
    }
    return settle(OpenKind::DenyWrite);
}

}  // namespace files
