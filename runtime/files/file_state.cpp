#include "runtime/files/file_state.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "runtime/files/bytes.hpp"
#include "runtime/files/codes.hpp"
#include "runtime/files/journal.hpp"
#include "runtime/files/key_codec.hpp"
#include "runtime/files/key_tree.hpp"
#include "runtime/files/lock_bytes.hpp"
#include "runtime/files/record_file.hpp"

namespace files {
namespace {

char base36(std::size_t d) { return static_cast<char>(d < 10 ? '0' + d : 'A' + (d - 10)); }

std::string stem_of(const std::string& name) {
    auto dot = name.rfind('.');
    auto slash = name.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
    return name.substr(0, dot);
}

int code_of_errno(int err) {
    switch (err) {
        case ENOENT: return kFileNotFound;
        case EMFILE:
        case ENFILE: return kTooManyOpenFiles;
        default: return kAccessDenied;
    }
}

bool refuses_writing(int err) { return err == EACCES || err == EPERM || err == EROFS; }

void must(int rc, const std::string& what) {
    if (rc != 0) throw Failure{kDiskError, what + ": " + errno_text(rc)};
}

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

// Reads and checks the plain prefix of a file's page 0.
bool read_prefix(OsFile& file, Prefix* prefix) {
    unsigned char raw[kPrefixSize];
    std::size_t got = 0;
    std::uint64_t size = 0;
    if (file.size(&size) != 0 || size < kPageSize) return false;
    if (file.read(0, raw, sizeof raw, &got) != 0 || got < kPrefixSize) return false;
    return prefix->decode(raw);
}

}  // namespace

namespace {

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
        kind = OpenKind::Closed;
        reset();
    }
    return kind != OpenKind::Closed;
}

void FileState::mark_opened() { fork_generation_ = fork_generation.load(); }

Settings& settings() {
    static Settings s;
    return s;
}

std::string errno_text(int err) { return std::strerror(err); }

FileState::FileState(FileDecl d, unsigned char* b) : decl(std::move(d)), buffer(b) {
    data_path = decl.file_name;
    std::string stem = stem_of(decl.file_name);
    journal_path = stem + ".JNL";
    for (std::size_t k = 1; k <= decl.keys.size(); ++k)
        key_paths.push_back(stem + ".K" + base36(k / 36) + base36(k % 36));
}

FileState::~FileState() {
    try {
        close();
    } catch (...) {
        // a run that ends cannot report a hold it failed to clear
    }
}

std::vector<OsFile*> FileState::journal_files() const {
    std::vector<OsFile*> out{data.get()};
    for (const auto& k : keys) out.push_back(k.get());
    return out;
}

void FileState::reset() {
    pager.reset();
    keys.clear();
    journal.reset();
    data.reset();  // closing the descriptor drops its locks
    kind = OpenKind::Closed;
    seq_key = -1;
    pos = {};
    current = current_generation = 0;
    hold_armed = false;
    held = 0;
}

void FileState::close() {
    if (!is_open()) return;
    if (held != 0 && kind != OpenKind::ReadOnly) {
        try {
            Operation op(*this, true);
            RecordFile records(*pager, decl.record_length);
            if (held <= records.slot_count()) {
                Slot s = records.slot(held);
                if (s.live && s.holder == station) records.set_hold(held, 0, 0);
            }
            op.commit();
        } catch (const Failure&) {
            reset();
            throw;
        }
    }
    reset();
}

int FileState::open_files(OpenKind want, bool* read_only) {
    env = &current_env();
    *read_only = want == OpenKind::ReadOnly;
    for (int attempt = 0; attempt < 2; ++attempt) {
        kind_wanted_read_only_ = *read_only;
        OpenMode mode = *read_only ? OpenMode::ReadOnly : OpenMode::ReadWrite;
        int rc = env->open(data_path, mode, &data);
        if (rc != 0 && refuses_writing(rc) && !*read_only) {
            *read_only = true;
            continue;
        }
        if (rc != 0) return code_of_errno(rc);
        if (!looks_like_data_file()) {
            reset();
            throw Failure{kNotDataFile, data_path + ": not a data file"};
        }
        keys.clear();
        bool retry = false;
        for (const auto& path : key_paths) {
            std::unique_ptr<OsFile> k;
            rc = env->open(path, mode, &k);
            if (rc != 0 && refuses_writing(rc) && !*read_only) {
                retry = true;
                break;
            }
            if (rc == ENOENT) {
                reset();
                return kKeyFileMustBeRebuilt;
            }
            if (rc != 0) {
                reset();
                return code_of_errno(rc);
            }
            keys.push_back(std::move(k));
        }
        if (retry) {
            reset();
            *read_only = true;
            continue;
        }
        rc = env->open(journal_path, *read_only ? OpenMode::ReadOnly : OpenMode::ReadWriteCreate,
                       &journal);
        if (rc != 0 && refuses_writing(rc) && !*read_only) {
            reset();
            *read_only = true;
            continue;
        }
        if (rc != 0 && rc != ENOENT) {
            reset();
            return code_of_errno(rc);
        }
        try {
            recover_at_open();
        } catch (...) {
            reset();
            throw;
        }
        return 0;
    }
    return kAccessDenied;
}

bool FileState::looks_like_data_file() {
    Prefix prefix;
    if (read_prefix(*data, &prefix)) return prefix.file_index == 0;
    // a header torn by a stopped commit is still ours if the journal says so
    std::unique_ptr<OsFile> j;
    SetId set;
    return env->open(journal_path, OpenMode::ReadOnly, &j) == 0 && hot_journal_set(*j, &set);
}

void FileState::recover_at_open() {
    // Before any header is trusted: a commit that stopped may have left even
    // a header page torn, and the journal holds its original.
    Prefix prefix;
    bool readable = read_prefix(*data, &prefix) && prefix.file_index == 0;
    SetId set = prefix.set_id;
    if (journal && (readable ? journal_is_hot(*journal, set) : hot_journal_set(*journal, &set))) {
        if (kind_wanted_read_only_)
            throw Failure{kDamaged, data_path +
                                        ": a stopped station's changes must be undone by a "
                                        "station that may write"};
        must(data->lock(kTxnByte, 1, LockKind::Exclusive, true), data_path + " lock");
        try {
            roll_back(*journal, set, journal_files());
        } catch (...) {
            data->lock(kTxnByte, 1, LockKind::Unlock, false);
            throw;
        }
        data->lock(kTxnByte, 1, LockKind::Unlock, false);
        readable = read_prefix(*data, &prefix) && prefix.file_index == 0;
    }
    if (!readable) throw Failure{kNotDataFile, data_path + ": not a data file"};
}

bool FileState::take_sharing(OpenKind k) {
    auto try_once = [&]() -> bool {
        if (data->lock(kOpenByte, 1, LockKind::Shared, false) != 0) return false;
        if (k == OpenKind::ReadOnly) return true;
        std::uint64_t mine = k == OpenKind::Shared ? kWriterByte : kDenyWriteByte;
        std::uint64_t theirs = k == OpenKind::Shared ? kDenyWriteByte : kWriterByte;
        if (data->lock(mine, 1, LockKind::Shared, false) == 0) {
            if (data->lock(theirs, 1, LockKind::Exclusive, false) == 0) {
                data->lock(theirs, 1, LockKind::Unlock, false);
                return true;
            }
            data->lock(mine, 1, LockKind::Unlock, false);
        }
        data->lock(kOpenByte, 1, LockKind::Unlock, false);
        return false;
    };
    std::int64_t deadline = env->monotonic_ms() + settings().share_wait_ms;
    for (;;) {
        if (try_once()) return true;
        if (env->monotonic_ms() >= deadline) return false;
        env->sleep_ms(10);
    }
}

int FileState::open(OpenKind want) {
    if (is_open()) close();
    bool read_only = false;
    if (int code = open_files(want, &read_only); code != 0) return code;
    OpenKind got = read_only ? OpenKind::ReadOnly : want;
    if (!take_sharing(got)) {
        // another station keeps the file to itself for longer than a brief
        // creation: reading may still be allowed
        if (got == OpenKind::Shared && take_sharing(OpenKind::ReadOnly)) {
            got = OpenKind::ReadOnly;
        } else {
            reset();
            return kAccessDenied;
        }
    }
    try {
        settle(got);
    } catch (const Failure& f) {
        if (f.code == kInvalidKeyFile) return kInvalidKeyFile;
        throw;
    }
    return kind == OpenKind::ReadOnly && want != OpenKind::ReadOnly ? kOpenedReadOnly : 0;
}

int FileState::inspect() {
    if (is_open()) close();
    bool read_only = true;
    if (int code = open_files(OpenKind::ReadOnly, &read_only); code != 0) return code;
    settle(OpenKind::ReadOnly);
    return 0;
}

void FileState::settle(OpenKind k) {
    kind = k;
    fork_generation_ = fork_generation.load();
    try {
        finish_open();
    } catch (...) {
        reset();
        throw;
    }
}

void FileState::finish_open() {
    Prefix data_prefix;
    if (!read_prefix(*data, &data_prefix) || data_prefix.file_index != 0)
        throw Failure{kNotDataFile, data_path + ": not a data file"};
    cipher = Cipher(decl.owner, data_prefix.salt, data_prefix.flags & kPlainPages);
    if (cipher.owner_check() != data_prefix.owner_check)
        throw Failure{kWrongOwner, data_path + ": the owner identifier does not open it"};
    std::vector<PagedFile> files{paged_data(data_prefix)};
    for (std::size_t k = 0; k < keys.size(); ++k) {
        Prefix p;
        if (!read_prefix(*keys[k], &p) || p.file_index != k + 1 || p.set_id != data_prefix.set_id ||
            p.salt != data_prefix.salt || p.flags != data_prefix.flags) {
            throw Failure{kInvalidKeyFile, key_paths[k] + ": not a key file of this data file"};
        }
        files.push_back({keys[k].get(), key_paths[k], p});
    }
    pager = std::make_unique<Pager>(std::move(files), journal.get(), cipher, settings().cache_pages);
    random_bytes(&station, sizeof station);
    station |= 1;  // never 0, which marks "not held"

    Operation op(*this, false);
    DataHeader h = read_data_header(pager->read(0, 0));
    if (h.decl != encode_file_decl(decl))
        throw Failure{kNotDeclared, data_path + ": " + describe_mismatch(decl, h.decl)};
    if (h.slot_size != kSlotHeader + decl.record_length)
        throw Failure{kDamaged, data_path + ": header damaged"};
    for (std::size_t k = 0; k < keys.size(); ++k) {
        KeyHeader kh = read_key_header(pager->read(static_cast<std::uint32_t>(k + 1), 0));
        if (kh.decl != encode_key_decl(decl.keys[k]) ||
            kh.entry_size != key_length(decl.keys[k]) + 4 ||
            kh.page_count > pager->pages(static_cast<std::uint32_t>(k + 1)))
            throw Failure{kInvalidKeyFile, key_paths[k] + ": does not fit its declaration"};
    }
}

int FileState::create() {
    if (is_open()) close();
    env = &current_env();
    std::unique_ptr<OsFile> jnl;
    int rc = env->open(journal_path, OpenMode::ReadWriteCreate, &jnl);
    if (rc != 0) return code_of_errno(rc);
    // Creators take turns; a data file, once there, is never replaced.
    must(jnl->lock(kCreateByte, 1, LockKind::Exclusive, true), journal_path + " lock");
    if (env->exists(data_path)) return kAccessDenied;

    Prefix prefix;
    random_bytes(prefix.set_id.data(), prefix.set_id.size());
    random_bytes(prefix.salt.data(), prefix.salt.size());
    if (!settings().scramble) prefix.flags = kPlainPages;
    Cipher c(decl.owner, prefix.salt, !settings().scramble);
    prefix.owner_check = c.owner_check();
    unsigned char raw[kPageSize];
    std::vector<unsigned char> body(kBodySize), leaf(kPayloadSize);

    auto write_new = [&](const std::string& path, std::uint32_t index,
                         const std::vector<unsigned char>& head, bool with_leaf,
                         std::unique_ptr<OsFile>* out) {
        must(env->open(path, OpenMode::Truncate, out), path);
        PagedFile file{nullptr, path, prefix};
        file.prefix.file_index = index;
        seal_page(c, file, 0, head.data(), raw);
        must((*out)->write(0, raw, kPageSize), path);
        if (with_leaf) {
            seal_page(c, file, 1, leaf.data(), raw);
            must((*out)->write(kPageSize, raw, kPageSize), path);
        }
        if (settings().sync) must((*out)->sync(), path);
    };

    format_empty_leaf(leaf.data());
    for (std::size_t k = 0; k < decl.keys.size(); ++k) {
        format_key_header(decl.keys[k], body.data());
        std::unique_ptr<OsFile> f;
        std::string tmp = key_paths[k] + ".TMP";
        write_new(tmp, static_cast<std::uint32_t>(k + 1), body, true, &f);
        f.reset();
        // no data file exists, so a key file found here is left from a set
        // that is gone
        must(env->rename(tmp, key_paths[k]), key_paths[k]);
    }
    format_data_header(decl, body.data());
    std::string tmp = data_path + ".TMP";
    std::unique_ptr<OsFile> d;
    write_new(tmp, 0, body, false, &d);
    clear_journal(*jnl);
    // Locks travel with the file: the set appears already held, so a station
    // that opens it meanwhile waits until this one is done.
    must(d->lock(kOpenByte, 1, LockKind::Exclusive, false), data_path + " lock");
    must(d->lock(kDenyWriteByte, 1, LockKind::Shared, false), data_path + " lock");
    rc = env->link(tmp, data_path);
    env->remove(tmp);
    if (rc == EEXIST) return kAccessDenied;
    must(rc, data_path);
    if (settings().sync) must(env->sync_directory(data_path), data_path);
    must(d->lock(kOpenByte, 1, LockKind::Shared, false), data_path + " lock");

    data = std::move(d);
    journal = std::move(jnl);
    for (const auto& path : key_paths) {
        std::unique_ptr<OsFile> k;
        must(env->open(path, OpenMode::ReadWrite, &k), path);
        keys.push_back(std::move(k));
    }
    journal->lock(kCreateByte, 1, LockKind::Unlock, false);
    settle(OpenKind::DenyWrite);
    return 0;
}

Operation::Operation(FileState& s, bool write) : s_(s) {
    OsFile& data = *s.data;
    LockKind want = write ? LockKind::Exclusive : LockKind::Shared;
    must(data.lock(kTxnByte, 1, want, true), s.data_path + " lock");
    locked_ = true;
    try {
        begin(write);
    } catch (...) {
        end();
        throw;
    }
}

void Operation::begin(bool write) {
    FileState& s = s_;
    OsFile& data = *s.data;
    if (s.journal && s.pager->journal_may_be_hot()) {
        while (journal_is_hot(*s.journal, s.pager->set_id())) {
            // a station stopped in the middle of a commit: undo it first
            if (s.kind == OpenKind::ReadOnly)
                throw Failure{kDamaged, s.data_path +
                                            ": a stopped station's changes must be undone by a "
                                            "station that may write"};
            if (!write) {
                data.lock(kTxnByte, 1, LockKind::Unlock, false);
                must(data.lock(kTxnByte, 1, LockKind::Exclusive, true), s.data_path + " lock");
            }
            roll_back(*s.journal, s.pager->set_id(), s.journal_files());
            s.pager->abandon();
            if (!write) {
                data.lock(kTxnByte, 1, LockKind::Unlock, false);
                must(data.lock(kTxnByte, 1, LockKind::Shared, true), s.data_path + " lock");
            }
        }
    }
    s.pager->revalidate();
    if (write) s.pager->begin_writing();
}

void Operation::commit() {
    try {
        s_.pager->commit(settings().sync);
    } catch (const Failure&) {
        try {
            roll_back(*s_.journal, s_.pager->set_id(), s_.journal_files());
        } catch (const Failure&) {
            // the journal stays hot: the next station to use the set undoes it
        }
        s_.pager->abandon();
        throw;
    }
}

void Operation::end() {
    if (!locked_) return;
    if (s_.pager && s_.pager->dirty()) s_.pager->abandon();
    if (s_.pager) s_.pager->end_writing();
    if (s_.pager) s_.pager->trim();
    s_.data->lock(kTxnByte, 1, LockKind::Unlock, false);
    locked_ = false;
}

Operation::~Operation() { end(); }

}  // namespace files
