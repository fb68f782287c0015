#include "runtime/files/file_state.hpp"

#include <pthread.h>

#include <atomic>
#include <functional>
#include <optional>

#include "runtime/files/batch.hpp"
#include "runtime/files/bytes.hpp"
#include "runtime/files/codes.hpp"
#include "runtime/files/journal.hpp"
#include "runtime/files/key_codec.hpp"
#include "runtime/files/owner_key.hpp"
#include "runtime/files/owner_opening.hpp"
#include "runtime/files/recovery.hpp"
#include "runtime/files/rekey.hpp"
#include "runtime/files/transaction.hpp"

namespace files {
namespace {

std::string describe_mismatch(const FileDecl& decl, const std::vector<unsigned char>& stored) {
    auto want = encode_file_decl(decl);
    if (stored.size() < 8) return "no declaration stored";
    std::uint32_t length = get32(stored.data());
    if (length != decl.record_length)
        return "record length " + std::to_string(decl.record_length) + ", on disk " +
               std::to_string(length);
    if (stored[6] != decl.keys.size())
        return std::to_string(decl.keys.size()) + " keys, on disk " + std::to_string(stored[6]);
    if (stored[4] != want[4] || stored[5] != want[5]) return "file attributes differ";
    return "keys differ (parts, uniqueness or folding)";
}

// The plain prefix of a file's page 0, of a file that has one whole.
std::optional<Prefix> page0_prefix(OsFile& file) {
    return read_prefix(file, kPageSize);
}

// The system's refusal `e` to open a file of the set, told as `refusals` says.
Outcome refused(const Error& e, FileState::Refusals refusals) {
    if (refusals == FileState::Refusals::Thrown) throw e.as_opening();
    return Outcome(e.as_opening().code());
}

// The refusal of a file that is no data file of this format.
Error not_a_data_file(OsFile& file, const std::string& path) {
    unsigned char raw[kPrefixSize];
    std::optional<std::uint32_t> version;
    if (file.read(0, raw, sizeof raw) == kPrefixSize) version = format_version(raw);
    if (version && (*version < kOldestFormat || *version > kFormatVersion)) {
        const char* age = *version < kOldestFormat ? "an older" : "a newer";
        return Error::fatal(kNotDataFile, path + ": made by " + age + " LOANDEX (format " +
                                              std::to_string(*version) +
                                              "), this one reads formats " +
                                              std::to_string(kOldestFormat) + " to " +
                                              std::to_string(kFormatVersion));
    }
    return Error::fatal(kNotDataFile, path + ": not a data file");
}

// Counts the forks this process came through (incremented in each child).
std::atomic<unsigned> fork_generation{0};
const bool fork_watch = [] {
    ::pthread_atfork(nullptr, nullptr, [] { fork_generation.fetch_add(1); });
    return true;
}();

}  // namespace

bool FileState::is_open() {
    if (kind != OpenKind::Closed && fork_generation_ != fork_generation.load()) {
        // the parent's: let go of our copies of its descriptors, touch nothing
        // (its locks, a batch's too, are its own)
        kind = OpenKind::Closed;
        txn.bind(nullptr, nullptr);
        reset();
    }
    return kind != OpenKind::Closed;
}

void FileState::mark_opened() {
    fork_generation_ = fork_generation.load();
}

FileState::FileState(FileDecl d, unsigned char* b) : decl(std::move(d)), buffer(b) {
    SetPaths paths = paths_of(decl);
    data_path = std::move(paths.data);
    journal_path = std::move(paths.journal);
    key_paths = std::move(paths.keys);
}

FileState::~FileState() {
    try {
        close();
    } catch (...) {
        // a run that ends cannot report a hold it failed to clear
    }
}

void FileState::reset() {
    // a batch running on the files ends with them, uncommitted
    if (batch && batch->running()) batch->fail(*this, kFileNotOpen, batch->writes + 1);
    pager.reset();
    keys.clear();
    journal.reset();
    txn.bind(nullptr, nullptr);
    data.reset();  // closing the descriptor drops its locks
    kind = OpenKind::Closed;
    seq_key = -1;
    pos = {};
    current = current_generation = 0;
    hold_armed_ = false;
    held_ = 0;
}

bool FileState::held_by_other(const Slot& slot) {
    return slot.holder != 0 && slot.holder != station_ && alive(slot.holder);
}

void FileState::take_hold(RecordFile& records, std::uint32_t n) {
    if (held_ != n) clear_hold_mark(records);
    records.set_hold(n, station_, env->wall_ms());
    held_ = n;
}

void FileState::clear_hold_mark(RecordFile& records) {
    if (held_ != 0 && held_ <= records.slot_count()) {
        Slot s = records.slot(held_);
        if (s.live && s.holder == station_) records.set_hold(held_, 0, 0);
    }
    held_ = 0;
}

void FileState::release_hold() {
    if (held_ != 0 && may_write()) {
        Transaction t(*this, Transaction::Mode::Write);
        RecordFile records(*pager, decl.record_length);
        clear_hold_mark(records);
        t.commit();
    }
    held_ = 0;
}

void FileState::close() {
    if (!is_open()) return;
    try {
        release_hold();
    } catch (const Error&) {
        reset();
        throw;
    }
    reset();
}

Outcome FileState::open_files(bool& read_only, Refusals refusals) {
    env = &current_env();
    for (;;) {
        kind_wanted_read_only_ = read_only;
        try {
            // before any file is read: a keeper's rekey stopped halfway is settled
            settle_stopped_rekey(*env, paths());
            open_parts(read_only);
            return {};
        } catch (const Error& e) {
            reset();
            // the system lets this station only read: it opens the set so
            if (!read_only && e.refuses_writing()) {
                read_only = true;
                continue;
            }
            // what the system refuses to open, the opening reports
            if (e.refused_open()) return refused(e, refusals);
            throw;
        }
    }
}

void FileState::open_parts(bool read_only) {
    OpenMode mode = read_only ? OpenMode::ReadOnly : OpenMode::ReadWrite;
    data = env->open(data_path, mode);
    if (!looks_like_data_file()) throw not_a_data_file(*data, data_path);
    keys_missing_ = false;
    try {
        open_keys(mode);
    } catch (const Error& e) {
        // told once the sharing lock is taken: a creation may be putting them in place
        if (!e.refused_open() || !e.is_missing()) throw;
        keys_missing_ = true;
    }
    journal = open_journal(read_only);
}

std::unique_ptr<OsFile> FileState::open_journal(bool read_only) {
    try {
        return env->open(journal_path, read_only ? OpenMode::ReadOnly : OpenMode::ReadWrite);
    } catch (const Error& e) {
        if (!e.refused_open() || !e.is_missing()) throw;
    }
    // None there: a station that only reads needs none, and while the data
    // file says a commit is under way only the journal that is gone could
    // undo it (recovery says so; nothing is made meanwhile).
    unsigned char mark = kMarkUnderWay;
    if (read_only || !page0_prefix(*data) || data->read(kCommitMark, &mark, 1) != 1 ||
        (mark != kMarkClear && mark != kMarkWritten))
        return nullptr;
    return env->open(journal_path, OpenMode::ReadWriteCreate);
}

void FileState::open_keys(OpenMode mode) {
    keys.clear();
    for (const auto& path : key_paths) keys.push_back(env->open(path, mode));
}

bool FileState::looks_like_data_file() {
    if (const std::optional<Prefix> prefix = page0_prefix(*data)) return prefix->file_index == 0;
    // a header torn by a stopped commit is still ours if the journal says so
    try {
        return journal_head_prefix(*env->open(journal_path, OpenMode::ReadOnly)).has_value();
    } catch (const Error&) {
        return false;
    }
}

Outcome FileState::open_rest(Refusals refusals) {
    if (keys_missing_) {
        try {
            open_keys(kind_wanted_read_only_ ? OpenMode::ReadOnly : OpenMode::ReadWrite);
        } catch (const Error& e) {
            if (!e.refused_open()) throw;
            return e.is_missing() ? Outcome(kKeyFileMustBeRebuilt) : refused(e, refusals);
        }
    }
    recover_at_open();
    return {};
}

void FileState::recover_at_open() {
    // Under the lock, so that no live writer is inside a commit.
    txn.bind(data.get(), env);
    txn.take(LockLevel::Shared);
    struct Unlock {
        TxnLock& lock;
        ~Unlock() { lock.drop(); }
    } unlock{txn};
    recover_files();
}

void FileState::recover_files() {
    // Before any header is trusted: a commit that stopped may have left even
    // a header page torn, and the journal holds its original. The key comes
    // from the data file's prefix, or from the journal's copy of it.
    std::optional<Prefix> prefix = page0_prefix(*data);
    if (prefix && prefix->file_index != 0) prefix.reset();
    if (!prefix && journal) prefix = journal_head_prefix(*journal);
    if (!prefix) throw Error::fatal(kNotDataFile, data_path + ": not a data file");
    open_cipher(*prefix);
    recover(txn, set_files(), prefix->set_id, !kind_wanted_read_only_);
}

Prefix FileState::data_prefix() {
    const std::optional<Prefix> prefix = page0_prefix(*data);
    if (!prefix || prefix->file_index != 0) throw not_a_data_file(*data, data_path);
    return *prefix;
}

void FileState::open_cipher(const Prefix& data_prefix) {
    const std::optional<OwnerKey> key = opening_owner_key(decl, data_prefix.salt, data_prefix.cost,
                                                          data_prefix.owner_check, data_path);
    if (!key)
        throw Error::fatal(kWrongOwner, data_path + ": the owner identifier does not open it");
    const bool plain = data_prefix.flags & kPlainPages;
    if (plain && !settings().plain_allowed)
        throw Error::fatal(kNotDataFile,
                           data_path + ": its pages are stored plain (a benchmark's set)");
    cipher = Cipher(key->page_key, plain);
    journal_format = JournalFormat::of_format(data_prefix.version, key->journal_key);
}

bool FileState::take_sharing(OpenKind k) {
    auto try_once = [&]() -> bool {
        if (!data->lock(kOpenByte, 1, LockKind::Shared, false)) return false;
        if (k == OpenKind::ReadOnly) return true;
        std::uint64_t mine = k == OpenKind::Shared ? kWriterByte : kDenyWriteByte;
        std::uint64_t theirs = k == OpenKind::Shared ? kDenyWriteByte : kWriterByte;
        if (data->lock(mine, 1, LockKind::Shared, false)) {
            if (data->lock(theirs, 1, LockKind::Exclusive, false)) {
                data->unlock(theirs, 1);
                return true;
            }
            data->unlock(mine, 1);
        }
        data->unlock(kOpenByte, 1);
        return false;
    };
    std::optional<Wait> wait;
    for (;;) {
        if (try_once()) return true;
        if (!wait) wait.emplace(*env);
        if (wait->elapsed_ms() >= settings().share_wait_ms) return false;
        wait->sleep_ms(10);
    }
}

namespace {

// Closes what an opening has opened unless it went through.
class UnlessOpened {
public:
    explicit UnlessOpened(std::function<void()> reset) : reset_(std::move(reset)) {}
    ~UnlessOpened() {
        if (reset_) reset_();
    }
    UnlessOpened(const UnlessOpened&) = delete;
    UnlessOpened& operator=(const UnlessOpened&) = delete;
    // The opening went through: what it opened stays.
    Outcome keep(Outcome o) {
        if (o.done()) reset_ = nullptr;
        return o;
    }

private:
    std::function<void()> reset_;
};

}  // namespace

Outcome FileState::open(OpenKind want) {
    if (is_open()) close();
    bool read_only = want == OpenKind::ReadOnly;
    if (Outcome o = open_files(read_only); !o.done()) return o;
    OpenKind got = read_only ? OpenKind::ReadOnly : want;
    {
        UnlessOpened undo([this] { reset(); });
        check_locks_keep_apart(*data, *env, data_path, got != OpenKind::ReadOnly);
        if (!take_sharing(got)) {
            // another station keeps the file to itself for longer than a
            // brief creation: reading may still be allowed
            if (got != OpenKind::Shared || !take_sharing(OpenKind::ReadOnly))
                return Outcome(kAccessDenied);
            got = OpenKind::ReadOnly;
        }
        if (Outcome o = undo.keep(open_rest()); !o.done()) return o;
    }
    if (Outcome o = settle(got, KeyFaults::Reported); !o.done()) return o;
    if (kind == OpenKind::ReadOnly && want != OpenKind::ReadOnly) return Outcome(kOpenedReadOnly);
    return {};
}

Outcome FileState::inspect(Refusals refusals) {
    if (is_open()) close();
    bool read_only = true;
    if (Outcome o = open_files(read_only, refusals); !o.done()) return o;
    {
        UnlessOpened undo([this] { reset(); });
        check_locks_keep_apart(*data, *env, data_path, !kind_wanted_read_only_);
        if (Outcome o = undo.keep(open_rest(refusals)); !o.done()) return o;
    }
    return settle(OpenKind::ReadOnly);
}

Outcome FileState::settle(OpenKind k, KeyFaults key_faults) {
    kind = k;
    mark_opened();
    UnlessOpened undo([this] { reset(); });
    return undo.keep(finish_open(key_faults));
}

namespace {

// When the key files do not belong with the data file, which is the odd one
// out: the data file, when no other file of the set names its set and at
// least two of them (key files, the journal) agree on another; else the key
// files that differ from it.
bool data_file_is_odd(const SetId& data_set, const std::vector<std::optional<SetId>>& others) {
    for (const auto& set : others)
        if (set == data_set) return false;
    for (std::size_t i = 0; i < others.size(); ++i)
        for (std::size_t j = i + 1; j < others.size(); ++j)
            if (others[i] && others[i] == others[j]) return true;
    return false;
}

}  // namespace

bool FileState::alone() {
    // every station holds the byte shared: only this one's converts
    if (!data->lock(kOpenByte, 1, LockKind::Exclusive, false)) return false;
    data->lock(kOpenByte, 1, LockKind::Shared, false);
    return true;
}

Outcome FileState::finish_open(KeyFaults key_faults) {
    const bool report_key_faults = key_faults == KeyFaults::Reported;
    // a key file of another set or declaration: the program reports it (38)
    auto key_fault = [&](const std::string& detail) {
        if (!report_key_faults) throw Error::fatal(kInvalidKeyFile, detail);
        return Outcome(kInvalidKeyFile);
    };
    Prefix prefix = data_prefix();
    open_cipher(prefix);
    std::vector<PagedFile> files{paged_data(prefix)};
    std::vector<std::optional<SetId>> named;  // the set each key file and the journal names
    int stranger = -1;                        // the first key file not of this data file
    for (std::size_t k = 0; k < keys.size(); ++k) {
        std::optional<Prefix> p = page0_prefix(*keys[k]);
        if (p && p->file_index != k + 1) p.reset();
        named.push_back(p ? std::optional(p->set_id) : std::nullopt);
        if (!p || p->set_id != prefix.set_id || p->salt != prefix.salt || p->cost != prefix.cost ||
            p->flags != prefix.flags) {
            if (stranger < 0) stranger = static_cast<int>(k);
            continue;
        }
        files.push_back({keys[k].get(), key_paths[k], *p});
    }
    if (stranger >= 0) {
        named.push_back(journal ? journal_set(*journal) : std::nullopt);
        if (data_file_is_odd(prefix.set_id, named))
            throw Error::fatal(kNotDataFile, data_path +
                                                 ": not the data file of this set (its key files " +
                                                 "and journal belong to another)");
        return key_fault(key_paths[static_cast<std::size_t>(stranger)] +
                         ": not a key file of this data file");
    }
    txn.bind(data.get(), env);
    pager = std::make_unique<Pager>(std::move(files), cipher, settings().cache_pages, txn);
    take_station_id();

    Transaction t(*this, Transaction::Mode::Read);
    DataHeader h = read_data_header(pager->read(0, 0));
    if (h.decl != encode_file_decl(decl))
        throw Error::fatal(kNotDeclared, data_path + ": " + describe_mismatch(decl, h.decl));
    if (h.slot_size != kSlotHeader + decl.record_length)
        throw Error::fatal(kDamaged, data_path + ": header damaged");
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const unsigned char* body = nullptr;
        try {
            body = pager->read(static_cast<std::uint32_t>(k + 1), 0);
        } catch (const Error& e) {
            // made for another state of the data file: rebuilt as a missing
            // one is, only while no other station has the set open
            if (e.code() != kInvalidKeyFile || !report_key_faults) throw;
            if (may_write() && alone()) return Outcome(kKeyFileMustBeRebuilt);
            throw Error::fatal(kInvalidKeyFile,
                               e.detail() +
                                   "; it can be rebuilt only while no other station has "
                                   "the set open");
        }
        KeyHeader kh = read_key_header(body);
        if (kh.decl != encode_key_decl(decl.keys[k]) ||
            kh.entry_size != key_length(decl.keys[k]) + 4 ||
            kh.page_count > pager->pages(static_cast<std::uint32_t>(k + 1)))
            return key_fault(key_paths[k] + ": does not fit its declaration");
    }
    return {};
}

void FileState::take_station_id() {
    // A station that writes holds its id's byte while it has the set open:
    // an id another live station has is drawn again.
    do {
        random_bytes(&station_, sizeof station_);
        station_ &= kStationIds;
    } while (station_ == 0 ||
             (may_write() && !data->lock(station_byte(station_), 1, LockKind::Exclusive, false)));
}

bool FileState::alive(std::uint64_t holder) {
    // An id from elsewhere that falls on this station's own byte: the lock
    // below would convert ours, so it counts as alive (and expires).
    if (station_byte(holder) == station_byte(station_)) return true;
    if (!data->lock(station_byte(holder), 1, LockKind::Shared, false)) return true;
    data->unlock(station_byte(holder), 1);
    return false;
}

bool FileState::any_key_file() {
    for (const auto& path : key_paths)
        if (env->exists(path)) return true;
    return false;
}

std::unique_ptr<OsFile> FileState::create_temporary(const std::string& path) {
    // whatever holds the name (a file left by a creation that stopped, a
    // link planted there) goes, and the file is made afresh: never written
    // through a name someone else prepared
    try {
        env->remove(path);
    } catch (const Error& e) {
        if (!e.is_missing()) throw;
    }
    try {
        return env->open(path, OpenMode::CreateNew);
    } catch (const Error& e) {
        // refused as any opening is (a directory this station may not write: 5)
        throw e.as_opening();
    }
}

Outcome FileState::create() {
    if (is_open()) close();
    env = &current_env();
    // A data file, once there, is never replaced; nor is the rest of a set
    // whose data file is gone: the records may be restored from a backup.
    if (env->exists(data_path)) return Outcome(kAccessDenied);
    if (any_key_file()) return Outcome(kFileNotFound);
    std::unique_ptr<OsFile> jnl;
    const bool new_journal = !env->exists(journal_path);
    try {
        jnl = env->open(journal_path, OpenMode::ReadWriteCreate);
    } catch (const Error& e) {
        return Outcome(e.as_opening().code());
    }
    try {
        check_locks_keep_apart(*jnl, *env, journal_path, true);
    } catch (const Error&) {
        if (new_journal && jnl->size() == 0) env->remove(journal_path);  // leaves nothing made
        throw;
    }
    // Creators take turns: the same again once it is this one's turn.
    take_lock(*jnl, *env, kCreateByte, LockKind::Exclusive);
    if (env->exists(data_path)) return Outcome(kAccessDenied);
    if (any_key_file() || journal_set(*jnl)) return Outcome(kFileNotFound);

    Prefix prefix;
    random_bytes(prefix.set_id.data(), prefix.set_id.size());
    // the salt and cost of a set beside it, so that a station opening both
    // derives one key
    if (auto beside = key_source_beside(*env, data_path, settings().key_cost)) {
        prefix.salt = beside->salt;
        prefix.cost = beside->cost;
    } else {
        random_bytes(prefix.salt.data(), prefix.salt.size());
        prefix.cost = settings().key_cost;
    }
    if (!settings().scramble) prefix.flags = kPlainPages;
    const OwnerKey key = derive_owner_key(decl.owner, prefix.salt, prefix.cost, data_path);
    prefix.owner_check = key.check;
    Cipher c(key.page_key, !settings().scramble);
    unsigned char raw[kPageSize];
    std::vector<unsigned char> body(kBodySize), leaf(kPayloadSize);

    // a key file (index from 1) with a leaf and its stamp
    auto write_new = [&](const std::string& path, std::uint32_t index,
                         const std::vector<unsigned char>& head, std::uint64_t stamp) {
        std::unique_ptr<OsFile> out = create_temporary(path);
        PagedFile file{nullptr, path, prefix};
        file.prefix.file_index = index;
        seal_page(c, file, 0, head.data(), raw);
        const bool with_leaf = index != 0;
        if (with_leaf) put64(raw + kKeyStamp, stamp);
        out->write(0, raw, kPageSize);
        if (with_leaf) {
            seal_page(c, file, 1, leaf.data(), raw);
            out->write(kPageSize, raw, kPageSize);
        }
        if (settings().sync) out->sync();
        return out;
    };

    if (decl.keys.size() > kMaxStampedKeys)
        throw Error::fatal(kNotDeclared, data_path + ": more keys than a file set can have");
    // each key file made for the data file's first state
    std::vector<std::uint64_t> stamps(decl.keys.size());
    for (std::uint64_t& stamp : stamps)
        while (stamp == 0) random_bytes(&stamp, sizeof stamp);
    format_data_header(decl, body.data());
    for (std::size_t k = 0; k < stamps.size(); ++k)
        put64(body.data() + stamp_at(static_cast<std::uint32_t>(k + 1)), stamps[k]);
    std::string tmp = data_path + ".TMP";
    std::unique_ptr<OsFile> d = write_new(tmp, 0, body, 0);
    const SealNonce head = head_nonce(raw);  // the data file's page 0, just sealed
    format_empty_leaf(leaf.data());
    for (std::size_t k = 0; k < decl.keys.size(); ++k) {
        format_key_header(decl.keys[k], body.data());
        write_new(key_paths[k] + ".TMP", static_cast<std::uint32_t>(k + 1), body, stamps[k]);
    }
    // Locks travel with the file: the set appears already held, so a station
    // that opens it meanwhile waits until this one is done.
    take_lock(*d, *env, kOpenByte, LockKind::Exclusive);
    take_lock(*d, *env, kDenyWriteByte, LockKind::Shared);
    // The data file first: a creation that stops after it leaves key files to
    // build, one that stops before it nothing of the set but temporaries.
    bool linked = true;
    try {
        env->link(tmp, data_path);
    } catch (const Error& e) {
        if (!e.name_taken()) throw;
        linked = false;
    }
    try {
        env->remove(tmp);
    } catch (const Error&) {
        // a leftover temporary name harms nothing: the next creation removes it
    }
    if (!linked) return Outcome(kAccessDenied);
    // Some file systems (FUSE's bindfs) make the new name a file of its own
    // to the kernel, its locks and cached pages apart from the temporary's:
    // the set goes on through a description of its own name, which takes the
    // temporary's locks at once where they do not already hold for it.
    std::unique_ptr<OsFile> named = env->open(data_path, OpenMode::ReadWrite);
    const bool apart = named->lock(kOpenByte, 1, LockKind::Exclusive, false);
    if (apart) take_lock(*named, *env, kDenyWriteByte, LockKind::Shared);
    for (const auto& path : key_paths) env->rename(path + ".TMP", path);
    if (settings().sync) env->sync_directory(data_path);
    // it names its set from now on
    clear_journal(*jnl, JournalFormat::keyed_with(key.journal_key), prefix.set_id, head);
    take_lock(*d, *env, kOpenByte, LockKind::Shared);
    take_lock(*named, *env, kOpenByte, LockKind::Shared);
    if (!apart) take_lock(*named, *env, kDenyWriteByte, LockKind::Shared);
    d.reset();  // its locks are the named description's now

    data = std::move(named);
    journal = std::move(jnl);
    open_keys(OpenMode::ReadWrite);
    journal->unlock(kCreateByte, 1);
    return settle(OpenKind::DenyWrite);
}

}  // namespace files
