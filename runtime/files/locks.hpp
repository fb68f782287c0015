#pragma once
// Bytes of the data file that no data uses, locked to coordinate stations:
// - kTxnByte: shared for the length of a reading operation, exclusive for a
//   writing one.
// - kOpenByte: shared by every station that has the file open; BUILD and a
//   creation in progress hold it exclusively.
// - kWriterByte: shared by every station open for all to read and write.
// - kDenyWriteByte: shared by every station open with the others only
//   reading. A station tests the opposite byte exclusively after taking its
//   own, so the two ways of opening never coexist.
// - station_byte(id): exclusive, held by the station of that id for as long
//   as it has the file open to write: a hold mark whose station's byte is
//   free was left by a station that is gone.
// On the journal file, kCreateByte serialises the creation of a file set.
//
// And the one way the services wait for another station (Wait): the hooks
// the program set (set_before_wait, set_wait_notice) around each such wait,
// and the limit it set (set_wait_limit_ms) to each.

#include <cassert>
#include <cstdint>
#include <string>

#include "runtime/files/env.hpp"

namespace files {

inline constexpr std::uint64_t kLockBase = std::uint64_t{1} << 40;
inline constexpr std::uint64_t kTxnByte = kLockBase;
inline constexpr std::uint64_t kOpenByte = kLockBase + 1;
inline constexpr std::uint64_t kWriterByte = kLockBase + 2;
inline constexpr std::uint64_t kDenyWriteByte = kLockBase + 3;
inline constexpr std::uint64_t kCreateByte = kLockBase;

// Station ids are drawn at random from [1, 2^62), so that each has a byte of
// its own in [2^62, 2^63), the top of the range a lock can name. An id from
// outside (a hold mark written by another program) maps into it too.
inline constexpr std::uint64_t kStationBase = std::uint64_t{1} << 62;
inline constexpr std::uint64_t kStationIds = kStationBase - 1;  // as a mask
inline constexpr std::uint64_t station_byte(std::uint64_t station) {
    return kStationBase + (station & kStationIds);
}
// Bytes [2^61, 2^62) are for a moment's probe of the file system's locks.
inline constexpr std::uint64_t kProbeBase = std::uint64_t{1} << 61;

// Whether the file system keeps the locks of two open file descriptions of
// one file apart, as every station's locks rely on: a byte taken through
// `holder` (exclusively where it may write, else shared) is seen from
// `other` and, where `holder` may write, refused to it; and it is seen free
// once given up. A share that takes every station's locks as one
// owner's (a FUSE daemon forwarding them as its own POSIX locks) grants
// both, and one that keeps them only on each client (NFS mounted with
// nolock) shows nothing of another machine's: such a share is no place for
// several stations.
bool locks_keep_apart(OsFile& holder, OsFile& other, bool holder_writes);
// The same with a second description of `file` opened as `path` (for
// writing where `file` is; a station that only reads tries that too, since
// only an exclusive lock shows what keeps it out); fatal 96 when they are not
// kept apart. Checked before anything is read or written under the locks of
// `file`.
void check_locks_keep_apart(OsFile& file, Env& env, const std::string& path, bool writable);

// How long a wait on another station lasts before the program is told, so
// that it can say so.
inline constexpr int kWaitNoticeMs = 1000;

void set_wait_hook(void (*hook)());
void set_wait_notice_hooks(void (*shown)(), void (*ended)());
void set_wait_limit(int milliseconds);  // 0: none

// One wait on another station: the program's hook before it (so the screen
// is shown), its notice once the wait has lasted kWaitNoticeMs, and the end
// of the notice when the wait ends.
class Wait {
public:
    explicit Wait(Env& env);  // the wait begins
    ~Wait();
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;

    // Sleeps on the Env's clock, then tells the program once the wait has
    // lasted kWaitNoticeMs; once it has lasted the wait limit, throws fatal
    // kWaitGivenUp.
    void sleep_ms(int ms);
    void sleep_us(int us);
    std::int64_t elapsed_ms() const { return env_.monotonic_ms() - start_; }
    bool noticed() const { return noticed_; }
    static bool limited();  // a wait limit is set

private:
    void notice_when_due();

    Env& env_;
    std::int64_t start_;
    bool noticed_ = false;
};

// Takes the lock on one byte, waiting while another station's lock conflicts:
// tried again after pauses that grow from a few microseconds (an operation
// lasts well under a millisecond) until the wait has lasted kWaitNoticeMs, so
// that the program is told in time, then blocking (a signal still ends the
// program), or under a wait limit trying on until it gives up.
void take_lock(OsFile& file, Env& env, std::uint64_t byte, LockKind kind);

enum class LockLevel { None, Shared, Exclusive };

// This station's lock on a set's kTxnByte, and how far it holds it.
class TxnLock {
public:
    // The data file the lock lives on (nullptr: closed, its locks gone with
    // it) and the Env that waits for it; no lock is held. REQUIRES: none
    // held, unless closing.
    void bind(OsFile* data, Env* env) {
        assert(!data || level_ == LockLevel::None);
        data_ = data;
        env_ = env;
        level_ = LockLevel::None;
    }
    LockLevel level() const { return level_; }
    // REQUIRES: no lock held, level not None.
    void take(LockLevel level);
    void drop() noexcept;

private:
    OsFile* data_ = nullptr;
    Env* env_ = nullptr;
    LockLevel level_ = LockLevel::None;
};

}  // namespace files
