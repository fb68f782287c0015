#include "runtime/files/restore.hpp"

#include <algorithm>
#include <memory>

#include "runtime/files/bytes.hpp"
#include "runtime/files/codes.hpp"
#include "runtime/files/error.hpp"
#include "runtime/files/file_copy.hpp"
#include "runtime/files/locks.hpp"
#include "runtime/files/page_format.hpp"
#include "runtime/files/rekey.hpp"
#include "runtime/files/set_paths.hpp"

namespace files {
namespace {

constexpr char kGroupSuffix[] = ".RST";
constexpr char kBuildSuffix[] = ".TMP";  // a creation's or BUILD's temporaries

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

// The data file's epoch; 0 when it holds none (empty, or no data file).
std::uint64_t epoch_of(OsFile& data) {
    unsigned char bytes[8] = {};
    if (data.size() < kPrefixSize || data.read(kEpoch, bytes, sizeof bytes) != sizeof bytes)
        return 0;
    return get64(bytes);
}

// A directory's set, held so that no station has it open and none reads it
// while it is replaced; made (empty) when its data file is missing, so that
// there is a file to lock, and removed again if nothing came of it.
class Held {
public:
    Held(Env& env, SetPaths paths) : env_(env), paths_(std::move(paths)) {
        try {
            data_ = env_.open(paths_.data, OpenMode::ReadWrite);
        } catch (const Error& e) {
            if (!e.refused_open() || !e.is_missing()) throw e.as_opening();
            data_ = env_.open(paths_.data, OpenMode::CreateNew);
            made_ = true;
        }
        check_locks_keep_apart(*data_, env_, paths_.data, true);
        if (!data_->lock(kOpenByte, 1, LockKind::Exclusive, false))
            throw Error::fatal(kFileInUse, paths_.data + ": a station has the file open");
        txn_.bind(data_.get(), &env_);
        txn_.take(LockLevel::Exclusive);
    }
    ~Held() {
        txn_.drop();
        txn_.bind(nullptr, nullptr);
        // a data file made here that nothing was put in (a failure before
        // the commit): the directory as it was
        if (made_ && !committed_) {
            try {
                if (data_->size() == 0) env_.remove(paths_.data);
            } catch (const Error&) {
            }
        }
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    const SetPaths& paths() const { return paths_; }
    OsFile& data() { return *data_; }
    void committed() { committed_ = true; }

private:
    Env& env_;
    SetPaths paths_;
    std::unique_ptr<OsFile> data_;
    TxnLock txn_;
    bool made_ = false, committed_ = false;
};

// The backup's set, read under its operation lock taken shared, so that a
// station working there cannot change it while it is copied.
struct Source {
    Source(Env& env, const SetPaths& paths) {
        for (const std::string& path : files_of(paths)) {
            try {
                files.push_back(env.open(path, OpenMode::ReadOnly));
            } catch (const Error& e) {
                throw e.as_opening();
            }
            sizes.push_back(files.back()->size());
        }
        take_lock(*files.front(), env, kTxnByte, LockKind::Shared);
        const std::optional<Prefix> p = read_prefix(*files.front());
        if (!p || p->file_index != 0)
            throw Error::fatal(kNotDataFile, paths.data + ": not a data file");
        prefix = *p;
        epoch = epoch_of(*files.front());
    }
    std::vector<std::unique_ptr<OsFile>> files;  // data file, then key files
    std::vector<std::uint64_t> sizes;
    Prefix prefix;
    std::uint64_t epoch = 0;
};

}  // namespace

std::string restore_group_path(const std::vector<FileDecl>& sets) {
    const std::string& marker = marker_path(paths_of(sets.front()));  // "<stem>.RKY"
    return marker.substr(0, marker.size() - 4) + kGroupSuffix;
}

void restore_from(Env& env, const std::vector<FileDecl>& from, const std::vector<FileDecl>& to,
                  const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                  const std::function<void(const FileDecl&)>& at_set) {
    const std::string group = restore_group_path(to);
    const std::string group_name = group.substr(group.rfind('/') + 1);
    auto turn_to = [&](const FileDecl& decl) {
        if (at_set) at_set(decl);
    };

    // 1: every set taken before any is changed, and what was left settled
    std::vector<std::unique_ptr<Held>> held;
    for (const FileDecl& decl : to) {
        turn_to(decl);
        held.push_back(std::make_unique<Held>(env, paths_of(decl)));
    }
    for (const auto& h : held) {
        settle_held(env, h->paths());
        // a stopped creation's or BUILD's temporaries, which hold nothing of
        // the set (neither can be at work: each takes the sharing lock)
        for (const std::string& name : files_of(h->paths()))
            remove_if_there(env, name + kBuildSuffix);
    }
    end_group(env, group);  // one left by a restore whose sets were all settled since
    remove_if_there(env, group + kBuildSuffix);

    std::vector<std::unique_ptr<Source>> sources;
    std::uint64_t total = 0, done = 0;
    for (std::size_t i = 0; i < from.size(); ++i) {
        turn_to(from[i]);
        sources.push_back(std::make_unique<Source>(env, paths_of(from[i])));
        if (sources.back()->sizes.size() != held[i]->paths().keys.size() + 1)
            throw Error::fatal(kNotDeclared, from[i].file_name + ": another set's files");
        for (std::uint64_t size : sources.back()->sizes) total += 2 * size;
    }
    auto tell = [&](std::uint64_t bytes) {
        if (progress) progress(bytes, total);
    };

    // 2: the temporaries, each the backup's file
    for (std::size_t i = 0; i < held.size(); ++i) {
        turn_to(to[i]);
        const std::vector<std::string> names = files_of(held[i]->paths());
        Source& source = *sources[i];
        const std::uint64_t epoch = std::max(source.epoch, epoch_of(held[i]->data())) + 1;
        for (std::size_t f = 0; f < names.size(); ++f) {
            std::unique_ptr<OsFile> temp = env.open(temporary_path(names[f]), OpenMode::CreateNew);
            if (!copy_file(*source.files[f], *temp, source.sizes[f],
                           [&](std::uint64_t bytes) { tell(done + bytes); }))
                throw Error::fatal(kDamaged, from[i].file_name + ": shorter than it was");
            done += source.sizes[f];
            if (f == 0) {
                // no commit under way, and an epoch that never returns to a
                // value a station may have seen
                const unsigned char clear = kMarkClear;
                temp->write(kCommitMark, &clear, 1);
                unsigned char bytes[8];
                put64(bytes, epoch);
                temp->write(kEpoch, bytes, sizeof bytes);
            }
            temp->sync();
        }
    }
    env.sync_directory(held.front()->paths().data);

    // 3 and 4: the markers, then the commit
    std::vector<SetPaths> sets;
    std::vector<std::vector<std::uint64_t>> sizes;
    for (std::size_t i = 0; i < held.size(); ++i) {
        sets.push_back(held[i]->paths());
        sizes.push_back(sources[i]->sizes);
        write_marker(env, sets.back(), sources[i]->prefix.set_id, sizes.back(), group_name);
    }
    sources.clear();  // the backup is read: its lock goes
    env.sync_directory(group);
    write_group(env, group, sets);
    for (const auto& h : held) h->committed();

    // 5: every set goes forward, and what the replaced sets left goes
    for (std::size_t i = 0; i < held.size(); ++i) {
        turn_to(to[i]);
        settle_held(env, sets[i], [&](std::uint64_t bytes) { tell(done + bytes); });
        for (std::uint64_t size : sizes[i]) done += size;
    }
    end_group(env, group);
}

}  // namespace files
