#pragma once
// An Env for tests: faults on demand, a simulated crash, and a clock that
// moves only when told (or when a wait sleeps), over another Env.
//
// Faults count write-like calls (write, truncate) from the moment they are
// armed; directory calls (a name made by opening, rename, link, remove, the
// directory's sync) are counted apart and fail on their own arming. A crash
// is simulated in two steps: stop_after(n) lets n more write-like calls
// through (stop_at_directory_call(n): n more directory calls) and then fails
// every write, truncate, sync and directory call with EIO, as if the station
// died there (what it wrote stays, as the system keeps it for a killed
// process); lose_unsynced() or garble_unsynced() then also take away, or
// scramble, whatever was written since each file's last sync, and undo every
// directory change since the last sync of its directory (a new name gone, a
// renamed file back under its old name and what the new name held back under
// it, a removed one back), as a power failure would on a file system that
// does not order directory entries. A failing call throws the Error the
// system's would (EIO unless told).
//
// It also counts the calls that cost a trip to the file server on a network
// file system (counts()), so that tests and benchmarks can pin what an
// operation costs there.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/files/env.hpp"

namespace files {

struct OsCounts {
    int lock_takes = 0;     // lock calls that took a lock
    int lock_refusals = 0;  // lock calls without wait that another station's lock refused
    int lock_drops = 0;     // unlock calls
    int reads = 0;
    int writes = 0;
    int syncs = 0;

    friend OsCounts operator-(OsCounts a, const OsCounts& b) {
        a.lock_takes -= b.lock_takes;
        a.lock_refusals -= b.lock_refusals;
        a.lock_drops -= b.lock_drops;
        a.reads -= b.reads;
        a.writes -= b.writes;
        a.syncs -= b.syncs;
        return a;
    }
};

class FaultEnv final : public Env {
public:
    explicit FaultEnv(Env& base = posix_env());
    ~FaultEnv() override;

    // The next write fails with err after n more writes succeed (once).
    void fail_write_after(int n, int err = 5 /* EIO */);
    // The next sync fails with err after n more syncs succeed (once).
    void fail_sync_after(int n, int err = 5);
    // After n more writes, one write puts only its first half on disk and fails.
    void short_write_after(int n);
    // After n more writes, every write, truncate, sync and directory call
    // fails: the station stopped.
    void stop_after(int n);
    // The same from the directory call after n more on.
    void stop_at_directory_call(int n);
    // The directory call after n more succeed fails with err (once).
    void fail_directory_call_after(int n, int err = 5);
    void clear_faults();
    // Off: files opened from now on offer no mapping, as on a network file
    // system, so every operation takes the lock.
    void set_mapping(bool on) { mapping_ = on; }
    // Off: files opened from now on are granted every lock and see none, as
    // on a share whose locks do not keep stations apart.
    void set_locks_exclude(bool on) { locks_exclude_ = on; }
    bool stopped() const { return stopped_; }
    // Writes and truncates so far.
    int writes() const { return writes_; }
    // Directory calls so far, and the renames among them.
    int directory_calls() const { return directory_calls_; }
    int renames() const { return renames_; }
    // The calls of every file of this Env so far.
    const OsCounts& counts() const { return counts_; }

    // A power failure: every directory change since its directory's last
    // sync is undone, and what was written since each file's last sync is
    // undone / overwritten with random bytes. REQUIRES: no File of this Env
    // writes afterwards.
    void lose_unsynced();
    void garble_unsynced();

    // From now on the clocks stand still except through advance_ms() and
    // sleep_ms() or sleep_us(), which move them instead of sleeping.
    void use_manual_clock();
    void advance_ms(std::int64_t ms);
    // Called at every sleep_ms and sleep_us, before the clock moves: another
    // station's doings while this one waits.
    void on_sleep(std::function<void()> fn) { on_sleep_ = std::move(fn); }
    // Called before every read: another station's doings while this one
    // reads (path, offset).
    void on_read(std::function<void(const std::string&, std::uint64_t)> fn) {
        on_read_ = std::move(fn);
    }
    // The same, once the read is done.
    void on_read_done(std::function<void(const std::string&, std::uint64_t)> fn) {
        on_read_done_ = std::move(fn);
    }
    // Called before every write that goes through (path, offset, size).
    void on_write(std::function<void(const std::string&, std::uint64_t, std::size_t)> fn) {
        on_write_ = std::move(fn);
    }
    // Called before every lock call (path, first byte, kind): another
    // station's doings just before this one locks.
    void on_lock(std::function<void(const std::string&, std::uint64_t, LockKind)> fn) {
        on_lock_ = std::move(fn);
    }
    // Milliseconds slept through sleep_ms and sleep_us so far.
    std::int64_t slept_ms() const { return slept_us_ / 1000; }

    std::unique_ptr<OsFile> open(const std::string& path, OpenMode mode) override;
    void remove(const std::string& path) override;
    void rename(const std::string& from, const std::string& to) override;
    void link(const std::string& from, const std::string& to) override;
    void sync_directory(const std::string& path) override;
    bool exists(const std::string& path) override { return base_.exists(path); }
    std::int64_t monotonic_ms() override;
    std::int64_t wall_ms() override;
    void sleep_ms(int milliseconds) override;
    void sleep_us(int microseconds) override;

private:
    friend class FaultFile;
    struct Undo {
        std::uint64_t offset;
        std::size_t size;                // bytes written
        std::vector<unsigned char> old;  // bytes the write replaced (within the old size)
    };
    // A file as the disk holds it, whatever its names: what it held at its
    // last sync and the writes since.
    struct Pending {
        std::uint64_t synced_size = 0;
        std::vector<Undo> undo;
    };
    using PendingPtr = std::shared_ptr<Pending>;
    // A directory change not yet made durable by its directory's sync.
    struct DirectoryChange {
        enum Kind { Made, Linked, Renamed, Removed };
        DirectoryChange(Kind k, std::string dir, std::string made, std::string old = {})
            : kind(k), directory(std::move(dir)), name(std::move(made)), from(std::move(old)) {}

        Kind kind;
        std::string directory;  // the one whose sync keeps it
        std::string name;       // the name made, linked, renamed to or removed
        std::string from;       // Renamed: the old name
        // The file the change took a name from (Renamed: one replaced; Removed:
        // the one removed), with its bytes then, to put back.
        PendingPtr gone;
        std::string gone_bytes;
    };
    // 0 go on, else the errno the call fails with; *half for a short write.
    int before_write(bool* half);
    int before_sync();
    // Throws when this directory call is the one to fail or the station stopped.
    void before_directory_call(OsCall call, const std::string& path);
    // The file's tracking under its absolute name, made when unknown (a file
    // this Env has not seen counts as synced as it is).
    PendingPtr& tracked(const std::string& name);
    // What a name about to lose its file holds (none when it holds no file).
    void keep_file(const std::string& name, DirectoryChange& change);
    void undo(const DirectoryChange& change);
    void repair(bool garble);

    Env& base_;
    std::map<std::string, PendingPtr> names_;  // by absolute, normal name
    std::vector<DirectoryChange> unsynced_directory_;
    int writes_ = 0;
    int directory_calls_ = 0, renames_ = 0, fail_directory_at_ = -1, fail_directory_err_ = 0;
    int stop_directory_at_ = -1;
    int fail_write_at_ = -1, fail_write_err_ = 0;
    int syncs_ = 0, fail_sync_at_ = -1, fail_sync_err_ = 0;
    int short_at_ = -1;
    int stop_at_ = -1;
    bool stopped_ = false;
    bool repaired_ = false;
    bool manual_ = false;
    bool mapping_ = true;
    bool locks_exclude_ = true;
    std::int64_t clock_us_ = 0, wall_base_ = 0, slept_us_ = 0;
    std::function<void()> on_sleep_;
    std::function<void(const std::string&, std::uint64_t)> on_read_, on_read_done_;
    std::function<void(const std::string&, std::uint64_t, LockKind)> on_lock_;
    std::function<void(const std::string&, std::uint64_t, std::size_t)> on_write_;
    OsCounts counts_;
};

}  // namespace files
