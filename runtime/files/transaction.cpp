#include "runtime/files/transaction.hpp"

#include <algorithm>
#include <cassert>
#include <optional>

#include "runtime/files/bytes.hpp"
#include "runtime/files/codes.hpp"
#include "runtime/files/journal.hpp"
#include "runtime/files/pager.hpp"
#include "runtime/files/recovery.hpp"
#include "runtime/files/settings.hpp"

namespace files {
namespace {

void write_mark(OsFile& data, unsigned char mark) {
    data.write(kCommitMark, &mark, 1);
}

}  // namespace

Transaction::Transaction(OpenSet& s, Mode mode) : s_(s), mode_(mode) {
    if (s.joined) {
        joined_ = true;
        return;
    }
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
    OpenSet& s = s_;
    Pager& p = *s.pager;
    if (p.commit_mark(true) != kMarkClear) {
        // a station stopped in the middle of a commit or a rollback: undone
        // first, or found finished
        if (recover(s.txn, s.set_files(), p.set_id(), s.may_write())) p.abandon();
        // finished: a writer takes the mark away, so that nobody looks again
        else if (mode_ == Mode::Write)
            write_mark(*s.data, kMarkClear);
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
    if (joined_) return;  // the batch commits
    assert(active_ && mode_ == Mode::Write && s_.txn.level() == LockLevel::Exclusive);
    Pager& p = *s_.pager;
    if (!p.dirty()) return;
    check_alone();  // before anything is written: the journal may be the other's
    try {
        write_commit(settings().sync);
    } catch (const Error&) {
        try {
            const SetFiles set = s_.set_files();
            const JournalLook own = look_at_journal(*s_.journal, set.format, p.set_id());
            if (own.kind == JournalLook::Kind::Hot) roll_back(s_.txn, set, own.header);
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
    // The new page 0 is sealed first: the journal names its nonce, so that
    // it is played back only beside this page 0 or the one before it.
    assert(pages.front() == kHeadPage);
    p.advance_counter();
    unsigned char raw[kPageSize];
    p.seal_changed(kHeadPage, raw);
    raw[kCommitMark] = kMarkUnderWay;
    put64(raw + kEpoch, p.epoch() + 1);
    const SealNonce after = head_nonce(raw);
    {
        std::vector<std::uint64_t> sizes(p.file_count());
        for (std::uint32_t f = 0; f < sizes.size(); ++f) sizes[f] = p.disk_size(f);
        alignas(64) unsigned char scratch[kPageSize];  // read into: see CachedPage::Bytes
        const SealNonce before = head_nonce(p.disk_image(kHeadPage, scratch));
        JournalWriter journal(*s_.journal, s_.journal_format, p.set_id(), sizes, before, after);
        for (const PageRef& page : pages)
            if (p.on_disk(page)) journal.add(page.file, page.page, p.disk_image(page, scratch));
        journal.finish(sync);
    }

    std::vector<bool> touched(p.file_count());
    // The data file's page 0 goes to the disk before any other page, marked
    // as in a commit and with the next epoch: a station reading without the
    // lock trusts its cache only while the epoch it knows stands
    // (Pager::begin_unlocked), so the epoch must move before anything that
    // station could read changes.
    p.write_to_disk(kHeadPage, raw);
    touched[0] = true;
    p.write_all_to_disk(std::span(pages).subspan(1));
    for (std::size_t i = 1; i < pages.size(); ++i) touched[pages[i].file] = true;
    p.write_stamps();
    write_mark(*s_.data, kMarkWritten);  // synced with the pages
    if (sync)
        for (std::uint32_t f = 0; f < touched.size(); ++f)
            if (touched[f]) p.sync(f);
    // The commit point, made durable before the operation is reported done:
    // a power failure after it must not find the journal hot again and roll
    // an acknowledged operation back.
    clear_journal(*s_.journal, s_.journal_format, p.set_id(), after);
    if (sync) s_.journal->sync();
    // a mark left behind costs only a look at the journal
    write_mark(*s_.data, kMarkClear);
    p.committed();
}

void Transaction::end() {
    if (joined_) {
        // the batch's pages stay; what it only read need not
        if (s_.pager) s_.pager->trim();
        return;
    }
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
