#include "runtime/files/locks.hpp"

#include <algorithm>
#include <cassert>

namespace files {
namespace {

void (*wait_hook)() = nullptr;
void (*notice_shown)() = nullptr;
void (*notice_ended)() = nullptr;

// The longest pause between two tries of a lock while the wait is polled: a
// lock is mostly given up within milliseconds.
constexpr int kLockPollMs = 8;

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

void Wait::sleep(int ms) {
    env_.sleep_ms(ms);
    if (!noticed_ && elapsed_ms() >= kWaitNoticeMs) {
        noticed_ = true;
        if (notice_shown) notice_shown();
    }
}

void take_lock(OsFile& file, Env& env, std::uint64_t byte, LockKind kind) {
    // a try first, so that the hooks run only for a wait that happens
    if (file.lock(byte, 1, kind, false)) return;
    Wait wait(env);
    for (int pause = 1; !file.lock(byte, 1, kind, false);
         pause = std::min(2 * pause, kLockPollMs)) {
        if (wait.noticed()) {
            file.lock(byte, 1, kind, true);
            return;
        }
        wait.sleep(pause);
    }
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
