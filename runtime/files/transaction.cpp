#include "runtime/files/transaction.hpp"

#include <algorithm>
#include <cassert>
#include <optional>

#include "runtime/files/bytes.hpp"
#include "runtime/files/codes.hpp"
#include "runtime/files/file_state.hpp"
#include "runtime/files/journal.hpp"
#include "runtime/files/pager.hpp"

namespace files {
namespace {

bool hot_for(OsFile& journal, const SetId& set) {
    std::optional<JournalHeader> h = hot_journal(journal);
    return h && h->set == set;
}

}  // namespace

bool roll_back([[maybe_unused]] const TxnLock& lock, OsFile& journal, const SetId& set,
               const std::vector<OsFile*>& files) {
    assert(lock.level() == LockLevel::Exclusive);
    std::optional<JournalHeader> h = hot_journal(journal);
    if (!h || h->set != set) return false;
    auto file = [&](std::uint32_t f) -> OsFile* { return f < files.size() ? files[f] : nullptr; };
    JournalReader records(journal, *h);
    std::uint32_t f = 0, page = 0;
    unsigned char* bytes = nullptr;
    while (records.next(&f, &page, &bytes)) {
        OsFile* os = file(f);
        if (!os) continue;
        if (PageRef{f, page} == kHeadPage) {
            // the data file's epoch moves on, never back: a station that read
            // beside the commit undone here must see that it did
            unsigned char now[8] = {};
            os->read(kEpoch, now, sizeof now);
            put64(bytes + kEpoch, std::max(get64(now), get64(bytes + kEpoch)) + 1);
        }
        os->write(std::uint64_t{page} * kPageSize, bytes, kPageSize);
    }
    for (std::uint32_t i = 0; i < h->sizes.size(); ++i) {
        if (OsFile* os = file(i)) {
            if (os->size() != h->sizes[i]) os->truncate(h->sizes[i]);
            os->sync();
        }
    }
    // Not synced: a zeroing lost to a power failure only plays the same
    // records back again onto files already holding them (a later commit
    // rewrites the journal, synced, before it changes any file).
    clear_journal(journal);
    return true;
}

void recover(TxnLock& lock, OsFile& journal, const SetId& set, const std::vector<OsFile*>& files,
             bool may_write, const std::string& data_path) {
    if (!may_write)
        throw Error::fatal(kDamaged, data_path +
                                         ": a stopped station's changes must be undone by a "
                                         "station that may write");
    const LockLevel held = lock.level();
    if (held != LockLevel::Exclusive) {
        lock.drop();
        lock.take(LockLevel::Exclusive);
    }
    roll_back(lock, journal, set, files);
    if (held != LockLevel::Exclusive) {
        lock.drop();
        if (held != LockLevel::None) lock.take(held);
    }
}

Transaction::Transaction(FileState& s, Mode mode) : s_(s), mode_(mode) {
    TxnLock& lock = s.txn;
    if (lock.level() != LockLevel::None) {
        // only a read scope keeps the lock between transactions, and shared
        assert(s.in_scope && lock.level() == LockLevel::Shared);
        if (mode == Mode::Read) {
            active_ = keep_ = true;
            return;
        }
        lock.drop();
    }
    lock.take(mode == Mode::Read ? LockLevel::Shared : LockLevel::Exclusive);
    active_ = true;
    try {
        begin();
    } catch (...) {
        end();
        throw;
    }
    keep_ = mode == Mode::Read && s.in_scope;
}

void Transaction::begin() {
    FileState& s = s_;
    Pager& p = *s.pager;
    if (s.journal && p.commit_marked()) {
        while (hot_for(*s.journal, p.set_id())) {
            // a station stopped in the middle of a commit: undo it first
            recover(s.txn, *s.journal, p.set_id(), s.journal_files(), s.kind != OpenKind::ReadOnly,
                    s.data_path);
            p.abandon();
        }
    }
    p.revalidate();
    if (mode_ == Mode::Write) p.begin_writing();
}

void Transaction::commit() {
    assert(active_ && mode_ == Mode::Write && s_.txn.level() == LockLevel::Exclusive);
    Pager& p = *s_.pager;
    if (!p.dirty()) return;
    try {
        write_commit(settings().sync);
    } catch (const Error&) {
        try {
            roll_back(s_.txn, *s_.journal, p.set_id(), s_.journal_files());
        } catch (const Error&) {
            // the journal stays hot: the next station to use the set undoes it
        }
        p.abandon();
        throw;
    }
}

void Transaction::write_commit(bool sync) {
    Pager& p = *s_.pager;
    const std::vector<PageRef> pages = p.changed_pages();
    {
        std::vector<std::uint64_t> sizes(p.file_count());
        for (std::uint32_t f = 0; f < sizes.size(); ++f) sizes[f] = p.disk_size(f);
        JournalWriter journal(*s_.journal, p.set_id(), sizes);
        alignas(64) unsigned char scratch[kPageSize];  // read into: see CachedPage::Bytes
        for (const PageRef& page : pages)
            if (p.on_disk(page)) journal.add(page.file, page.page, p.disk_image(page, scratch));
        journal.finish(sync);
    }

    p.advance_counter();
    std::vector<bool> touched(p.file_count());
    unsigned char raw[kPageSize];
    // The data file's page 0 goes to the disk before any other page, marked
    // as in a commit and with the next epoch: a station reading without the
    // lock trusts its cache only while the epoch it knows stands
    // (Pager::begin_unlocked), so the epoch must move before anything that
    // station could read changes.
    assert(pages.front() == kHeadPage);
    p.seal_changed(kHeadPage, raw);
    raw[kCommitMark] = 1;
    put64(raw + kEpoch, p.epoch() + 1);
    p.write_to_disk(kHeadPage, raw);
    touched[0] = true;
    for (std::size_t i = 1; i < pages.size(); ++i) {
        p.seal_changed(pages[i], raw);
        p.write_to_disk(pages[i], raw);
        touched[pages[i].file] = true;
    }
    if (sync)
        for (std::uint32_t f = 0; f < touched.size(); ++f)
            if (touched[f]) p.sync(f);
    clear_journal(*s_.journal);  // the commit point
    // a mark left behind costs only a look at the journal
    const unsigned char unmarked = 0;
    s_.data->write(kCommitMark, &unmarked, 1);
    p.committed();
}

void Transaction::end() {
    if (!active_) return;
    active_ = false;
    if (Pager* p = s_.pager.get()) {
        if (p->dirty()) p->abandon();
        p->end_writing();
        p->trim();
    }
    if (!keep_) s_.txn.drop();
}

Transaction::~Transaction() {
    end();
}

}  // namespace files
