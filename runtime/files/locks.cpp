#include "runtime/files/locks.hpp"

#include <algorithm>
#include <cassert>

#include "runtime/files/cipher.hpp"
#include "runtime/files/codes.hpp"

namespace files {
namespace {

void (*wait_hook)() = nullptr;
void (*notice_shown)() = nullptr;
void (*notice_ended)() = nullptr;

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
    if (!noticed_ && elapsed_ms() >= kWaitNoticeMs) {
        noticed_ = true;
        if (notice_shown) notice_shown();
    }
}

void take_lock(OsFile& file, Env& env, std::uint64_t byte, LockKind kind) {
    // a try first, so that the hooks run only for a wait that happens
    if (file.lock(byte, 1, kind, false)) return;
    Wait wait(env);
    for (int pause = kFirstPauseUs; !file.lock(byte, 1, kind, false);
         pause = std::min(2 * pause, kLongestPauseUs)) {
        if (wait.noticed()) {
            file.lock(byte, 1, kind, true);
            return;
        }
        wait.sleep_us(pause);
    }
}

bool locks_keep_apart(OsFile& mine, OsFile& other, bool writable) {
    // what conflicts with mine, and what a description open only to read may ask
    const LockKind held = writable ? LockKind::Exclusive : LockKind::Shared;
    const LockKind asked = writable ? LockKind::Shared : LockKind::Exclusive;
    // a byte of its own, so that stations probing at once do not meet
    for (int tries = 0; tries < 8; ++tries) {
        std::uint64_t r = 0;
        random_bytes(&r, sizeof r);
        const std::uint64_t byte = kProbeBase + (r & (kProbeBase - 1));
        if (!mine.lock(byte, 1, held, false)) continue;
        bool refused = true;
        if (writable) {
            refused = !other.lock(byte, 1, asked, false);
            if (!refused) other.unlock(byte, 1);
        }
        const bool seen = other.lock_conflicts(byte, 1, asked);
        mine.unlock(byte, 1);
        return refused && seen && !other.lock_conflicts(byte, 1, asked);
    }
    return false;  // no byte of the range could be taken: nothing here is as it should be
}

void check_locks_keep_apart(OsFile& file, Env& env, const std::string& path, bool writable) {
    std::unique_ptr<OsFile> other =
        env.open(path, writable ? OpenMode::ReadWrite : OpenMode::ReadOnly);
    if (!locks_keep_apart(file, *other, writable))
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
