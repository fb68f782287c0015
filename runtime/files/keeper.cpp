#include "runtime/files/keeper.hpp"

#include <cassert>
#include <memory>
#include <optional>

#include "runtime/files/codes.hpp"
#include "runtime/files/error.hpp"
#include "runtime/files/file_state.hpp"
#include "runtime/files/integrity.hpp"
#include "runtime/files/locks.hpp"
#include "runtime/files/owner_opening.hpp"
#include "runtime/files/record_file.hpp"
#include "runtime/files/recovery.hpp"
#include "runtime/files/rekey.hpp"
#include "runtime/files/transaction.hpp"

namespace files {
namespace {

// "<code> <text> (<detail>)", as the operations word a failure.
std::string wording(const Error& e) {
    std::string r = std::to_string(e.code()) + " " + std::string(error_text(e.code()));
    if (std::string detail = e.detail(); !detail.empty()) r += " (" + detail + ")";
    return r;
}

FatalError fatal(const std::string& operation, const std::string& file, const Error& e) {
    return FatalError(operation + " " + file + ": " + wording(e), e.code());
}

std::string name_in(const std::string& dir, const std::string& path) {
    std::size_t slash = path.rfind('/');
    return dir + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
}

SetPaths paths_of(const FileState& names) {
    return {names.data_path, names.journal_path, names.key_paths};
}

// Opens the set as SHARE would, only reading, and throws SHARE's report when
// it is not ours, or the system's refusal of a name (told with the name); any
// other failure is left to the check to find.
void refuse_foreign(const FileDecl& decl) {
    std::vector<unsigned char> scratch(decl.record_length);
    FileState probe(decl, scratch.data());
    try {
        probe.inspect();
    } catch (const Error& e) {
        if (e.code() == kNotDataFile || e.code() == kWrongOwner || e.code() == kNotDeclared)
            throw fatal("ERROR IN SHARE", decl.file_name, e);
        if (e.call() == OsCall::Open || e.code() == kWaitGivenUp) throw;
    }
}

}  // namespace

std::vector<std::string> check_set(const FileDecl& decl) {
    Env& env = current_env();
    std::vector<unsigned char> scratch(decl.record_length);
    const FileState names(decl, scratch.data());
    try {
        std::unique_ptr<OsFile> data = env.open(names.data_path, OpenMode::ReadOnly);
        check_locks_keep_apart(*data, env, names.data_path, false);
        take_lock(*data, env, kTxnByte, LockKind::Shared);  // until `data` closes
        if (const SetPaths paths = paths_of(names); rekey_left(env, paths))
            return {marker_path(paths) +
                    ": a stopped rekey is left to finish (the next station to open the set "
                    "finishes it)"};
        refuse_foreign(decl);
        return check_integrity(decl);
    } catch (const Error& e) {
        if (e.code() == kWaitGivenUp || e.code() == kLocksFail)
            throw fatal("ERROR IN CHECK", names.data_path, e);
        const Error reported = e.call() == OsCall::Open
                                   ? e.recoded(Error::Kind::Reported, code_of_open(e.os_errno()))
                                   : e;
        return {names.data_path + ": cannot be checked: " + wording(reported)};
    }
}

bool rollback_left(const FileDecl& decl) {
    Env& env = current_env();
    std::vector<unsigned char> scratch(decl.record_length);
    const FileState names(decl, scratch.data());
    if (!env.exists(names.journal_path) || !env.exists(names.data_path)) return false;
    std::unique_ptr<OsFile> data = env.open(names.data_path, OpenMode::ReadOnly);
    std::unique_ptr<OsFile> journal = env.open(names.journal_path, OpenMode::ReadOnly);
    unsigned char raw[kPrefixSize];
    Prefix prefix;
    std::optional<Prefix> p;
    if (data->read(0, raw, sizeof raw) == kPrefixSize && prefix.decode(raw))
        p = prefix;
    else
        p = journal_head_prefix(*journal);
    if (!p) return false;
    const OwnerKey key = derive_owner_key(decl.owner, p->salt, p->cost, names.data_path);
    const JournalFormat format = p->version >= kBoundFormat
                                     ? JournalFormat::keyed_with(key.journal_key)
                                     : JournalFormat::legacy();
    const JournalLook look = look_at_journal(*journal, format, p->set_id);
    return look.kind == JournalLook::Kind::Hot && journal_whole(*journal, format, look.header);
}

std::uint32_t record_count(File& file) {
    FileState& s = file.state();
    assert(s.is_open());
    try {
        Transaction t(s, Transaction::Mode::Read);
        return RecordFile(*s.pager, s.decl.record_length).header().live_count;
    } catch (const Error& e) {
        throw fatal("ERROR IN COUNT", s.data_path, e);
    }
}

void copy_set(File& file, const std::string& dest, const std::string& dest_name,
              const Progress& progress) {
    FileState& s = file.state();
    assert(s.is_open() && s.journal && s.txn.level() == LockLevel::None);
    Env& env = *s.env;
    std::string at = s.data_path;  // the file a failure concerns
    bool at_copy = false;          // `at` is a copy, which the system knows by another name
    try {
        s.txn.take(LockLevel::Shared);
        struct Unlock {
            TxnLock& lock;
            ~Unlock() { lock.drop(); }
        } unlock{s.txn};
        // Under the lock no commit is under way: a hot journal is a stopped
        // station's, undone first (recover takes the lock exclusively for it
        // and gives it back shared).
        at = s.journal_path;
        if (recover(s.txn, s.set_files(), s.pager->set_id(), s.kind != OpenKind::ReadOnly))
            s.pager->abandon();

        std::vector<std::pair<OsFile*, std::string>> parts{{s.data.get(), s.data_path}};
        for (std::size_t k = 0; k < s.keys.size(); ++k)
            parts.emplace_back(s.keys[k].get(), s.key_paths[k]);
        parts.emplace_back(s.journal.get(), s.journal_path);
        std::uint64_t total = 0, done = 0;
        std::vector<std::uint64_t> sizes;
        for (auto& [os, path] : parts) {
            at = path;
            sizes.push_back(os->size());
            total += sizes.back();
        }
        std::vector<unsigned char> chunk(std::size_t{1} << 20);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            OsFile& from = *parts[i].first;
            const std::string copy = name_in(dest_name, parts[i].second);
            at = copy;
            at_copy = true;
            std::unique_ptr<OsFile> to =
                env.open(name_in(dest, parts[i].second), OpenMode::CreateNew);
            for (std::uint64_t offset = 0; offset < sizes[i];) {
                std::size_t want = static_cast<std::size_t>(
                    std::min<std::uint64_t>(chunk.size(), sizes[i] - offset));
                at = parts[i].second;
                at_copy = false;
                if (from.read(offset, chunk.data(), want) != want)
                    throw Error::fatal(kDamaged, at + ": shorter than it was under the lock");
                at = copy;
                at_copy = true;
                to->write(offset, chunk.data(), want);
                offset += want;
                done += want;
                if (progress) progress(done, total);
            }
            to->sync();
        }
        at = dest_name;
        env.sync_directory(name_in(dest, s.data_path));
    } catch (const Error& e) {
        // the system's refusal told by the name the keeper gave; a name in
        // dest that is there already (a link too) is refused as an opening is
        Error shown = at_copy && e.call() != OsCall::None
                          ? Error::os(e.os_errno(), e.call(), at).recoded(e.kind(), e.code())
                          : e;
        if (e.call() == OsCall::Open && e.code() == kDiskError)
            shown = shown.recoded(Error::Kind::Fatal, code_of_open(e.os_errno()));
        throw fatal("ERROR IN BACKUP", at, shown);
    }
}

std::vector<Rekeyed> rekey_sets(const std::vector<FileDecl>& decls, const std::string& new_secret,
                                const Progress& progress,
                                const std::function<void(const FileDecl&)>& at_set) {
    Env& env = current_env();
    std::string at;  // the file a failure concerns
    auto turn_to = [&](const FileDecl& decl) {
        at = decl.file_name;
        if (at_set) at_set(decl);
    };
    try {
        std::vector<std::unique_ptr<SetMove>> sets;
        for (const FileDecl& decl : decls) {
            std::vector<unsigned char> scratch(decl.record_length);
            const FileState names(decl, scratch.data());
            turn_to(decl);
            sets.push_back(std::make_unique<SetMove>(env, paths_of(names), decl));
        }
        std::vector<Rekeyed> outcome;
        std::vector<OwnerKey> keys;  // each set's present key
        std::optional<KeySource> source;
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < sets.size(); ++i) {
            turn_to(decls[i]);
            sets[i]->recover(decls[i].owner, new_secret);
            const Prefix& p = sets[i]->prefix();
            const std::optional<OwnerKey> key =
                opening_owner_key(decls[i], p.salt, p.cost, p.owner_check, at);
            keys.push_back(key.value_or(OwnerKey{}));
            if (key) {
                outcome.push_back(Rekeyed::Moved);
                total += sets[i]->work();
                continue;
            }
            if (derive_owner_key(new_secret, p.salt, p.cost, at).check != p.owner_check)
                throw Error::fatal(kWrongOwner,
                                   at + ": neither the owner identifier nor the new one opens it");
            outcome.push_back(Rekeyed::AlreadyMoved);
            if (p.cost == settings().key_cost) source = KeySource{p.salt, p.cost};
        }
        if (!source) {
            source.emplace();
            random_bytes(source->salt.data(), source->salt.size());
            source->cost = settings().key_cost;
        }
        std::uint64_t done = 0;
        for (std::size_t i = 0; i < sets.size(); ++i) {
            if (outcome[i] != Rekeyed::Moved) continue;
            turn_to(decls[i]);
            const OwnerKey to = derive_owner_key(new_secret, source->salt, source->cost, at);
            sets[i]->move(keys[i], *source, to, [&](std::uint64_t bytes) {
                if (progress) progress(done + bytes, total);
            });
            done += sets[i]->work();
        }
        return outcome;
    } catch (const Error& e) {
        // what the system refuses to open is refused as a station's opening is
        throw fatal("ERROR IN REKEY", at,
                    e.call() == OsCall::Open && e.code() == kDiskError
                        ? e.recoded(Error::Kind::Fatal, code_of_open(e.os_errno()))
                        : e);
    }
}

}  // namespace files
