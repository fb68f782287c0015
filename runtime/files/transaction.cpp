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

void write_mark(OsFile& data, unsigned char mark) {
    data.write(kCommitMark, &mark, 1);
}

Error unrestorable(const std::string& data_path, const char* why) {
    return Error::fatal(kDamaged, data_path + ": the journal of an unfinished write is " + why +
                                      "; restore the set from a backup");
}

}  // namespace

bool roll_back([[maybe_unused]] const TxnLock& lock, OsFile& journal, const SetId& set,
               const std::vector<OsFile*>& files) {
    assert(lock.level() == LockLevel::Exclusive);
    std::optional<JournalHeader> h = hot_journal(journal);
    if (!h || h->set != set || !journal_whole(journal, *h)) return false;
    auto file = [&](std::uint32_t f) -> OsFile* { return f < files.size() ? files[f] : nullptr; };
    OsFile& data = *files.at(0);
    JournalReader records(journal, *h);
    std::uint32_t f = 0, page = 0;
    unsigned char* bytes = nullptr;
    while (records.next(&f, &page, &bytes)) {
        OsFile* os = file(f);
        if (!os) continue;
        if (PageRef{f, page} == kHeadPage) {
            // Under way, as in a commit: a station stopped here leaves a set
            // that every station looks at again. The epoch moves on, never
            // back: a station that read beside the commit undone here must
            // see that it did.
            bytes[kCommitMark] = kMarkUnderWay;
            unsigned char now[8] = {};
            os->read(kEpoch, now, sizeof now);
            put64(bytes + kEpoch, std::max(get64(now), get64(bytes + kEpoch)) + 1);
        }
        os->write(std::uint64_t{page} * kPageSize, bytes, kPageSize);
    }
    if (records.torn())  // whole a moment ago, and nobody writes it under the lock
        throw Error::fatal(kDamaged, "journal: changed while it was played back");
    for (std::uint32_t i = 0; i < h->sizes.size(); ++i)
        if (OsFile* os = file(i); os && os->size() != h->sizes[i]) os->truncate(h->sizes[i]);
    write_mark(data, kMarkWritten);
    for (std::uint32_t i = 0; i < h->sizes.size(); ++i)
        if (OsFile* os = file(i)) os->sync();
    // Synced: once the journal is idle the mark is only a hint (see recover).
    clear_journal(journal, set);
    journal.sync();
    write_mark(data, kMarkClear);
    return true;
}

bool recover(TxnLock& lock, OsFile* journal, const SetId& set, unsigned char mark,
             const std::vector<OsFile*>& files, bool may_write, const std::string& data_path) {
    assert(lock.level() != LockLevel::None);
    std::optional<JournalHeader> h = journal ? hot_journal(*journal) : std::nullopt;
    const bool hot = h && h->set == set;
    if (!hot || !journal_whole(*journal, *h)) {
        // A torn journal was never synced: its commit changed no file. The
        // files are then whole, unless a commit is under way. A journal left
        // idle for this set ended its commit or rollback, synced, before the
        // mark was cleared: a mark that a power failure left behind or
        // garbled says nothing then.
        if (mark == kMarkClear || mark == kMarkWritten) return false;
        if (journal && journal_idle(*journal, set)) return false;
        throw unrestorable(data_path, !journal ? "missing" : hot ? "cut short" : "unreadable");
    }
    if (!may_write)
        throw Error::fatal(kDamaged, data_path +
                                         ": a stopped station's changes must be undone by a "
                                         "station that may write");
    const LockLevel held = lock.level();
    if (held != LockLevel::Exclusive) {
        lock.drop();
        lock.take(LockLevel::Exclusive);
    }
    // looked at again under the exclusive lock: another station may have
    // rolled it back meanwhile
    const bool rolled = roll_back(lock, *journal, set, files);
    if (held != LockLevel::Exclusive) {
        lock.drop();
        lock.take(held);
    }
    return rolled;
}

Transaction::Transaction(FileState& s, Mode mode) : s_(s), mode_(mode) {
    TxnLock& lock = s.txn;
    if (lock.level() != LockLevel::None) {
        // only a read scope keeps the lock between transactions, and shared
        assert(s.in_scope && lock.level() == LockLevel::Shared);
        if (mode == Mode::Read) {
            active_ = keep_ = in_scope_ = true;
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
    for (unsigned char mark; (mark = p.commit_mark(true)) != kMarkClear;) {
        // a station stopped in the middle of a commit or a rollback: undo it
        // first, or find it finished
        if (!recover(s.txn, s.journal.get(), p.set_id(), mark, s.journal_files(),
                     s.kind != OpenKind::ReadOnly, s.data_path)) {
            // finished: a writer takes the mark away, so that nobody looks again
            if (mode_ == Mode::Write) write_mark(*s.data, kMarkClear);
            break;
        }
        p.abandon();
    }
    p.revalidate();
    if (mode_ == Mode::Write) p.begin_writing();
}

void Transaction::check_alone() {
    // a read inside a scope that took the lock before: the scope's first
    // read looked, and this one reads no prefix to share the look with
    if (!active_ || in_scope_ || s_.pager->head_unchanged()) return;
    s_.pager->abandon();
    throw Error::fatal(kLocksFail, s_.data_path +
                                       ": the file system's locks do not keep stations apart "
                                       "(another station wrote while this one held the lock); "
                                       "this station wrote nothing");
}

void Transaction::commit() {
    assert(active_ && mode_ == Mode::Write && s_.txn.level() == LockLevel::Exclusive);
    Pager& p = *s_.pager;
    if (!p.dirty()) return;
    check_alone();  // before anything is written: the journal may be the other's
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
    raw[kCommitMark] = kMarkUnderWay;
    put64(raw + kEpoch, p.epoch() + 1);
    p.write_to_disk(kHeadPage, raw);
    touched[0] = true;
    for (std::size_t i = 1; i < pages.size(); ++i) {
        p.seal_changed(pages[i], raw);
        p.write_to_disk(pages[i], raw);
        touched[pages[i].file] = true;
    }
    write_mark(*s_.data, kMarkWritten);  // synced with the pages
    if (sync)
        for (std::uint32_t f = 0; f < touched.size(); ++f)
            if (touched[f]) p.sync(f);
    // The commit point, made durable before the operation is reported done:
    // a power failure after it must not find the journal hot again and roll
    // an acknowledged operation back.
    clear_journal(*s_.journal, p.set_id());
    if (sync) s_.journal->sync();
    // a mark left behind costs only a look at the journal
    write_mark(*s_.data, kMarkClear);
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
