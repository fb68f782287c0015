#include "runtime/files/files.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <optional>
#include <type_traits>

#include "runtime/files/batch.hpp"
#include "runtime/files/boundary.hpp"
#include "runtime/files/codes.hpp"
#include "runtime/files/error.hpp"
#include "runtime/files/file_state.hpp"
#include "runtime/files/key_codec.hpp"
#include "runtime/files/key_tree.hpp"
#include "runtime/files/locks.hpp"
#include "runtime/files/outcome.hpp"
#include "runtime/files/ranges.hpp"
#include "runtime/files/record_file.hpp"
#include "runtime/files/settings.hpp"
#include "runtime/files/transaction.hpp"

namespace files {
namespace {

// One code for the whole program, not one per file: an operation on a second file replaces what
// the first one left, so a caller reads it before the next call.
int last_code = 0;

void set_code(int code) {
    last_code = code;
}

// Between the services and the program: runs a service's body, which
// returns its outcome, and sets ERROR_CODE() to it; what cannot be reported
// back leaves through the services' edge as the fatal report, its code set
// too. Inquiries (EOF_, BOF) leave ERROR_CODE() alone unless they fail.
// Ends the file's batch, if it runs, as failed at write `at`: nothing of it
// is written, the hold this station had when it began is its own again, and
// no record is current (one it added is gone, one it changed as before it).
void fail_batch(FileState& s, int code, std::size_t at) {
    BatchState* b = s.batch;
    if (!b || b->failed()) return;
    const bool ran = b->running();
    b->fail(s, code, at);
    if (!ran) return;
    s.current = 0;
    s.restore_hold(b->held_before);
}

enum class Sets { Code, Nothing };
template <class Fn>
void service(FileState& s, const char* operation, Fn&& body, Sets sets = Sets::Code) {
    try {
        const Outcome outcome = at_edge(operation, s.decl.file_name, body);
        if (sets == Sets::Code || !outcome.done()) set_code(outcome.code());
    } catch (const FatalError& e) {
        set_code(e.code);
        // inside a batch: a failure outside a write counts as the next write's
        if (s.batch) fail_batch(s, e.code, s.batch->writes + 1);
        throw;
    }
}

// A writing service: inside a batch it is the batch's next write, and one
// that is refused fails the batch; in a batch that failed, it is refused.
template <class Fn>
void write_service(FileState& s, const char* operation, Fn&& body) {
    service(s, operation, [&] {
        BatchState* b = s.batch;
        if (!b) return body();
        if (b->failed()) return Outcome(kBatchFailed);
        const std::size_t at = ++b->writes;
        try {
            const Outcome outcome = body();
            if (!outcome.done()) fail_batch(s, outcome.code(), at);
            return outcome;
        } catch (const Error& e) {
            fail_batch(s, e.code(), at);
            throw;
        }
    });
}

// Where a step along a key may go on from the tree cursor it kept: while the
// epoch stands the tree is unchanged, except inside a batch, whose writes
// change it before the epoch moves.
std::uint64_t cursor_epoch(const FileState& s) {
    return s.joined ? kNoEpoch : s.pager->epoch();
}

// Closed-file rule for GET, SET, ADD, HOLD and DUPLICATE: open it first, the
// others only reading.
Outcome open_if_closed(FileState& s) {
    return s.is_open() ? Outcome() : s.open(OpenKind::DenyWrite);
}

// A fault found in what a read gave: thrown, unless the read is stale (read
// without the lock, it met a page it cannot trust): then what it gave does
// not count, and the read made again under the lock finds the fault if it is
// there.
std::uint32_t fault(const FileState& s, const Error& e) {
    if (s.pager->stale()) return 0;
    throw e;
}

// Compares the key bytes alone and leaves out the record number that ends an entry, so two records
// with equal values count as the same. Needs a key chosen by SET: seq_key must not be negative
// here.
bool same_key_value(const FileState& s, const unsigned char* a, const unsigned char* b) {
    return std::memcmp(a, b, key_length(s.decl.keys[static_cast<std::size_t>(s.seq_key)])) == 0;
}

// Keys count from 0 in decl.keys and trees from 1 in the pager, so key 0 is tree 1.
KeyTree tree_of(FileState& s, std::size_t key) {
    return KeyTree(*s.pager, static_cast<std::uint32_t>(key + 1));
}

#ifndef NDEBUG
// What a reading body may change only once it has read its last page: the
// state a run started again under the lock must find as it was.
struct Observable {
    // Copies the buffer's bytes and not its pointer, as otherwise a changed record would still
    // compare equal.
    explicit Observable(const FileState& s)
        : current(s.current),
          place(s.pos.place),
          entry(s.pos.entry),
          buffer(s.buffer, s.buffer + s.decl.record_length) {}
    bool operator==(const Observable&) const = default;
    std::uint32_t current;
    Place place;
    std::vector<unsigned char> entry;
    std::vector<unsigned char> buffer;
};
#endif

// Runs a reading operation: from the cache without the lock when the cache
// is known to be the committed state, else (or when it met a page it cannot
// trust there) under the shared lock, or under the read scope's lock when one
// holds it. REQUIRES: body changes nothing before its last page read, nor at
// all when the pager is stale (asserted), and what it returns then is not
// used.
template <class Body>
auto reading(FileState& s, Body&& body) -> decltype(body()) {
    if (s.txn.level() == LockLevel::None && s.pager->begin_unlocked()) {
        struct Done {
            Pager& p;
            ~Done() {
                p.end_unlocked();
                p.trim();
            }
        } done{*s.pager};
#ifndef NDEBUG
        const Observable before(s);
#endif
        auto result = body();
        if (!s.pager->stale()) return result;
        assert(Observable(s) == before && "a read made again finds the state as it was");
    }
    Transaction t(s, Transaction::Mode::Read);
    if constexpr (std::is_void_v<decltype(body())>) {
        body();
        t.check_alone();
    } else {
        auto result = body();
        t.check_alone();
        return result;
    }
}

// The entry NEXT (forward) or PREVIOUS would read from position p, along the
// whole key.
bool step_along_key(FileState& s, const Position& p, const KeyTree& t, bool forward,
                    KeyTree::Cursor& c) {
    const std::size_t e = t.entry_size();
    switch (p.place) {
        case Place::None:
            return false;
        case Place::Ends:
            return forward ? t.first(c) : t.last(c);
        case Place::BeforeFirst:
            return forward && t.first(c);
        case Place::AfterLast:
            return !forward && t.last(c);
        case Place::Seek:
            if (forward) return t.seek(p.entry.data(), c);
            if (!t.seek(p.entry.data(), c)) return t.last(c);
            if (p.with_record_number ? std::memcmp(t.entry(c), p.entry.data(), e) == 0
                                     : same_key_value(s, t.entry(c), p.entry.data()))
                return true;
            return t.prev(c);
        case Place::At:
            if (p.epoch == cursor_epoch(s) && p.epoch != kNoEpoch) {
                c = p.cursor;
                return forward ? t.next(c) : t.prev(c);
            }
            if (!t.seek(p.entry.data(), c)) return !forward && t.last(c);
            if (forward) return std::memcmp(t.entry(c), p.entry.data(), e) == 0 ? t.next(c) : true;
            return t.prev(c);
    }
    return false;
}

// The entry NEXT (forward) or PREVIOUS would read from position p, within its
// range. The next entry along the key lies below the range only when p does,
// and then the range's first entry is the next one in it (likewise above).
bool find_step(FileState& s, const Position& p, const KeyTree& t, bool forward,
               KeyTree::Cursor& c) {
    if (p.range.empty()) return step_along_key(s, p, t, forward, c);
    switch (p.place) {
        case Place::Ends:
            return forward ? range_first(t, p.range, c) : range_last(t, p.range, c);
        case Place::BeforeFirst:
            return forward && range_first(t, p.range, c);
        case Place::AfterLast:
            return !forward && range_last(t, p.range, c);
        default:
            break;
    }
    if (!step_along_key(s, p, t, forward, c)) return false;
    const int side = range_side(p.range, t.entry(c));
    if (side == 0) return true;
    if (forward) return side < 0 && range_first(t, p.range, c);
    return side > 0 && range_last(t, p.range, c);
}

// The position past the end that a step from p in this direction ran off,
// in p's range.
Position past_end(const Position& p, bool forward) {
    Position end = Position::at(forward ? Place::AfterLast : Place::BeforeFirst);
    end.range = p.range;
    return end;
}

// The position at the entry under c.
void move_to(const FileState& s, Position& p, const KeyTree& t, const KeyTree::Cursor& c) {
    const unsigned char* e = t.entry(c);
    p.place = Place::At;
    p.entry.assign(e, e + t.entry_size());
    p.with_record_number = true;
    p.cursor = c;
    p.epoch = cursor_epoch(s);
}

// The generation is kept with the number so that writable_current() can tell whether the slot
// still has the record that was read.
void load_current(FileState& s, const Slot& slot, std::uint32_t n) {
    std::memcpy(s.buffer, slot.record, s.decl.record_length);
    s.current = n;
    s.current_generation = slot.generation;
}

// A read that may hold its record: locate(records) gives the record number to
// read (0: none). With a hold armed it waits while another station holds the
// record, and takes it once it has waited the hold expiry.
template <class Locate, class OnFound>
std::uint32_t read_record(FileState& s, Locate&& locate, OnFound&& on_found) {
    if (!s.take_armed_hold()) {
        return reading(s, [&]() -> std::uint32_t {
            RecordFile records(*s.pager, s.decl.record_length);
            std::uint32_t n = locate(records);
            // nothing found, or nothing that counts
            if (n == 0 || s.pager->stale()) return 0;
            Slot slot = records.slot(n);
            load_current(s, slot, n);
            on_found();
            return n;
        });
    }
    std::optional<Wait> wait;
    for (;;) {
        Transaction t(s, Transaction::Mode::Write);
        RecordFile records(*s.pager, s.decl.record_length);
        std::uint32_t n = locate(records);
        if (n == 0) return 0;
        Slot slot = records.slot(n);
        if (s.held_by_other(slot)) {
            std::int64_t left = settings().hold_expiry_ms - (wait ? wait->elapsed_ms() : 0);
            if (left > 0) {
                t.end();
                if (!wait) wait.emplace(*s.env);
                wait->sleep_ms(
                    static_cast<int>(std::min<std::int64_t>(left, settings().hold_poll_ms)));
                continue;
            }
        }
        load_current(s, slot, n);
        on_found();
        s.take_hold(records, n);
        t.commit();
        return n;
    }
}

std::size_t key_index(const Key& key) {
    return key.index();
}

// True when another record than `except` has record's value of key k.
bool value_taken(FileState& s, std::size_t k, const unsigned char* record, std::uint32_t except) {
    const KeyDecl& key = s.decl.keys[k];
    KeyTree t = tree_of(s, k);
    // Record number 0 sorts before the real ones, so the seek lands on the first entry with this
    // value.
    auto probe = make_entry(key, record, 0);
    KeyTree::Cursor c;
    std::size_t len = key_length(key);
    // Walks the run of equal values and passes over the entry of `except`. With entries A/3 and
    // A/7 and `except` 3, the first is passed over and the second gives true; with `except` 0 no
    // record is passed over.
    for (bool ok = t.seek(probe.data(), c); ok; ok = t.next(c)) {
        const unsigned char* e = t.entry(c);
        if (std::memcmp(e, probe.data(), len) != 0) break;
        if (get_record_number(e + len) != except) return true;
    }
    return false;
}

// ADD and PUT: a unique key value another record has is refused (40).
Outcome unique_clash(FileState& s, std::uint32_t except) {
    for (std::size_t k = 0; k < s.decl.keys.size(); ++k)
        if (s.decl.keys[k].unique && value_taken(s, k, s.buffer, except))
            return Outcome(kDuplicateKey);
    return {};
}

// A write on a file this station may only read: 5.
Outcome read_only_refusal(const FileState& s) {
    return s.may_write() ? Outcome() : Outcome(kAccessDenied);
}

// Builds the error for a key entry that disagrees with the records and leaves the throw to the
// caller. `which` completes the sentence, as in "names record 12, which is free".
Error names_record(const FileState& s, std::size_t key, std::uint32_t n, const char* which) {
    return Error::fatal(kDamaged, s.key_paths[key] + ": names record " + std::to_string(n) + which);
}

}  // namespace

// The buffer belongs to the caller. It has to hold record_length bytes and outlive the File, since
// reads copy into it and writes take from it.
File::File(FileDecl decl, void* record_buffer)
    : state_(std::make_unique<FileState>(std::move(decl),
                                         static_cast<unsigned char*>(record_buffer))) {}
// Defined here because destroying the unique_ptr needs the complete FileState, which the header
// only declares.
File::~File() = default;
const FileDecl& File::decl() const {
    return state_->decl;
}
unsigned char* File::buffer() const {
    return state_->buffer;
}
FileState& File::state() const {
    return *state_;
}

void SHARE(File& file) {
    FileState& s = file.state();
    service(s, "ERROR IN SHARE", [&] { return s.open(OpenKind::Shared); });
}

void CREATE(File& file) {
    FileState& s = file.state();
    service(s, "ERROR IN CREATE", [&] { return s.create(); });
}

void CLOSE(File& file) {
    FileState& s = file.state();
    service(s, "ERROR IN CLOSE", [&] {
        if (!s.is_open()) return Outcome(kFileNotOpen);
        s.close();
        return Outcome();
    });
}

void BUILD(File& file) {
    FileState& s = file.state();
    service(s, "ERROR IN BUILD", [&] { return s.build(); });
}

namespace {
void set_at(const Key& key, Place place, bool with_number, std::int32_t number,
            const Range& range) {
    FileState& s = key.file().state();
    service(s, "ERROR IN SET", [&] {
        if (Outcome o = open_if_closed(s); !o.done()) return o;
        const KeyDecl& decl = s.decl.keys[key_index(key)];
        s.seq_key = static_cast<int>(key_index(key));
        s.pos = Position::at(place);
        if (place == Place::Seek) {
            s.pos.entry =
                make_entry(decl, s.buffer, with_number ? static_cast<std::uint32_t>(number) : 0);
            s.pos.with_record_number = with_number;
        }
        s.pos.range = range_prefix(decl, range, s.buffer);
        return Outcome();
    });
}
}  // namespace

void SET(const Key& key, const Range& range) {
    set_at(key, Place::Ends, false, 0, range);
}
void SET(const Key& key, const Key&, const Range& range) {
    set_at(key, Place::Seek, false, 0, range);
}
void SET(const Key& key, const Key&, std::int32_t record_number, const Range& range) {
    set_at(key, Place::Seek, true, record_number, range);
}

namespace {
void step_read(File& file, bool forward, const char* operation) {
    FileState& s = file.state();
    service(s, operation, [&] {
        if (!s.is_open() || s.seq_key < 0) return Outcome(kRecordNotAvailable);
        const auto k = static_cast<std::size_t>(s.seq_key);
        // the position moves only once the record is read (a held read may
        // wait and look again)
        std::optional<KeyTree> tree;
        KeyTree::Cursor found;
        std::uint32_t n = read_record(
            s,
            [&](RecordFile& records) -> std::uint32_t {
                const KeyTree& t = tree.emplace(tree_of(s, k));
                if (!find_step(s, s.pos, t, forward, found)) return 0;
                std::uint32_t r = get_record_number(t.entry(found) + t.entry_size() - 4);
                if (r == 0 || r > records.slot_count()) return fault(s, names_record(s, k, r, ""));
                if (!records.slot(r).live)
                    return fault(s, names_record(s, k, r, ", which is free"));
                return r;
            },
            [&] { move_to(s, s.pos, *tree, found); });
        if (n == 0) {
            s.pos = past_end(s.pos, forward);
            return Outcome(kRecordNotAvailable);
        }
        return Outcome();
    });
}

bool at_end(File& file, bool forward, const char* operation) {
    FileState& s = file.state();
    bool end = true;
    service(
        s, operation,
        [&] {
            if (!s.is_open() || s.seq_key < 0) return Outcome();
            end = reading(s, [&] {
                KeyTree t = tree_of(s, static_cast<std::size_t>(s.seq_key));
                KeyTree::Cursor c;
                return !find_step(s, s.pos, t, forward, c);
            });
            return Outcome();
        },
        Sets::Nothing);
    return end;
}
}  // namespace

void NEXT(File& file) {
    step_read(file, true, "ERROR FROM NEXT");
}
void PREVIOUS(File& file) {
    step_read(file, false, "ERROR FROM PREVIOUS");
}

void SKIP(File& file, int entries) {
    FileState& s = file.state();
    service(s, "ERROR IN SKIP", [&] {
        if (!s.is_open() || s.seq_key < 0) return Outcome(kRecordNotAvailable);
        s.pos = reading(s, [&] {
            KeyTree t = tree_of(s, static_cast<std::size_t>(s.seq_key));
            const bool forward = entries > 0;
            Position pos = s.pos;
            for (int i = 0; i < std::abs(entries); ++i) {
                KeyTree::Cursor c;
                if (!find_step(s, pos, t, forward, c)) return past_end(pos, forward);
                move_to(s, pos, t, c);
            }
            return pos;
        });
        return Outcome();
    });
}

bool EOF_(File& file) {
    return at_end(file, true, "ERROR FROM EOF");
}
bool BOF(File& file) {
    return at_end(file, false, "ERROR FROM BOF");
}

void GET(File& file, const Key& key) {
    FileState& s = file.state();
    service(s, "ERROR FROM GET", [&] {
        if (Outcome o = open_if_closed(s); !o.done()) return o;
        const std::size_t k = key_index(key);
        const KeyDecl& decl = s.decl.keys[k];
        auto probe = make_entry(decl, s.buffer, 0);
        std::size_t len = key_length(decl);
        std::uint32_t n = read_record(
            s,
            [&](RecordFile& records) -> std::uint32_t {
                KeyTree t = tree_of(s, k);
                KeyTree::Cursor c;
                if (!t.seek(probe.data(), c) || std::memcmp(t.entry(c), probe.data(), len) != 0)
                    return 0;
                std::uint32_t r = get_record_number(t.entry(c) + len);
                if (r == 0 || r > records.slot_count() || !records.slot(r).live)
                    return fault(s, names_record(s, k, r, ", which is not there"));
                return r;
            },
            [] {});
        if (n == 0) {
            s.current = 0;
            return Outcome(kRecordNotFound);
        }
        return Outcome();
    });
}

void GET(File& file, std::int32_t record_number) {
    FileState& s = file.state();
    service(s, "ERROR FROM GET", [&] {
        if (Outcome o = open_if_closed(s); !o.done()) return o;
        std::uint32_t n = read_record(
            s,
            [&](RecordFile& records) -> std::uint32_t {
                if (record_number <= 0 ||
                    static_cast<std::uint32_t>(record_number) > records.slot_count())
                    return 0;
                auto r = static_cast<std::uint32_t>(record_number);
                return records.slot(r).live ? r : 0;
            },
            [] {});
        if (n == 0) {
            s.current = 0;
            return Outcome(kRecordNotFound);
        }
        return Outcome();
    });
}

// Runs outside service(), so it leaves ERROR_CODE() alone.
std::int32_t POINTER(File& file) {
    FileState& s = file.state();
    return s.is_open() ? static_cast<std::int32_t>(s.current) : 0;
}

void ADD(File& file) {
    FileState& s = file.state();
    write_service(s, "ERROR IN ADD", [&] {
        if (Outcome o = open_if_closed(s); !o.done()) return o;
        if (Outcome o = read_only_refusal(s); !o.done()) return o;
        Transaction t(s, Transaction::Mode::Write);
        if (Outcome o = unique_clash(s, 0); !o.done()) return o;
        RecordFile records(*s.pager, s.decl.record_length);
        std::uint32_t n = records.allocate(s.decl.reuse_deleted, s.buffer);
        for (std::size_t k = 0; k < s.decl.keys.size(); ++k)
            tree_of(s, k).insert(make_entry(s.decl.keys[k], s.buffer, n).data());
        t.commit();
        s.current = n;
        s.current_generation = records.slot(n).generation;
        return Outcome();
    });
}

namespace {
// The current record, when this station may change it (else code 33).
bool writable_current(FileState& s, RecordFile& records, Slot* slot) {
    if (s.current == 0 || s.current > records.slot_count()) return false;
    *slot = records.slot(s.current);
    if (!slot->live || slot->generation != s.current_generation) return false;
    if (s.holds(*slot)) return true;
    // Read under a hold that is no longer this station's: another station
    // waited it out and cleared it, and may have written the record since.
    if (s.held() == s.current) return false;
    return !s.held_by_other(*slot);
}

// Takes the current record's entry out of key k.
void remove_entry(FileState& s, KeyTree& tree, std::size_t k,
                  const std::vector<unsigned char>& entry) {
    // The entry made from the stored record must be in the tree; its absence means key file and
    // record disagree, and the operation stops with a fatal error.
    if (!tree.remove(entry.data()))
        throw Error::fatal(kDamaged,
                           s.key_paths[k] + ": lacks record " + std::to_string(s.current));
}

// PUT and DELETE: under the write lock, with the current record one this
// station may change, `change(t, records, slot, before)` does the rest and
// gives the outcome; `before` is the record as stored. Otherwise 33.
template <class Change>
void change_current(FileState& s, const char* operation, Change change) {
    write_service(s, operation, [&] {
        if (!s.is_open() || s.current == 0) return Outcome(kRecordNotAvailable);
        if (Outcome o = read_only_refusal(s); !o.done()) return o;
        Transaction t(s, Transaction::Mode::Write);
        RecordFile records(*s.pager, s.decl.record_length);
        Slot slot;
        if (!writable_current(s, records, &slot)) return Outcome(kRecordNotAvailable);
        const std::vector<unsigned char> before(slot.record, slot.record + s.decl.record_length);
        return change(t, records, slot, before);
    });
}
}  // namespace

void PUT(File& file) {
    FileState& s = file.state();
    change_current(s, "ERROR IN PUT",
                   [&](Transaction& t, RecordFile& records, const Slot& slot,
                       const std::vector<unsigned char>& before) {
                       if (Outcome o = unique_clash(s, s.current); !o.done()) return o;
                       for (std::size_t k = 0; k < s.decl.keys.size(); ++k) {
                           auto old_entry = make_entry(s.decl.keys[k], before.data(), s.current);
                           auto new_entry = make_entry(s.decl.keys[k], s.buffer, s.current);
                           if (old_entry == new_entry) continue;
                           KeyTree tree = tree_of(s, k);
                           remove_entry(s, tree, k, old_entry);
                           tree.insert(new_entry.data());
                       }
                       records.store(s.current, s.buffer);
                       // this station's hold, or a gone station's
                       if (slot.holder != 0) records.set_hold(s.current, 0, 0);
                       t.commit();
                       s.hold_ended(s.current);
                       return Outcome();
                   });
}

void DELETE(File& file) {
    FileState& s = file.state();
    change_current(s, "ERROR IN DELETE",
                   [&](Transaction& t, RecordFile& records, const Slot&,
                       const std::vector<unsigned char>& before) {
                       for (std::size_t k = 0; k < s.decl.keys.size(); ++k) {
                           KeyTree tree = tree_of(s, k);
                           remove_entry(s, tree, k,
                                        make_entry(s.decl.keys[k], before.data(), s.current));
                       }
                       records.free(s.current, s.decl.reuse_deleted);
                       t.commit();
                       s.hold_ended(s.current);
                       s.current = 0;
                       return Outcome();
                   });
}

void HOLD(File& file, int) {
    FileState& s = file.state();
    service(s, "ERROR IN HOLD", [&] {
        if (Outcome o = open_if_closed(s); !o.done()) return o;
        // a hold is a mark in the file, which this station may not write
        if (Outcome o = read_only_refusal(s); !o.done()) return o;
        // a batch's lock keeps every other station out until it ends
        if (!s.joined) s.arm_hold();
        return Outcome();
    });
}

void RELEASE(File& file) {
    FileState& s = file.state();
    service(s, "ERROR IN RELEASE", [&] {
        if (!s.is_open()) return Outcome(kRecordNotAvailable);
        s.disarm_hold();
        s.release_hold();
        return Outcome();
    });
}

void SET_HOLD_EXPIRY(int seconds) {
    // Widened to 64 bits before multiplying: 3000000 seconds make 3000000000 ms, more than a
    // 32-bit int can hold. The setting covers all files.
    settings().hold_expiry_ms = std::int64_t{seconds} * 1000;
}
void set_hold_expiry_ms(int milliseconds) {
    settings().hold_expiry_ms = milliseconds;
}

bool DUPLICATE(const Key& key) {
    FileState& s = key.file().state();
    bool taken = false;
    service(s, "ERROR FROM DUPLICATE", [&] {
        if (Outcome o = open_if_closed(s); !o.done()) return o;
        taken = reading(s, [&] { return value_taken(s, key_index(key), s.buffer, s.current); });
        return Outcome();
    });
    return taken;
}

// Sets a flag and takes no lock. An inner scope gives up its pointer, so its destructor cannot end
// the outer scope.
ReadScope::ReadScope(File& file) : state_(&file.state()) {
    if (state_->in_scope)
        state_ = nullptr;  // inner scopes do nothing
    else
        state_->in_scope = true;
}

ReadScope::~ReadScope() {
    if (!state_) return;
    state_->in_scope = false;
    // a batch keeps its lock to its end
    if (state_->txn.level() != LockLevel::None && !state_->joined) {
        state_->txn.drop();
        if (state_->pager) state_->pager->trim();
    }
}

Batch::Batch(File& file) : state_(&file.state()), batch_(std::make_unique<BatchState>()) {
    FileState& s = *state_;
    assert(!s.batch && "one batch per file at a time");
    s.batch = batch_.get();
    service(s, "ERROR IN BATCH", [&] {
        Outcome o = open_if_closed(s);
        if (o.done()) o = read_only_refusal(s);
        if (!o.done()) {
            fail_batch(s, o.code(), 1);
            return o;
        }
        s.disarm_hold();
        batch_->held_before = s.held();
        batch_->begin(s);
        return Outcome();
    });
}

Batch::~Batch() {
    FileState& s = *state_;
    if (batch_->running()) fail_batch(s, kBatchFailed, batch_->writes + 1);
    if (s.batch == batch_.get()) s.batch = nullptr;
}

void Batch::commit() {
    FileState& s = *state_;
    service(s, "ERROR IN BATCH", [&] {
        if (!batch_->running()) return Outcome(batch_->failed_code);
        batch_->txn->commit();
        batch_->end(s);
        s.batch = nullptr;
        return Outcome();
    });
}

std::size_t Batch::writes() const {
    return batch_->writes;
}
std::size_t Batch::failed_write() const {
    return batch_->failed_at;
}
int Batch::failed_code() const {
    return batch_->failed_code;
}

void set_before_wait(void (*hook)()) {
    set_wait_hook(hook);
}

void set_wait_notice(void (*shown)(), void (*ended)()) {
    set_wait_notice_hooks(shown, ended);
}

void set_wait_limit_ms(int milliseconds) {
    set_wait_limit(milliseconds);
}

int ERROR_CODE() {
    return last_code;
}
std::string_view ERROR_TEXT() {
    return error_text(last_code);
}

void set_sync_commits(bool on) {
    settings().sync = on;
}
void set_cache_pages(std::size_t pages) {
    settings().cache_pages = pages;
}
void set_share_wait_ms(int milliseconds) {
    settings().share_wait_ms = milliseconds;
}
void set_scrambling_for_benchmarks(bool on) {
    settings().scramble = on;
    // Lets this process work with plain sets as well. Turning scrambling on again does not take
    // this back.
    if (!on) settings().plain_allowed = true;
}
void set_key_cost_for_tests(std::uint32_t passes, std::uint64_t memory) {
    settings().key_cost = {passes, memory};
    assert(settings().key_cost.acceptable());
}

}  // namespace files
