/*
 * Wraps another Env to make calls fail on demand and to play out a power loss. Each FaultFile asks
 * its FaultEnv before a write or sync whether to fail, and records the old bytes before they
 * change. Files are tracked by absolute name through a shared Pending, and directory changes in a
 * list; a successful sync drops what it made durable. lose_unsynced and garble_unsynced then work
 * back through what is left. Hooks, counters and a manual clock let a caller watch and steer the
 * run.
 */
#include "runtime/files/fault_env.hpp"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "runtime/files/cipher.hpp"

namespace files {

namespace {

// The name's absolute, normal form: one file's tracking whatever the
// current directory was when a call named it.
std::string absolute_name(const std::string& path) {
    return std::filesystem::absolute(path).lexically_normal().string();
}

std::string directory_of(const std::string& absolute) {
    return std::filesystem::path(absolute).parent_path().string();
}

}  // namespace

// One open description over a file of the base Env. It holds a reference to its FaultEnv, which
// therefore has to outlive it. The mapping and lock settings are copied at opening, so changing
// them later affects only files opened afterwards.
class FaultFile final : public OsFile {
public:
    FaultFile(FaultEnv& env, std::string path, FaultEnv::PendingPtr pending,
              std::unique_ptr<OsFile> base)
        : env_(env),
          path_(std::move(path)),
          pending_(std::move(pending)),
          base_(std::move(base)),
          mapping_(env.mapping_),
          locks_exclude_(env.locks_exclude_) {}

    std::size_t read(std::uint64_t offset, void* data, std::size_t size) override {
        ++env_.counts_.reads;
        // The hooks run around the base read, so one can change the file just before the bytes are
        // fetched or just after.
        if (env_.on_read_) env_.on_read_(path_, offset);
        std::size_t got = base_->read(offset, data, size);
        if (env_.on_read_done_) env_.on_read_done_(path_, offset);
        return got;
    }

    // The order counts: ask for a fault, keep the old bytes, then write. Recording after the write
    // would save the new bytes as the old ones. A refused write leaves neither a record nor a
    // change.
    void write(std::uint64_t offset, const void* data, std::size_t size) override {
        ++env_.counts_.writes;
        bool half = false;
        int err = env_.before_write(&half);
        if (err != 0 && !half) fail(err, OsCall::Write);
        assert(!env_.repaired_ && "a file wrote after lose_unsynced() or garble_unsynced()");
        if (env_.on_write_) env_.on_write_(path_, offset, size);
        remember(offset, size);
        // A short write puts down the first half and then fails: of 4096 bytes, 2048 reach the
        // file. The whole range has been recorded, so the half can be undone.
        base_->write(offset, data, half ? size / 2 : size);
        if (half) fail(EIO, OsCall::Write);
    }

    void sync() override {
        ++env_.counts_.syncs;
        if (int err = env_.before_sync(); err != 0) fail(err, OsCall::Sync);
        base_->sync();
        // Reached only when the base sync did not throw; after a failed sync the records stay, and
        // the writes can still be lost.
        pending_->undo.clear();
        pending_->synced_size = base_->size();
    }

    std::uint64_t size() override { return base_->size(); }

    void truncate(std::uint64_t bytes) override {
        bool half = false;
        // A truncation counts as a write for the armed faults. Where a short write is due it fails
        // outright, with nothing cut.
        if (int err = env_.before_write(&half); err != 0) fail(err, OsCall::Truncate);
        assert(!env_.repaired_ && "a file wrote after lose_unsynced() or garble_unsynced()");
        std::uint64_t old = base_->size();
        // Only shrinking loses bytes. Cutting 8192 to 4096 records the upper 4096; growth needs no
        // record, as repair cuts the file back to its synced size.
        if (bytes < old) remember(bytes, static_cast<std::size_t>(old - bytes));
        base_->truncate(bytes);
    }

    bool lock(std::uint64_t start, std::uint64_t length, LockKind kind, bool wait) override {
        if (env_.on_lock_) env_.on_lock_(path_, start, kind);
        // With locks_exclude_ off every lock is granted without asking the base, as on a file
        // system whose locks keep nobody apart. unlock and lock_conflicts then leave the base
        // alone too.
        bool taken = !locks_exclude_ || base_->lock(start, length, kind, wait);
        ++(taken ? env_.counts_.lock_takes : env_.counts_.lock_refusals);
        return taken;
    }
    void unlock(std::uint64_t start, std::uint64_t length) noexcept override {
        ++env_.counts_.lock_drops;
        if (locks_exclude_) base_->unlock(start, length);
    }
    bool lock_conflicts(std::uint64_t start, std::uint64_t length, LockKind kind) override {
        return locks_exclude_ && base_->lock_conflicts(start, length, kind);
    }
    const unsigned char* map_head(std::size_t size) override {
        return mapping_ ? base_->map_head(size) : nullptr;
    }

private:
    [[noreturn]] void fail(int err, OsCall call) const { throw Error::os(err, call, path_); }

    // Keeps what [offset, offset + size) held within the file, to undo it.
    void remember(std::uint64_t offset, std::size_t size) {
        std::uint64_t now = base_->size();
        FaultEnv::Undo u{offset, size, {}};
        if (offset < now) {
            // Keeps only what lay inside the file: a write of 50 bytes at 80 in a 100-byte file
            // saves 20. The second resize trims to what was really read.
            u.old.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, now - offset)));
            // Reads through base_, so recording sets off no hook and does not change the read
            // count.
            u.old.resize(base_->read(offset, u.old.data(), u.old.size()));
        }
        pending_->undo.push_back(std::move(u));
    }

    FaultEnv& env_;
    std::string path_;
    FaultEnv::PendingPtr pending_;  // the file's, under whichever name it has now
    std::unique_ptr<OsFile> base_;
    bool mapping_;
    bool locks_exclude_;
};

FaultEnv::FaultEnv(Env& base) : base_(base) {}
FaultEnv::~FaultEnv() = default;

// n is the number of writes let through first. With writes_ at 5 and n = 2 the fault is set for 7:
// writes 5 and 6 succeed, the next fails. The other arming methods count in the same way.
void FaultEnv::fail_write_after(int n, int err) {
    fail_write_at_ = writes_ + n;
    fail_write_err_ = err;
}
void FaultEnv::fail_sync_after(int n, int err) {
    fail_sync_at_ = syncs_ + n;
    fail_sync_err_ = err;
}
void FaultEnv::short_write_after(int n) {
    short_at_ = writes_ + n;
}
void FaultEnv::stop_after(int n) {
    stop_at_ = writes_ + n;
}
void FaultEnv::stop_at_directory_call(int n) {
    stop_directory_at_ = directory_calls_ + n;
}
void FaultEnv::fail_directory_call_after(int n, int err) {
    fail_directory_at_ = directory_calls_ + n;
    fail_directory_err_ = err;
}
// Disarms the faults and lets a stopped Env go on. The counters run on, and repaired_ is not
// reset, so files still may not write after a repair.
void FaultEnv::clear_faults() {
    fail_write_at_ = fail_sync_at_ = short_at_ = stop_at_ = fail_directory_at_ = -1;
    stop_directory_at_ = -1;
    stopped_ = false;
}

// Gives the errno to fail with, or 0, and sets *half for a short write. A failed or short write
// happens once and disarms itself, while a stop lasts until clear_faults. Calls refused after a
// stop do not advance writes_.
int FaultEnv::before_write(bool* half) {
    if (stopped_) return EIO;
    int n = writes_++;
    if (n == stop_at_) {
        stopped_ = true;
        return EIO;
    }
    if (n == fail_write_at_) {
        fail_write_at_ = -1;
        return fail_write_err_;
    }
    if (n == short_at_) {
        short_at_ = -1;
        *half = true;
        return EIO;
    }
    return 0;
}

int FaultEnv::before_sync() {
    if (stopped_) return EIO;
    int n = syncs_++;
    if (n == fail_sync_at_) {
        fail_sync_at_ = -1;
        return fail_sync_err_;
    }
    return 0;
}

// Counts changes to names and directory syncs. Unlike a write, a call is counted even after a
// stop. Stopping here sets the same stopped_ flag, so writes and syncs are refused from then on as
// well.
void FaultEnv::before_directory_call(OsCall call, const std::string& path) {
    const int n = directory_calls_++;
    if (n == stop_directory_at_) stopped_ = true;
    if (n == fail_directory_at_) {
        fail_directory_at_ = -1;
        throw Error::os(fail_directory_err_, call, path);
    }
    if (stopped_) throw Error::os(EIO, call, path);
}

// Finds or starts the record of a file. What a file holds when first tracked counts as durable, so
// its size then becomes the synced size.
FaultEnv::PendingPtr& FaultEnv::tracked(const std::string& name) {
    PendingPtr& p = names_[name];
    if (!p) {
        p = std::make_shared<Pending>();
        try {
            p->synced_size = base_.open(name, OpenMode::ReadOnly)->size();
        } catch (const Error&) {
            // no file there (yet): nothing of it to undo
        }
    }
    return p;
}

// Has to run before the base call that removes or replaces the name, while the bytes can still be
// read. With no file there, change.gone stays empty and undoing puts nothing back.
void FaultEnv::keep_file(const std::string& name, DirectoryChange& change) {
    std::unique_ptr<OsFile> f;
    try {
        f = base_.open(name, OpenMode::ReadOnly);
    } catch (const Error&) {
        return;  // none there, or nothing this Env could put back (a link)
    }
    change.gone = tracked(name);
    change.gone_bytes.resize(static_cast<std::size_t>(f->size()));
    change.gone_bytes.resize(f->read(0, change.gone_bytes.data(), change.gone_bytes.size()));
}

std::unique_ptr<OsFile> FaultEnv::open(const std::string& path, OpenMode mode) {
    // Asked before the base open, which may itself create the file. Only an open that makes a new
    // name counts as a directory call.
    const bool existed = base_.exists(path);
    const bool makes = !existed && mode != OpenMode::ReadOnly && mode != OpenMode::ReadWrite;
    if (makes) before_directory_call(OsCall::Open, path);
    std::unique_ptr<OsFile> base = base_.open(path, mode);
    const std::string name = absolute_name(path);
    PendingPtr& p = tracked(name);
    if (!existed || mode == OpenMode::Truncate || mode == OpenMode::CreateNew) {
        // emptied: nothing it held before counts (the same file for every
        // description of it still open)
        p->undo.clear();
        p->synced_size = 0;
    }
    if (makes) unsynced_directory_.emplace_back(DirectoryChange::Made, directory_of(name), name);
    // The file gets the path as the caller gave it, for hooks and errors; tracking goes by the
    // absolute name.
    return std::make_unique<FaultFile>(*this, path, p, std::move(base));
}

void FaultEnv::remove(const std::string& path) {
    before_directory_call(OsCall::Remove, path);
    const std::string name = absolute_name(path);
    DirectoryChange change(DirectoryChange::Removed, directory_of(name), name);
    keep_file(name, change);
    base_.remove(path);
    // Only the name is forgotten. The Pending lives on in descriptions still open and in the
    // recorded change.
    names_.erase(name);
    // Recorded after the base call, so a remove that was refused leaves nothing to undo.
    unsynced_directory_.push_back(std::move(change));
}

void FaultEnv::rename(const std::string& from, const std::string& to) {
    ++renames_;
    before_directory_call(OsCall::Rename, to);
    const std::string old_name = absolute_name(from), name = absolute_name(to);
    DirectoryChange change(DirectoryChange::Renamed, directory_of(name), name, old_name);
    keep_file(name, change);
    base_.rename(from, to);
    // The Pending moves with the file, so writes not yet synced under the old name can still be
    // undone under the new one.
    names_[name] = tracked(old_name);
    names_.erase(old_name);
    unsynced_directory_.push_back(std::move(change));
}

void FaultEnv::link(const std::string& from, const std::string& to) {
    before_directory_call(OsCall::Link, to);
    base_.link(from, to);
    const std::string name = absolute_name(to);
    names_[name] = tracked(absolute_name(from));  // one file, two names
    unsynced_directory_.emplace_back(DirectoryChange::Linked, directory_of(name), name);
}

void FaultEnv::sync_directory(const std::string& path) {
    before_directory_call(OsCall::SyncDirectory, path);
    base_.sync_directory(path);
    const std::string directory = directory_of(absolute_name(path));
    // Changes in other directories stay on the list and can still be lost.
    std::erase_if(unsynced_directory_,
                  [&](const DirectoryChange& c) { return c.directory == directory; });
}

// Takes back one change to a name, working on base_ directly so that no fault or counter
// interferes. It relies on the later changes having been undone already.
void FaultEnv::undo(const DirectoryChange& change) {
    auto drop = [&](const std::string& name) {
        try {
            base_.remove(name);
        } catch (const Error&) {
            // gone already
        }
        names_.erase(name);
    };
    auto put_back = [&](const DirectoryChange& c) {
        if (!c.gone) return;
        auto f = base_.open(c.name, OpenMode::Truncate);
        f->write(0, c.gone_bytes.data(), c.gone_bytes.size());
        // The bytes put back may include writes that were never synced. Restoring their Pending
        // under the name lets repair undo those next.
        names_[c.name] = c.gone;
    };
    switch (change.kind) {
        case DirectoryChange::Made:
        case DirectoryChange::Linked:
            drop(change.name);
            break;
        case DirectoryChange::Renamed:
            if (base_.exists(change.name)) {
                // The renamed file goes back first, which frees the name for the file it had
                // replaced.
                base_.rename(change.name, change.from);
                PendingPtr moved = tracked(change.name);
                names_.erase(change.name);
                names_[change.from] = std::move(moved);
            }
            put_back(change);
            break;
        case DirectoryChange::Removed:
            put_back(change);
            break;
    }
}

// Restores names before contents, since the second step finds files through names_. From here on
// an open FaultFile that writes trips its assertion.
void FaultEnv::repair(bool garble) {
    repaired_ = true;
    // Newest first, so each change is undone in the state it left behind: after creating A and
    // renaming it to B, B becomes A again and then A is removed.
    for (auto it = unsynced_directory_.rbegin(); it != unsynced_directory_.rend(); ++it) undo(*it);
    unsynced_directory_.clear();
    // a file with several names is repaired through each: the same bytes again
    for (auto& [name, p] : names_) {
        std::unique_ptr<OsFile> f;
        try {
            f = base_.open(name, OpenMode::ReadWrite);
        } catch (const Error&) {
            continue;  // no file under the name: nothing of it to undo
        }
        // Newest first here too. If a byte went from 1 to 2 to 3, the records hold 1 and then 2;
        // going backwards writes 2, then 1, while going forwards would end at 2.
        for (auto it = p->undo.rbegin(); it != p->undo.rend(); ++it) {
            if (garble) {
                // Garbling fills the whole recorded range with noise, even the part past the old
                // end, which is why the file is not cut back below.
                std::vector<unsigned char> noise(it->size);
                random_bytes(noise.data(), noise.size());
                f->write(it->offset, noise.data(), noise.size());
            } else if (!it->old.empty()) {
                f->write(it->offset, it->old.data(), it->old.size());
            }
        }
        if (f->size() > p->synced_size && !garble) f->truncate(p->synced_size);
    }
    // A separate pass, because names may share one Pending: clearing it in the loop above would
    // leave the second name nothing to undo. The repaired contents then count as synced.
    for (auto& [name, p] : names_) {
        p->undo.clear();
        try {
            p->synced_size = base_.open(name, OpenMode::ReadOnly)->size();
        } catch (const Error&) {
        }
    }
}

void FaultEnv::lose_unsynced() {
    repair(false);
}
void FaultEnv::garble_unsynced() {
    repair(true);
}

void FaultEnv::use_manual_clock() {
    manual_ = true;
    // Starts from the real clock, so monotonic time does not jump when the manual clock takes
    // over.
    clock_us_ = base_.monotonic_ms() * 1000;
    wall_base_ = base_.wall_ms();
}
// Shows only with the manual clock on; otherwise the times come from the base, and
// use_manual_clock overwrites whatever was added before.
void FaultEnv::advance_ms(std::int64_t ms) {
    clock_us_ += ms * 1000;
}
std::int64_t FaultEnv::monotonic_ms() {
    return manual_ ? clock_us_ / 1000 : base_.monotonic_ms();
}
std::int64_t FaultEnv::wall_ms() {
    return manual_ ? wall_base_ + clock_us_ / 1000 : base_.wall_ms();
}
void FaultEnv::sleep_ms(int milliseconds) {
    // Goes through sleep_us, so sleeps of both kinds meet one total, one hook and one clock: 20 ms
    // adds 20000 to slept_us_.
    sleep_us(milliseconds * 1000);
}
void FaultEnv::sleep_us(int microseconds) {
    slept_us_ += microseconds;
    // The hook runs before the time passes, so it still sees the clock as it was when the sleep
    // began.
    if (on_sleep_) on_sleep_();
    // The manual clock moves on without waiting. It is kept in microseconds so that short sleeps
    // add up: four of 250 move monotonic_ms by 1.
    if (manual_)
        clock_us_ += microseconds;
    else
        base_.sleep_us(microseconds);
}

}  // namespace files
