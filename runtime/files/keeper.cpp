#include "runtime/files/keeper.hpp"

#include <cassert>
#include <memory>
#include <optional>

#include "runtime/files/boundary.hpp"
#include "runtime/files/codes.hpp"
#include "runtime/files/error.hpp"
#include "runtime/files/file_copy.hpp"
#include "runtime/files/file_state.hpp"
#include "runtime/files/integrity.hpp"
#include "runtime/files/locks.hpp"
#include "runtime/files/owner_opening.hpp"
#include "runtime/files/record_file.hpp"
#include "runtime/files/recovery.hpp"
#include "runtime/files/rekey.hpp"
#include "runtime/files/restore.hpp"
#include "runtime/files/settings.hpp"
#include "runtime/files/transaction.hpp"

namespace files {
namespace {

// Takes the last part of `path` over into `dir`: "data/a.dat" in "/copy" gives "/copy/a.dat". A
// path without a slash is appended whole.
std::string name_in(const std::string& dir, const std::string& path) {
    std::size_t slash = path.rfind('/');
    return dir + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
}

// Opens the set as SHARE would, only reading, and throws SHARE's report when
// it is not ours, or the system's refusal of a name (told with the name); any
// other failure is left to the check to find.
void refuse_foreign(const FileDecl& decl) {
    std::vector<unsigned char> scratch(decl.record_length);
    FileState probe(decl, scratch.data());
    try {
        // what it reports, the check finds again
        (void)probe.inspect(FileState::Refusals::Thrown);
    } catch (const Error& e) {
        if (e.code() == kNotDataFile || e.code() == kWrongOwner || e.code() == kNotDeclared)
            throw fatal_report("ERROR IN SHARE", decl.file_name, e);
        if (e.refused_open() || e.code() == kWaitGivenUp) throw;
    }
}

}  // namespace

std::vector<std::string> check_set(const FileDecl& decl) {
    Env& env = current_env();
    const SetPaths paths = paths_of(decl);
    try {
        std::unique_ptr<OsFile> data = env.open(paths.data, OpenMode::ReadOnly);
        check_locks_keep_apart(*data, env, paths.data, false);
        take_lock(*data, env, kTxnByte, LockKind::Shared);  // until `data` closes
        if (rekey_left(env, paths))
            return {marker_path(paths) +
                    ": a stopped rekey or restore is left to finish (the next station to open "
                    "the set finishes it)"};
        refuse_foreign(decl);
        return check_integrity(decl);
    } catch (const Error& e) {
        if (e.code() == kWaitGivenUp || e.code() == kLocksFail)
            throw fatal_report("ERROR IN CHECK", paths.data, e);
        return {paths.data + ": cannot be checked: " + wording(e.as_opening())};
    }
}

bool rollback_left(const FileDecl& decl) {
    Env& env = current_env();
    const SetPaths paths = paths_of(decl);
    if (!env.exists(paths.journal) || !env.exists(paths.data)) return false;
    std::unique_ptr<OsFile> data = env.open(paths.data, OpenMode::ReadOnly);
    std::unique_ptr<OsFile> journal = env.open(paths.journal, OpenMode::ReadOnly);
    std::optional<Prefix> p = read_prefix(*data);
    if (!p) p = journal_head_prefix(*journal);
    if (!p) return false;
    const OwnerKey key = derive_owner_key(decl.owner, p->salt, p->cost, paths.data);
    const JournalFormat format = JournalFormat::of_format(p->version, key.journal_key);
    const JournalLook look = look_at_journal(*journal, format, p->set_id);
    return look.kind == JournalLook::Kind::Hot && journal_whole(*journal, format, look.header);
}

std::uint32_t record_count(File& file) {
    FileState& s = file.state();
    assert(s.is_open());
    return at_edge("ERROR IN COUNT", s.data_path, [&] {
        Transaction t(s, Transaction::Mode::Read);
        return RecordFile(*s.pager, s.decl.record_length).header().live_count;
    });
}

void copy_set(File& file, const std::string& dest, const std::string& dest_name,
              const Progress& progress) {
    FileState& s = file.state();
    assert(s.is_open() && s.journal && s.txn.level() == LockLevel::None);
    Env& env = *s.env;
    std::string at = s.data_path;  // the file a failure concerns
    bool at_copy = false;          // `at` is a copy, which the system knows by another name
    std::string reading;           // while a copy is made: the set's file it reads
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
        if (recover(s.txn, s.set_files(), s.pager->set_id(), s.may_write())) s.pager->abandon();

        const std::vector<std::pair<OsFile*, std::string>> parts = s.named_files();
        std::uint64_t total = 0, done = 0;
        std::vector<std::uint64_t> sizes;
        for (auto& [os, path] : parts) {
            at = path;
            sizes.push_back(os->size());
            total += sizes.back();
        }
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const std::string& from = parts[i].second;
            at = name_in(dest_name, from);
            at_copy = true;
            std::unique_ptr<OsFile> to = env.open(name_in(dest, from), OpenMode::CreateNew);
            reading = from;
            if (!copy_file(*parts[i].first, *to, sizes[i], [&](std::uint64_t bytes) {
                    if (progress) progress(done + bytes, total);
                })) {
                at = from;
                at_copy = false;
                throw Error::fatal(kDamaged, at + ": shorter than it was under the lock");
            }
            reading.clear();
            done += sizes[i];
            to->sync();
        }
        at = dest_name;
        env.sync_directory(name_in(dest, s.data_path));
    } catch (const Error& e) {
        // what the copy read concerns the set's file
        if (!reading.empty() && e.call() == OsCall::Read) {
            at = reading;
            at_copy = false;
        }
        // the system's refusal told by the name the keeper gave; a name in
        // dest that is there already (a link too) is refused as an opening is
        throw fatal_report("ERROR IN BACKUP", at, (at_copy ? e.about(at) : e).as_opening());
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
            turn_to(decl);
            sets.push_back(std::make_unique<SetMove>(env, paths_of(decl), decl));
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
        throw fatal_report("ERROR IN REKEY", at, e.as_opening());
    }
}

void restore_sets(const std::vector<FileDecl>& from, const std::vector<FileDecl>& to,
                  const Progress& progress, const std::function<void(const FileDecl&)>& at_set) {
    std::string at = to.front().file_name;  // the file a failure concerns
    try {
        restore_from(current_env(), from, to, progress, [&](const FileDecl& decl) {
            at = decl.file_name;
            if (at_set) at_set(decl);
        });
    } catch (const Error& e) {
        // what the system refuses to open is refused as a station's opening is
        throw fatal_report("ERROR IN RESTORE", at, e.as_opening());
    }
}

}  // namespace files
