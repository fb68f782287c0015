#include "runtime/files/files.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "runtime/files/bytes.hpp"
#include "runtime/files/codes.hpp"
#include "runtime/files/file_state.hpp"
#include "runtime/files/key_codec.hpp"
#include "runtime/files/key_tree.hpp"
#include "runtime/files/record_file.hpp"

namespace files {
namespace {

int last_code = 0;

void set_code(int code) { last_code = code; }

std::string report_of(const char* operation, const FileState& s, const Failure& f) {
    std::string r = std::string(operation) + " " + s.decl.file_name + ": " +
                    std::to_string(f.code) + " " + std::string(error_text(f.code));
    if (!f.detail.empty()) r += " (" + f.detail + ")";
    return r;
}

// Runs one service; what cannot be reported back becomes the fatal report.
template <class Fn>
auto guarded(FileState& s, const char* operation, Fn&& fn) -> decltype(fn()) {
    try {
        return fn();
    } catch (const Failure& f) {
        set_code(f.code);
        throw FatalError(report_of(operation, s, f), f.code);
    }
}

// Closed-file rule for GET, SET, ADD, HOLD and DUPLICATE: open it first, the
// others only reading. False (code set) when it cannot be opened.
bool open_if_closed(FileState& s) {
    if (s.is_open()) return true;
    int code = s.open(OpenKind::DenyWrite);
    if (code != 0) {
        set_code(code);
        return false;
    }
    return true;
}

bool same_key_value(const FileState& s, const unsigned char* a, const unsigned char* b) {
    return std::memcmp(a, b, key_length(s.decl.keys[static_cast<std::size_t>(s.seq_key)])) == 0;
}

KeyTree tree_of(FileState& s, std::size_t key) {
    return KeyTree(*s.pager, static_cast<std::uint32_t>(key + 1));
}

// Runs a reading operation: from the cache without the lock when the cache
// is known to be the committed state, else (or when it lacks a page) under
// the shared lock. REQUIRES: body changes nothing before its last page read.
template <class Body>
auto reading(FileState& s, Body&& body) -> decltype(body()) {
    if (s.pager->begin_unlocked()) {
        struct Done {
            Pager& p;
            ~Done() {
                p.end_unlocked();
                p.trim();
            }
        } done{*s.pager};
        try {
            return body();
        } catch (const Pager::NeedLock&) {
        }
    }
    Operation op(s, false);
    return body();
}

// The entry NEXT (forward) or PREVIOUS would read from the position.
bool find_step(FileState& s, const KeyTree& t, bool forward, KeyTree::Cursor& c) {
    const Position& p = s.pos;
    const std::size_t e = t.entry_size();
    switch (p.place) {
        case Place::None: return false;
        case Place::Ends: return forward ? t.first(c) : t.last(c);
        case Place::BeforeFirst: return forward && t.first(c);
        case Place::AfterLast: return !forward && t.last(c);
        case Place::Seek:
            if (forward) return t.seek(p.entry.data(), c);
            if (!t.seek(p.entry.data(), c)) return t.last(c);
            if (p.with_record_number ? std::memcmp(t.entry(c), p.entry.data(), e) == 0
                                     : same_key_value(s, t.entry(c), p.entry.data()))
                return true;
            return t.prev(c);
        case Place::At:
            if (p.epoch == s.pager->epoch() && p.epoch != kNoEpoch) {
                c = p.cursor;
                return forward ? t.next(c) : t.prev(c);
            }
            if (!t.seek(p.entry.data(), c)) return !forward && t.last(c);
            if (forward)
                return std::memcmp(t.entry(c), p.entry.data(), e) == 0 ? t.next(c) : true;
            return t.prev(c);
    }
    return false;
}

void move_to(FileState& s, const KeyTree& t, const KeyTree::Cursor& c) {
    const unsigned char* e = t.entry(c);
    s.pos.place = Place::At;
    s.pos.entry.assign(e, e + t.entry_size());
    s.pos.with_record_number = true;
    s.pos.cursor = c;
    s.pos.epoch = s.pager->epoch();
}

void check_live(FileState& s, const Slot& slot, std::uint32_t n) {
    if (!slot.live)
        throw Failure{kDamaged, s.key_paths[static_cast<std::size_t>(s.seq_key)] +
                                    ": names record " + std::to_string(n) + ", which is free"};
}

bool held_by_other(const FileState& s, const Slot& slot) {
    return slot.holder != 0 && slot.holder != s.station;
}

// Takes the hold of record n for this station, giving up an earlier one.
void take_hold(FileState& s, RecordFile& records, std::uint32_t n) {
    if (s.held != 0 && s.held != n && s.held <= records.slot_count()) {
        Slot old = records.slot(s.held);
        if (old.live && old.holder == s.station) records.set_hold(s.held, 0, 0);
    }
    records.set_hold(n, s.station, s.env->wall_ms());
    s.held = n;
}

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
    bool hold = s.hold_armed;
    s.hold_armed = false;
    std::int64_t waited_since = -1;
    if (!hold) {
        return reading(s, [&]() -> std::uint32_t {
            RecordFile records(*s.pager, s.decl.record_length);
            std::uint32_t n = locate(records);
            if (n == 0) return 0;
            Slot slot = records.slot(n);
            load_current(s, slot, n);
            on_found();
            return n;
        });
    }
    for (;;) {
        Operation op(s, true);
        RecordFile records(*s.pager, s.decl.record_length);
        std::uint32_t n = locate(records);
        if (n == 0) return 0;
        Slot slot = records.slot(n);
        if (hold && held_by_other(s, slot)) {
            std::int64_t now = s.env->monotonic_ms();
            if (waited_since < 0) waited_since = now;
            std::int64_t left = settings().hold_expiry_ms - (now - waited_since);
            if (left > 0) {
                op.end();
                s.env->sleep_ms(static_cast<int>(std::min<std::int64_t>(left, settings().hold_poll_ms)));
                continue;
            }
        }
        load_current(s, slot, n);
        on_found();
        if (hold) {
            take_hold(s, records, n);
            op.commit();
        }
        return n;
    }
}

std::size_t key_index(const Key& key) { return key.index(); }

bool unique_clash(FileState& s, const unsigned char* record, std::uint32_t except) {
    for (std::size_t k = 0; k < s.decl.keys.size(); ++k) {
        const KeyDecl& key = s.decl.keys[k];
        if (!key.unique) continue;
        KeyTree t = tree_of(s, k);
        auto probe = make_entry(key, record, 0);
        KeyTree::Cursor c;
        std::size_t len = key_length(key);
        for (bool ok = t.seek(probe.data(), c); ok; ok = t.next(c)) {
            const unsigned char* e = t.entry(c);
            if (std::memcmp(e, probe.data(), len) != 0) break;
            if (get_record_number(e + len) != except) return true;
        }
    }
    return false;
}

bool usable_for_writing(FileState& s) {
    if (s.kind == OpenKind::ReadOnly) {
        set_code(kAccessDenied);
        return false;
    }
    return true;
}

}  // namespace

File::File(FileDecl decl, void* record_buffer)
    : state_(std::make_unique<FileState>(std::move(decl), static_cast<unsigned char*>(record_buffer))) {}
File::~File() = default;
const FileDecl& File::decl() const { return state_->decl; }
unsigned char* File::buffer() const { return state_->buffer; }
FileState& File::state() const { return *state_; }

void SHARE(File& file) {
    FileState& s = file.state();
    guarded(s, "ERROR IN SHARE", [&] { set_code(s.open(OpenKind::Shared)); });
}

void CREATE(File& file) {
    FileState& s = file.state();
    guarded(s, "ERROR IN CREATE", [&] { set_code(s.create()); });
}

void CLOSE(File& file) {
    FileState& s = file.state();
    guarded(s, "ERROR IN CLOSE", [&] {
        if (!s.is_open()) return set_code(kFileNotOpen);
        s.close();
        set_code(0);
    });
}

void BUILD(File& file) {
    FileState& s = file.state();
    guarded(s, "ERROR IN BUILD", [&] {
        s.build();
        set_code(0);
    });
}

void SET(const Key& key) {
    FileState& s = key.file().state();
    guarded(s, "ERROR IN SET", [&] {
        if (!open_if_closed(s)) return;
        s.seq_key = static_cast<int>(key_index(key));
        s.pos = Position::at(Place::Ends);
        set_code(0);
    });
}

namespace {
void set_at_value(const Key& key, bool with_number, std::int32_t number) {
    FileState& s = key.file().state();
    guarded(s, "ERROR IN SET", [&] {
        if (!open_if_closed(s)) return;
        s.seq_key = static_cast<int>(key_index(key));
        s.pos.place = Place::Seek;
        s.pos.epoch = kNoEpoch;
        s.pos.entry = make_entry(s.decl.keys[key_index(key)], s.buffer,
                                 with_number ? static_cast<std::uint32_t>(number) : 0);
        s.pos.with_record_number = with_number;
        set_code(0);
    });
}
}  // namespace

void SET(const Key& key, const Key&) { set_at_value(key, false, 0); }
void SET(const Key& key, const Key&, std::int32_t record_number) {
    set_at_value(key, true, record_number);
}

namespace {
void step_read(File& file, bool forward, const char* operation) {
    FileState& s = file.state();
    guarded(s, operation, [&] {
        if (!s.is_open() || s.seq_key < 0) return set_code(kRecordNotAvailable);
        // the position moves only once the record is read (a held read may
        // wait and look again)
        std::optional<KeyTree> tree;
        KeyTree::Cursor found;
        std::uint32_t n = read_record(
            s,
            [&](RecordFile& records) -> std::uint32_t {
                const KeyTree& t = tree.emplace(tree_of(s, static_cast<std::size_t>(s.seq_key)));
                KeyTree::Cursor& c = found;
                if (!find_step(s, t, forward, c)) return 0;
                std::uint32_t r = get_record_number(t.entry(c) + t.entry_size() - 4);
                if (r == 0 || r > records.slot_count())
                    throw Failure{kDamaged, s.key_paths[static_cast<std::size_t>(s.seq_key)] +
                                                ": names record " + std::to_string(r)};
                check_live(s, records.slot(r), r);
                return r;
            },
            [&] { move_to(s, *tree, found); });
        if (n == 0) {
            s.pos = Position::at(forward ? Place::AfterLast : Place::BeforeFirst);
            return set_code(kRecordNotAvailable);
        }
        set_code(0);
    });
}

bool at_end(File& file, bool forward, const char* operation) {
    FileState& s = file.state();
    return guarded(s, operation, [&] {
        if (!s.is_open() || s.seq_key < 0) return true;
        return reading(s, [&] {
            KeyTree t = tree_of(s, static_cast<std::size_t>(s.seq_key));
            KeyTree::Cursor c;
            return !find_step(s, t, forward, c);
        });
    });
}
}  // namespace

void NEXT(File& file) { step_read(file, true, "ERROR FROM NEXT"); }
void PREVIOUS(File& file) { step_read(file, false, "ERROR FROM PREVIOUS"); }

void SKIP(File& file, int entries) {
    FileState& s = file.state();
    guarded(s, "ERROR IN SKIP", [&] {
        if (!s.is_open() || s.seq_key < 0) return set_code(kRecordNotAvailable);
        const Position start = s.pos;
        s.pos = reading(s, [&] {
            s.pos = start;  // a run started again under the lock starts afresh
            KeyTree t = tree_of(s, static_cast<std::size_t>(s.seq_key));
            bool forward = entries > 0;
            for (int i = 0; i < std::abs(entries); ++i) {
                KeyTree::Cursor c;
                if (!find_step(s, t, forward, c)) {
                    s.pos = Position::at(forward ? Place::AfterLast : Place::BeforeFirst);
                    break;
                }
                move_to(s, t, c);
            }
            Position end = s.pos;
            s.pos = start;  // restartable: the move is made once the body is done
            return end;
        });
        set_code(0);
    });
}

bool EOF_(File& file) { return at_end(file, true, "ERROR FROM EOF"); }
bool BOF(File& file) { return at_end(file, false, "ERROR FROM BOF"); }

void GET(File& file, const Key& key) {
    FileState& s = file.state();
    guarded(s, "ERROR FROM GET", [&] {
        if (!open_if_closed(s)) return;
        const KeyDecl& decl = s.decl.keys[key_index(key)];
        auto probe = make_entry(decl, s.buffer, 0);
        std::size_t len = key_length(decl);
        std::uint32_t n = read_record(
            s,
            [&](RecordFile& records) -> std::uint32_t {
                KeyTree t = tree_of(s, key_index(key));
                KeyTree::Cursor c;
                if (!t.seek(probe.data(), c) || std::memcmp(t.entry(c), probe.data(), len) != 0)
                    return 0;
                std::uint32_t r = get_record_number(t.entry(c) + len);
                if (r == 0 || r > records.slot_count() || !records.slot(r).live)
                    throw Failure{kDamaged, s.key_paths[key_index(key)] + ": names record " +
                                                std::to_string(r) + ", which is not there"};
                return r;
            },
            [] {});
        if (n == 0) {
            s.current = 0;
            return set_code(kRecordNotFound);
        }
        set_code(0);
    });
}

void GET(File& file, std::int32_t record_number) {
    FileState& s = file.state();
    guarded(s, "ERROR FROM GET", [&] {
        if (!open_if_closed(s)) return;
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
            return set_code(kRecordNotFound);
        }
        set_code(0);
    });
}

std::int32_t POINTER(File& file) {
    FileState& s = file.state();
    return s.is_open() ? static_cast<std::int32_t>(s.current) : 0;
}

void ADD(File& file) {
    FileState& s = file.state();
    guarded(s, "ERROR IN ADD", [&] {
        if (!open_if_closed(s) || !usable_for_writing(s)) return;
        Operation op(s, true);
        if (unique_clash(s, s.buffer, 0)) return set_code(kDuplicateKey);
        RecordFile records(*s.pager, s.decl.record_length);
        std::uint32_t n = records.allocate(s.decl.reuse_deleted, s.buffer);
        for (std::size_t k = 0; k < s.decl.keys.size(); ++k)
            tree_of(s, k).insert(make_entry(s.decl.keys[k], s.buffer, n).data());
        op.commit();
        s.current = n;
        s.current_generation = records.slot(n).generation;
        set_code(0);
    });
}

namespace {
// The current record, when this station may change it (else code 33).
bool writable_current(FileState& s, RecordFile& records, Slot* slot) {
    if (s.current == 0 || s.current > records.slot_count()) return false;
    *slot = records.slot(s.current);
    return slot->live && slot->generation == s.current_generation && !held_by_other(s, *slot);
}

// Takes the current record's entry out of key k.
void remove_entry(FileState& s, KeyTree& tree, std::size_t k,
                  const std::vector<unsigned char>& entry) {
    if (!tree.remove(entry.data()))
        throw Failure{kDamaged, s.key_paths[k] + ": lacks record " + std::to_string(s.current)};
}

// PUT and DELETE: under the write lock, with the current record one this
// station may change, `change(op, records, slot, before)` does the rest;
// `before` is the record as stored. Otherwise 33.
template <class Change>
void change_current(FileState& s, const char* operation, Change change) {
    guarded(s, operation, [&] {
        if (!s.is_open() || s.current == 0) return set_code(kRecordNotAvailable);
        if (!usable_for_writing(s)) return;
        Operation op(s, true);
        RecordFile records(*s.pager, s.decl.record_length);
        Slot slot;
        if (!writable_current(s, records, &slot)) return set_code(kRecordNotAvailable);
        const std::vector<unsigned char> before(slot.record, slot.record + s.decl.record_length);
        change(op, records, slot, before);
    });
}
}  // namespace

void PUT(File& file) {
    FileState& s = file.state();
    change_current(s, "ERROR IN PUT",
                   [&](Operation& op, RecordFile& records, const Slot& slot,
                       const std::vector<unsigned char>& before) {
        if (unique_clash(s, s.buffer, s.current)) return set_code(kDuplicateKey);
        for (std::size_t k = 0; k < s.decl.keys.size(); ++k) {
            auto old_entry = make_entry(s.decl.keys[k], before.data(), s.current);
            auto new_entry = make_entry(s.decl.keys[k], s.buffer, s.current);
            if (old_entry == new_entry) continue;
            KeyTree t = tree_of(s, k);
            remove_entry(s, t, k, old_entry);
            t.insert(new_entry.data());
        }
        records.store(s.current, s.buffer);
        if (slot.holder == s.station) records.set_hold(s.current, 0, 0);
        op.commit();
        if (s.held == s.current) s.held = 0;
        set_code(0);
    });
}

void DELETE(File& file) {
    FileState& s = file.state();
    change_current(s, "ERROR IN DELETE",
                   [&](Operation& op, RecordFile& records, const Slot&,
                       const std::vector<unsigned char>& before) {
        for (std::size_t k = 0; k < s.decl.keys.size(); ++k) {
            KeyTree t = tree_of(s, k);
            remove_entry(s, t, k, make_entry(s.decl.keys[k], before.data(), s.current));
        }
        records.free(s.current, s.decl.reuse_deleted);
        op.commit();
        if (s.held == s.current) s.held = 0;
        s.current = 0;
        set_code(0);
    });
}

void HOLD(File& file, int) {
    FileState& s = file.state();
    guarded(s, "ERROR IN HOLD", [&] {
        if (!open_if_closed(s)) return;
        // a hold is a mark in the file, which this station may not write
        if (s.kind == OpenKind::ReadOnly) return set_code(kAccessDenied);
        s.hold_armed = true;
        set_code(0);
    });
}

void RELEASE(File& file) {
    FileState& s = file.state();
    guarded(s, "ERROR IN RELEASE", [&] {
        if (!s.is_open()) return set_code(kRecordNotAvailable);
        s.hold_armed = false;
        if (s.held != 0 && s.kind != OpenKind::ReadOnly) {
            Operation op(s, true);
            RecordFile records(*s.pager, s.decl.record_length);
            if (s.held <= records.slot_count()) {
                Slot slot = records.slot(s.held);
                if (slot.live && slot.holder == s.station) records.set_hold(s.held, 0, 0);
            }
            op.commit();
        }
        s.held = 0;
        set_code(0);
    });
}

void SET_HOLD_EXPIRY(int seconds) { settings().hold_expiry_ms = std::int64_t{seconds} * 1000; }
void set_hold_expiry_ms(int milliseconds) { settings().hold_expiry_ms = milliseconds; }

bool DUPLICATE(const Key& key) {
    FileState& s = key.file().state();
    return guarded(s, "ERROR FROM DUPLICATE", [&] {
        if (!open_if_closed(s)) return false;
        const KeyDecl& decl = s.decl.keys[key_index(key)];
        auto probe = make_entry(decl, s.buffer, 0);
        std::size_t len = key_length(decl);
        set_code(0);
        return reading(s, [&] {
            KeyTree t = tree_of(s, key_index(key));
            KeyTree::Cursor c;
            for (bool ok = t.seek(probe.data(), c); ok; ok = t.next(c)) {
                const unsigned char* e = t.entry(c);
                if (std::memcmp(e, probe.data(), len) != 0) break;
                if (get_record_number(e + len) != s.current) return true;
            }
            return false;
        });
    });
}

int ERROR_CODE() { return last_code; }
std::string_view ERROR_TEXT() { return error_text(last_code); }

std::string_view error_text(int code) {
    switch (code) {
        case 0: return "";
        case kFileNotFound: return "FILE NOT FOUND";
        case kTooManyOpenFiles: return "TOO MANY OPEN FILES";
        case kAccessDenied: return "ACCESS DENIED";
        case kRecordNotAvailable: return "RECORD NOT AVAILABLE";
        case kRecordNotFound: return "RECORD NOT FOUND";
        case kFileNotOpen: return "FILE NOT OPEN";
        case kInvalidKeyFile: return "INVALID KEY FILE";
        case kDuplicateKey: return "CREATES DUPLICATE KEY";
        case kKeyFileMustBeRebuilt: return "KEY FILE MUST BE REBUILT";
        case kOpenedReadOnly: return "FILE OPENED READ-ONLY";
        case kNotDeclared: return "FILE DOES NOT MATCH ITS DECLARATION";
        case kWrongOwner: return "WRONG OWNER IDENTIFIER";
        case kDamaged: return "FILE DAMAGED";
        case kFileInUse: return "FILE IN USE BY ANOTHER STATION";
        case kDiskError: return "DISK ERROR";
        case kNotDataFile: return "NOT A DATA FILE";
        default: return "UNKNOWN ERROR";
    }
}

void set_sync_commits(bool on) { settings().sync = on; }
void set_cache_pages(std::size_t pages) { settings().cache_pages = pages; }
void set_share_wait_ms(int milliseconds) { settings().share_wait_ms = milliseconds; }
void set_scrambling_for_benchmarks(bool on) { settings().scramble = on; }

}  // namespace files
