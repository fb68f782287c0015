#include "runtime/files/rekey.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/files/bytes.hpp"
#include "runtime/files/codes.hpp"
#include "runtime/files/file_copy.hpp"
#include "runtime/files/journal.hpp"
#include "runtime/files/key_codec.hpp"
#include "runtime/files/pager.hpp"
#include "runtime/files/record_file.hpp"
#include "runtime/files/recovery.hpp"
#include "runtime/files/settings.hpp"

namespace files {
namespace {

constexpr char kSuffix[] = ".RKY";
constexpr unsigned char kMagic[8] = {'L', 'X', 'R', 'E', 'K', 'E', 'Y', '1'};
// Marker: magic 8 | set id 16 | nonce 8 | file count 4 | group name length
// 4 (0: none) | each temporary's size 8 | the group's name | digest 8 keyed
// with the nonce, over all before it.
constexpr std::size_t kSizesAt = 40;
constexpr std::size_t kMaxFiles = 64;
constexpr std::size_t kMaxGroupName = 255;
constexpr char kGroupTemporary[] = ".TMP";  // the group file before it is named
constexpr std::size_t kChunkPages = 256;  // 1 MiB a write
constexpr std::size_t kCachePages = 64;   // of the pager reading the old files

struct Marker {
    SetId set{};
    std::vector<std::uint64_t> sizes;  // data file, then key files
    std::string group;                 // the group file's name in the directory; "": none
};

std::vector<unsigned char> encode(const Marker& m) {
    const std::size_t group_at = kSizesAt + 8 * m.sizes.size();
    std::vector<unsigned char> out(group_at + m.group.size() + 8);
    std::memcpy(out.data(), kMagic, 8);
    std::memcpy(out.data() + 8, m.set.data(), 16);
    std::uint64_t nonce = 0;
    random_bytes(&nonce, sizeof nonce);
    put64(out.data() + 24, nonce);
    put32(out.data() + 32, static_cast<std::uint32_t>(m.sizes.size()));
    put32(out.data() + 36, static_cast<std::uint32_t>(m.group.size()));
    for (std::size_t i = 0; i < m.sizes.size(); ++i)
        put64(out.data() + kSizesAt + 8 * i, m.sizes[i]);
    std::memcpy(out.data() + group_at, m.group.data(), m.group.size());
    put64(out.data() + out.size() - 8, digest64(out.data(), out.size() - 8, nonce));
    return out;
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string name_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The marker, when it is there and checks: one torn or garbled by a power
// failure was never synced, so no file had been touched.
std::optional<Marker> read_marker(Env& env, const std::string& path) {
    std::unique_ptr<OsFile> file;
    try {
        file = env.open(path, OpenMode::ReadOnly);
    } catch (const Error& e) {
        if (e.refused_open() && e.is_missing()) return std::nullopt;
        throw;
    }
    unsigned char in[kSizesAt + 8 * kMaxFiles + kMaxGroupName + 8];
    const std::size_t got = file->read(0, in, sizeof in);
    if (got < kSizesAt + 8 || std::memcmp(in, kMagic, 8) != 0) return std::nullopt;
    const std::uint32_t count = get32(in + 32), group = get32(in + 36);
    if (count == 0 || count > kMaxFiles || group > kMaxGroupName ||
        got != kSizesAt + 8 * std::size_t{count} + group + 8 ||
        get64(in + got - 8) != digest64(in, got - 8, get64(in + 24)))
        return std::nullopt;
    Marker m;
    std::memcpy(m.set.data(), in + 8, 16);
    for (std::uint32_t i = 0; i < count; ++i) m.sizes.push_back(get64(in + kSizesAt + 8 * i));
    m.group.assign(reinterpret_cast<const char*>(in) + kSizesAt + 8 * count, group);
    return m;
}

// The marker, when it is there, checks and counts: one of a group counts
// only while the group's file stands (the group's commit).
std::optional<Marker> standing_marker(Env& env, const SetPaths& set) {
    std::optional<Marker> marker = read_marker(env, marker_path(set));
    if (marker && !marker->group.empty() && !env.exists(directory_of(set.data) + marker->group))
        marker.reset();
    return marker;
}

// The markers a group file names, one a line.
std::vector<std::string> group_members(Env& env, const std::string& path) {
    std::unique_ptr<OsFile> file = env.open(path, OpenMode::ReadOnly);
    std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(file->size(), 1 << 16)),
                     '\0');
    text.resize(file->read(0, text.data(), text.size()));
    std::vector<std::string> names;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) names.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

std::vector<std::string> files_of(const SetPaths& set) {
    std::vector<std::string> all{set.data};
    all.insert(all.end(), set.keys.begin(), set.keys.end());
    return all;
}

void remove_if_there(Env& env, const std::string& path) {
    try {
        env.remove(path);
    } catch (const Error& e) {
        if (!e.is_missing()) throw;
    }
}

// Removes the group file when none of its markers but `but` is left.
void end_group_but(Env& env, const std::string& group_path, const std::string& but) {
    if (!env.exists(group_path)) return;
    const std::string dir = directory_of(group_path);
    for (const std::string& marker : group_members(env, group_path))
        if (marker != but && env.exists(dir + marker)) return;
    env.remove(group_path);
    env.sync_directory(group_path);
}

// No marker that checks: the files are untouched, the temporaries go. The
// data file's goes last, so that while any is left it is there.
void undo(Env& env, const SetPaths& set) {
    for (const std::string& key : set.keys) remove_if_there(env, temporary_path(key));
    remove_if_there(env, temporary_path(set.data));
    remove_if_there(env, marker_path(set));
}

// Step 3 of the move, again as often as it is stopped: every temporary is
// checked whole before any file is written.
void roll_forward(Env& env, const SetPaths& set, const Marker& marker,
                  const std::function<void(std::uint64_t)>& copied) {
    const std::vector<std::string> names = files_of(set);
    const std::string marker_name = marker_path(set);
    if (marker.sizes.size() != names.size())
        throw Error::fatal(kDamaged, marker_name + ": names another set's files");
    std::vector<std::unique_ptr<OsFile>> temps;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string temp = temporary_path(names[i]);
        try {
            temps.push_back(env.open(temp, OpenMode::ReadOnly));
        } catch (const Error& e) {
            if (!e.refused_open() || !e.is_missing()) throw;
            throw Error::fatal(kDamaged, temp + ": gone, so the rekey cannot be finished");
        }
        if (temps.back()->size() != marker.sizes[i])
            throw Error::fatal(kDamaged, temp + ": not the size its marker gives");
    }
    const std::optional<Prefix> prefix = read_prefix(*temps[0]);
    if (!prefix || prefix->file_index != 0 || prefix->set_id != marker.set)
        throw Error::fatal(kDamaged, marker_name + ": names another set");

    std::uint64_t done = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::unique_ptr<OsFile> to = env.open(names[i], OpenMode::ReadWriteCreate);
        const std::uint64_t size = marker.sizes[i];
        if (!copy_file(*temps[i], *to, size, [&](std::uint64_t bytes) {
                if (copied) copied(done + bytes);
            }))
            throw Error::os(EIO, OsCall::Read, temporary_path(names[i]));
        done += size;
        if (to->size() != size) to->truncate(size);
        to->sync();
    }
    // The rekeyed set starts with an empty journal: nothing of the old key
    // stays in it.
    if (env.exists(set.journal)) {
        std::unique_ptr<OsFile> journal = env.open(set.journal, OpenMode::ReadWrite);
        if (journal->size() != 0) {
            journal->truncate(0);
            journal->sync();
        }
    }
    // The last set of a group to go forward ends the group while its marker
    // still stands: a stop after this finds the marker as none, and its undo
    // leaves the files as they are now, moved.
    if (!marker.group.empty())
        end_group_but(env, directory_of(set.data) + marker.group, name_of(marker_name));
    env.remove(marker_name);
    env.sync_directory(marker_name);
    temps.clear();
    undo(env, set);  // a temporary left by a stop here is one without a marker
}

}  // namespace

void end_group(Env& env, const std::string& group_path) {
    end_group_but(env, group_path, {});
}

void settle_held(Env& env, const SetPaths& set, const std::function<void(std::uint64_t)>& copied) {
    if (std::optional<Marker> marker = standing_marker(env, set)) {
        roll_forward(env, set, *marker, copied);
        if (!marker->group.empty()) end_group(env, directory_of(set.data) + marker->group);
        return;
    }
    // a group never committed: its file may be half made under its temporary name
    if (std::optional<Marker> marker = read_marker(env, marker_path(set));
        marker && !marker->group.empty())
        remove_if_there(env, directory_of(set.data) + marker->group + kGroupTemporary);
    undo(env, set);
}

void write_marker(Env& env, const SetPaths& set, const SetId& id,
                  const std::vector<std::uint64_t>& sizes, const std::string& group) {
    const std::string name = marker_path(set);
    const std::vector<unsigned char> bytes = encode(Marker{id, sizes, group});
    std::unique_ptr<OsFile> out = env.open(name, OpenMode::CreateNew);
    out->write(0, bytes.data(), bytes.size());
    out->sync();
}

void write_group(Env& env, const std::string& group_path, const std::vector<SetPaths>& sets) {
    std::string text;
    for (const SetPaths& set : sets) text += name_of(marker_path(set)) + "\n";
    // made whole under another name and then named: the name is the commit
    const std::string temporary = group_path + kGroupTemporary;
    try {
        env.remove(temporary);
    } catch (const Error& e) {
        if (!e.is_missing()) throw;
    }
    {
        std::unique_ptr<OsFile> out = env.open(temporary, OpenMode::CreateNew);
        out->write(0, text.data(), text.size());
        out->sync();
    }
    env.rename(temporary, group_path);
    env.sync_directory(group_path);
}

namespace {

// REQUIRES: the set's sharing and operation locks held exclusively.
void settle(Env& env, const SetPaths& set) {
    settle_held(env, set, {});
}

}  // namespace

std::string marker_path(const SetPaths& set) {
    const std::string& journal = set.journal;  // "<stem>.JNL"
    return journal.substr(0, journal.size() - 4) + kSuffix;
}

std::string temporary_path(const std::string& file) {
    return file + kSuffix;
}

bool rekey_left(Env& env, const SetPaths& set) {
    return standing_marker(env, set).has_value();
}

void settle_stopped_rekey(Env& env, const SetPaths& set) {
    const std::string marker = marker_path(set);
    if (!env.exists(marker) && !env.exists(temporary_path(set.data))) return;
    std::unique_ptr<OsFile> data;
    try {
        data = env.open(set.data, OpenMode::ReadWrite);
    } catch (const Error& e) {
        if (!e.refused_open()) throw;
        if (e.refuses_writing() && standing_marker(env, set))
            throw Error::fatal(kDamaged, marker +
                                             ": a stopped rekey must be finished by a station "
                                             "that may write");
        return;  // no data file: the opening says so
    }
    const bool forward = standing_marker(env, set).has_value();
    if (!data->lock(kOpenByte, 1, LockKind::Exclusive, false)) {
        // A rekey at work or stations with the set open: the temporaries
        // can wait. A finished move is being completed by its rekey or by
        // another station: the files are whole once the marker is gone.
        if (!forward) return;
        Wait wait(env);
        for (;;) {
            wait.sleep_ms(10);
            if (!env.exists(marker)) return;
            if (data->lock(kOpenByte, 1, LockKind::Exclusive, false)) break;
            if (wait.elapsed_ms() >= settings().share_wait_ms) return;
        }
    }
    // A check reading the set (operation lock shared) is waited for only
    // when the files must be rewritten; the temporaries alone can wait.
    if (standing_marker(env, set))
        take_lock(*data, env, kTxnByte, LockKind::Exclusive);
    else if (!data->lock(kTxnByte, 1, LockKind::Exclusive, false))
        return;
    settle(env, set);
}  // closing the data file gives both locks up

SetMove::SetMove(Env& env, SetPaths paths, FileDecl decl)
    : env_(env), paths_(std::move(paths)), decl_(std::move(decl)) {
    try {
        data_ = env_.open(paths_.data, OpenMode::ReadWrite);
    } catch (const Error& e) {
        throw e.as_opening();
    }
    check_locks_keep_apart(*data_, env_, paths_.data, true);
    if (!data_->lock(kOpenByte, 1, LockKind::Exclusive, false))
        throw Error::fatal(kFileInUse, paths_.data + ": a station has the file open");
    txn_.bind(data_.get(), &env_);
    txn_.take(LockLevel::Exclusive);
}

SetMove::~SetMove() {
    txn_.drop();
    txn_.bind(nullptr, nullptr);
}

std::vector<OsFile*> SetMove::files() const {
    std::vector<OsFile*> out{data_.get()};
    for (const auto& k : keys_) out.push_back(k.get());
    return out;
}

void SetMove::recover(std::string_view secret, std::string_view new_secret) {
    settle(env_, paths_);
    for (const std::string& path : paths_.keys) {
        try {
            keys_.push_back(env_.open(path, OpenMode::ReadWrite));
        } catch (const Error& e) {
            throw e.is_missing() ? e.recoded(kKeyFileMustBeRebuilt) : e.as_opening();
        }
    }
    journal_ = env_.open(paths_.journal, OpenMode::ReadWriteCreate);
    // before any header is trusted: a stopped commit may have torn one, and
    // the journal holds its original
    std::optional<Prefix> head = read_prefix(*data_);
    if (head && head->file_index != 0) head.reset();
    if (!head) head = journal_head_prefix(*journal_);
    if (head) {
        const Prefix& p = *head;
        // the journal is under the set's present secret, the old one or, after
        // a move that finished, the new one
        OwnerKey key = derive_owner_key(secret, p.salt, p.cost, paths_.data);
        if (key.check != p.owner_check && !decl_.owner_as_given.empty())  // keyed by bytes typed
            key = derive_owner_key(decl_.owner_as_given, p.salt, p.cost, paths_.data);
        if (key.check != p.owner_check)
            key = derive_owner_key(new_secret, p.salt, p.cost, paths_.data);
        if (key.check != p.owner_check)
            throw Error::fatal(kWrongOwner, paths_.data +
                                                ": neither the owner identifier nor the new one "
                                                "opens it");
        const Cipher cipher(key.page_key, p.flags & kPlainPages);
        const SetFiles set{data_.get(),
                           journal_.get(),
                           files(),
                           paths_.data,
                           paths_.journal,
                           &cipher,
                           JournalFormat::of_format(p.version, key.journal_key)};
        files::recover(txn_, set, p.set_id, true);
    }
    const std::optional<Prefix> now = read_prefix(*data_);
    if (!now || now->file_index != 0)
        throw Error::fatal(kNotDataFile, paths_.data + ": not a data file");
    prefix_ = *now;
}

std::uint64_t SetMove::work() const {
    std::uint64_t bytes = 0;
    for (OsFile* f : files()) bytes += f->size();
    return 2 * bytes;  // sealed into the temporaries, then copied over the files
}

void SetMove::move(const OwnerKey& from, const KeySource& source, const OwnerKey& to,
                   const std::function<void(std::uint64_t)>& progress) {
    const std::vector<OsFile*> os = files();
    const std::vector<std::string> names = files_of(paths_);
    const std::size_t unit = sealing_unit(kSlotHeader + decl_.record_length, prefix_.version);
    std::vector<PagedFile> parts;
    Marker marker{prefix_.set_id, {}, {}};
    for (std::uint32_t f = 0; f < os.size(); ++f) {
        const std::uint64_t size = os[f]->size();
        if (size == 0 || size % kPageSize != 0)
            throw Error::fatal(kDamaged, names[f] + ": not a whole number of pages");
        const std::optional<Prefix> p = read_prefix(*os[f]);
        if (!p || p->file_index != f || p->set_id != prefix_.set_id || p->salt != prefix_.salt ||
            p->cost != prefix_.cost || p->flags != prefix_.flags)
            throw Error::fatal(kInvalidKeyFile, names[f] + ": not a key file of this data file");
        parts.push_back({os[f], names[f], *p, f == 0 ? unit : kWholePage});
        marker.sizes.push_back(size);
    }
    const bool plain = prefix_.flags & kPlainPages;
    const Cipher old_cipher(from.page_key, plain), new_cipher(to.page_key, plain);
    unsigned char epoch[8] = {};
    data_->read(kEpoch, epoch, sizeof epoch);

    std::uint64_t done = 0;
    {
        Pager pager(parts, old_cipher, kCachePages, txn_);
        const std::vector<unsigned char> stored = read_data_header(pager.read(0, 0)).decl;
        if (stored != encode_file_decl(decl_))
            throw Error::fatal(kNotDeclared, paths_.data + ": file does not match its declaration");
        // A set of format 4 moves to the present format, whose pages it
        // shares: its key files' stamps and the data file's for them are
        // zero alike, and its journal starts empty. One of format 3 stays.
        const bool forward =
            prefix_.version == 4 && stored.size() + kDeclAt + 4 <= kBodySize - kStampArea;
        std::vector<unsigned char> chunk(kChunkPages * kPageSize);
        for (std::uint32_t f = 0; f < parts.size(); ++f) {
            PagedFile target = parts[f];
            target.os = nullptr;
            target.name = temporary_path(names[f]);
            target.prefix.salt = source.salt;
            target.prefix.cost = source.cost;
            target.prefix.owner_check = to.check;
            if (forward) target.prefix.version = kFormatVersion;
            std::unique_ptr<OsFile> out = env_.open(target.name, OpenMode::CreateNew);
            const std::uint32_t pages = static_cast<std::uint32_t>(marker.sizes[f] / kPageSize);
            for (std::uint32_t first = 0; first < pages; first += kChunkPages) {
                const std::uint32_t n =
                    std::min<std::uint32_t>(static_cast<std::uint32_t>(kChunkPages), pages - first);
                for (std::uint32_t i = 0; i < n; ++i)
                    seal_page(new_cipher, target, first + i, pager.read(f, first + i),
                              chunk.data() + std::size_t{i} * kPageSize);
                // the epoch moves on, never back; the commit mark is clear;
                // a key file keeps its stamp
                if (f == 0 && first == 0) put64(chunk.data() + kEpoch, get64(epoch) + 1);
                if (f != 0 && first == 0) os[f]->read(kKeyStamp, chunk.data() + kKeyStamp, 8);
                out->write(std::uint64_t{first} * kPageSize, chunk.data(),
                           std::size_t{n} * kPageSize);
                pager.trim();
                done += std::uint64_t{n} * kPageSize;
                if (progress) progress(done);
            }
            out->sync();
        }
    }
    // Every temporary complete and durable, names included, before the
    // marker says so.
    env_.sync_directory(paths_.data);
    const std::string marker_name = marker_path(paths_);
    write_marker(env_, paths_, marker.set, marker.sizes, {});
    env_.sync_directory(marker_name);
    roll_forward(env_, paths_, marker, [&](std::uint64_t copied) {
        if (progress) progress(done + copied);
    });
}

}  // namespace files
