#include "runtime/files/locks.hpp"

#include <algorithm>
#include <cassert>
#include <string>

#include "runtime/files/cipher.hpp"
#include "runtime/files/codes.hpp"

namespace files {
namespace {

void (*wait_hook)() = nullptr;
void (*notice_shown)() = nullptr;
void (*notice_ended)() = nullptr;
int wait_limit_ms = 0;

// The pauses between two tries of a lock, in microseconds: the first as long
// as a short operation, then doubled up to the longest.
constexpr int kFirstPauseUs = 20;
constexpr int kLongestPauseUs = 2000;

}  // namespace

void set_wait_hook(void (*hook)()) {
    wait_hook = hook;
}

void set_wait_notice_hooks(void (*shown)(), void (*ended)()) {
    notice_shown = shown;
    notice_ended = ended;
}

void set_wait_limit(int milliseconds) {
    wait_limit_ms = milliseconds;
}

bool Wait::limited() {
    return wait_limit_ms > 0;
}

Wait::Wait(Env& env) : env_(env), start_(env.monotonic_ms()) {
    if (wait_hook) wait_hook();
}

Wait::~Wait() {
    if (noticed_ && notice_ended) notice_ended();
}

void Wait::sleep_ms(int ms) {
    env_.sleep_ms(ms);
    notice_when_due();
}

void Wait::sleep_us(int us) {
    env_.sleep_us(us);
    notice_when_due();
}

void Wait::notice_when_due() {
    const std::int64_t waited = elapsed_ms();
    if (!noticed_ && waited >= kWaitNoticeMs) {
        noticed_ = true;
        if (notice_shown) notice_shown();
    }
    if (limited() && waited >= wait_limit_ms)
        throw Error::fatal(kWaitGivenUp, "another station kept the file locked for " +
                                             std::to_string(waited) + " ms");
}

void take_lock(OsFile& file, Env& env, std::uint64_t byte, LockKind kind) {
    // a try first, so that the hooks run only for a wait that happens
    if (file.lock(byte, 1, kind, false)) return;
    Wait wait(env);
    for (int pause = kFirstPauseUs; !file.lock(byte, 1, kind, false);
         pause = std::min(2 * pause, kLongestPauseUs)) {
        if (wait.noticed() && !Wait::limited()) {
            file.lock(byte, 1, kind, true);
            return;
        }
        wait.sleep_us(pause);
    }
}

bool locks_keep_apart(OsFile& holder, OsFile& other, bool holder_writes) {
    // the lock held conflicts with the one asked; a description open only to
    // read may ask a shared lock only
    const LockKind held = holder_writes ? LockKind::Exclusive : LockKind::Shared;
    const LockKind asked = holder_writes ? LockKind::Shared : LockKind::Exclusive;
    // a byte of its own, so that stations probing at once do not meet
    for (int tries = 0; tries < 8; ++tries) {
        std::uint64_t r = 0;
        random_bytes(&r, sizeof r);
        const std::uint64_t byte = kProbeBase + (r & (kProbeBase - 1));
        if (!holder.lock(byte, 1, held, false)) continue;
        bool refused = true;
        if (holder_writes) {
            refused = !other.lock(byte, 1, asked, false);
            if (!refused) other.unlock(byte, 1);
        }
        const bool seen = other.lock_conflicts(byte, 1, asked);
        holder.unlock(byte, 1);
        return refused && seen && !other.lock_conflicts(byte, 1, asked);
    }
    return false;  // no byte of the range could be taken: nothing here is as it should be
}

void check_locks_keep_apart(OsFile& file, Env& env, const std::string& path, bool writable) {
    bool kept = false;
    if (writable) {
        kept = locks_keep_apart(file, *env.open(path, OpenMode::ReadWrite), true);
    } else {
        // Only reading: an exclusive lock, the one that must keep this
        // station out, needs a description that may write, where the system
        // gives one; else what the lock table shows is all there is to see.
        std::unique_ptr<OsFile> other;
        try {
            other = env.open(path, OpenMode::ReadWrite);
        } catch (const Error& e) {
            if (!e.refused_open()) throw;
        }
        kept = other ? locks_keep_apart(*other, file, true)
                     : locks_keep_apart(file, *env.open(path, OpenMode::ReadOnly), false);
    }
    if (!kept)
        throw Error::fatal(kLocksFail, path +
                                           ": the file system's locks do not keep stations apart "
                                           "(a lock through one descriptor is not seen through "
                                           "another); nothing was read or written");
}

void TxnLock::take(LockLevel level) {
    assert(data_ && env_ && level_ == LockLevel::None && level != LockLevel::None);
    take_lock(*data_, *env_, kTxnByte,
              level == LockLevel::Shared ? LockKind::Shared : LockKind::Exclusive);
    level_ = level;
}

void TxnLock::drop() noexcept {
    if (level_ == LockLevel::None) return;
    data_->unlock(kTxnByte, 1);
    level_ = LockLevel::None;
}

}  // namespace files
