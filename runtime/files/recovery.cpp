#include "runtime/files/recovery.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "runtime/files/bytes.hpp"
#include "runtime/files/codes.hpp"
#include "runtime/files/pager.hpp"

namespace files {
namespace {

void write_mark(OsFile& data, unsigned char mark) {
    data.write(kCommitMark, &mark, 1);
}

Error unrestorable(const std::string& data_path, const std::string& why) {
    return Error::fatal(kDamaged, data_path + ": the journal of an unfinished write is " + why +
                                      "; restore the set from a backup");
}

Error not_its_journal(const SetFiles& set, const std::string& what) {
    return Error::fatal(kDamaged,
                        set.journal_path + ": " + what +
                            ", not played back; nothing was written: restore the set from a "
                            "backup, or take the journal away if it was put there by mistake");
}

// The data file's page 0 as on disk now.
struct Head {
    unsigned char raw[kPageSize] = {};
    bool readable = false;  // its prefix is a data file's of ours
    unsigned char mark = kMarkUnderWay;
    SealNonce nonce{};
};

void read_head(OsFile& data, Head& head) {
    const std::size_t got = data.read(0, head.raw, kPageSize);
    Prefix prefix;
    head.readable = got >= kPrefixSize && prefix.decode(head.raw) && prefix.file_index == 0;
    head.mark = head.readable ? head.raw[kCommitMark] : kMarkUnderWay;
    if (got >= kPrefixSize + kNonceBytes) head.nonce = head_nonce(head.raw);
}

enum class Verdict { Sound, RollBack };

// What the journal and the data file's page 0 call for (the rules of
// recovery.hpp); throws where nothing can be done.
Verdict judge(const SetFiles& set, const Head& head, const JournalLook& look) {
    using Kind = JournalLook::Kind;
    const bool clear = head.mark == kMarkClear || head.mark == kMarkWritten;
    switch (look.kind) {
        case Kind::None:
        case Kind::OtherIdle:
            if (clear) return Verdict::Sound;
            throw unrestorable(set.data_path, set.journal ? "unreadable" : "missing");
        case Kind::Idle:
            // A journal left idle ended its commit or rollback, synced, before
            // the mark was cleared: a mark that a power failure left behind or
            // garbled says nothing then.
            if (clear || !set.format.keyed || look.idle_head == head.nonce) return Verdict::Sound;
            throw unrestorable(set.data_path, "of another moment of the set");
        case Kind::OtherHot:
            throw not_its_journal(set,
                                  "a journal of another set or secret, or altered (it does not "
                                  "check under this set's key)");
        case Kind::Hot:
            break;
    }
    const JournalHeader& h = look.header;
    bool before = false;
    if (h.keyed) {
        before = head.nonce == h.before;
        const bool after = head.nonce == h.after;
        // a page 0 torn by the commit opens no more; one that opens and is
        // neither is another state's
        unsigned char body[kBodySize];
        if (!before && !after && head.readable && open_head_page(*set.cipher, head.raw, body))
            throw not_its_journal(set, "the journal of another copy or another moment of this set");
    }
    if (!journal_whole(*set.journal, set.format, h)) {
        // cut short while written, before its sync: its commit changed no file
        if (h.keyed ? before : clear) return Verdict::Sound;
        throw unrestorable(set.data_path, "cut short");
    }
    return Verdict::RollBack;
}

// Each key file's stamp as the data file's page 0 written back gives it: a
// commit writes them into the key files' prefixes apart from their pages.
void restore_stamps(const SetFiles& set, const unsigned char* head) {
    unsigned char body[kBodySize];
    if (!open_head_page(*set.cipher, head, body))
        throw Error::fatal(kDamaged, set.journal_path + ": its copy of page 0 fails its check");
    for (std::uint32_t f = 1; f < set.files.size(); ++f) {
        OsFile* os = set.files[f];
        if (!os || os->size() < kPageSize) continue;
        unsigned char now[8] = {}, want[8];
        std::memcpy(want, body + stamp_at(f), sizeof want);
        if (os->read(kKeyStamp, now, sizeof now) != sizeof now ||
            std::memcmp(now, want, sizeof now) != 0)
            os->write(kKeyStamp, want, sizeof want);
    }
}

}  // namespace

bool roll_back([[maybe_unused]] const TxnLock& lock, const SetFiles& set, const JournalHeader& h) {
    assert(lock.level() == LockLevel::Exclusive && set.journal);
    if (!journal_whole(*set.journal, set.format, h)) return false;
    auto file = [&](std::uint32_t f) -> OsFile* {
        return f < set.files.size() ? set.files[f] : nullptr;
    };
    OsFile& data = *set.data;
    JournalReader records(*set.journal, set.format, h);
    std::uint32_t f = 0, page = 0;
    unsigned char* bytes = nullptr;
    SealNonce restored = h.before;
    alignas(64) unsigned char head[kPageSize];  // the data file's page 0 written back
    bool head_restored = false;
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
            restored = head_nonce(bytes);
            std::memcpy(head, bytes, kPageSize);
            head_restored = true;
        }
        os->write(std::uint64_t{page} * kPageSize, bytes, kPageSize);
    }
    if (records.torn())  // whole a moment ago, and nobody writes it under the lock
        throw Error::fatal(kDamaged, set.journal_path + ": changed while it was played back");
    for (std::uint32_t i = 0; i < h.sizes.size(); ++i)
        if (OsFile* os = file(i); os && os->size() != h.sizes[i]) os->truncate(h.sizes[i]);
    if (h.keyed && head_restored) restore_stamps(set, head);
    write_mark(data, kMarkWritten);
    for (std::uint32_t i = 0; i < h.sizes.size(); ++i)
        if (OsFile* os = file(i)) os->sync();
    // Synced: once the journal is idle the mark is only a hint (see judge).
    clear_journal(*set.journal, set.format, h.set, restored);
    set.journal->sync();
    write_mark(data, kMarkClear);
    return true;
}

bool recover(TxnLock& lock, const SetFiles& set, const SetId& set_id, bool may_write) {
    assert(lock.level() != LockLevel::None);
    const LockLevel held = lock.level();
    auto restore_level = [&] {
        if (lock.level() == held) return;
        lock.drop();
        lock.take(held);
    };
    bool rolled = false;
    Head head;
    for (;;) {
        read_head(*set.data, head);
        JournalLook look =
            set.journal ? look_at_journal(*set.journal, set.format, set_id) : JournalLook{};
        if (judge(set, head, look) == Verdict::Sound) {
            restore_level();
            return rolled;
        }
        if (!may_write)
            throw Error::fatal(kRollbackLeft,
                               set.journal_path +
                                   ": a stopped station's commit is left to roll back "
                                   "(the next station to open the set for writing "
                                   "rolls it back)");
        if (lock.level() != LockLevel::Exclusive) {
            // judged again under the exclusive lock: another station may
            // have rolled it back meanwhile
            lock.drop();
            lock.take(LockLevel::Exclusive);
            continue;
        }
        roll_back(lock, set, look.header);
        rolled = true;
    }
}

}  // namespace files
