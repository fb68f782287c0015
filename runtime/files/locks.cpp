#include "runtime/files/locks.hpp"

#include <cassert>

namespace files {
namespace {

void (*wait_hook)() = nullptr;

}  // namespace

void set_wait_hook(void (*hook)()) {
    wait_hook = hook;
}

void before_wait() {
    if (wait_hook) wait_hook();
}

void take_lock(OsFile& file, std::uint64_t byte, LockKind kind) {
    // a try first, so that the hook runs only before a wait that happens
    if (file.lock(byte, 1, kind, false)) return;
    before_wait();
    file.lock(byte, 1, kind, true);
}

void TxnLock::take(LockLevel level) {
    assert(data_ && level_ == LockLevel::None && level != LockLevel::None);
    take_lock(*data_, kTxnByte,
              level == LockLevel::Shared ? LockKind::Shared : LockKind::Exclusive);
    level_ = level;
}

void TxnLock::drop() noexcept {
    if (level_ == LockLevel::None) return;
    data_->unlock(kTxnByte, 1);
    level_ = LockLevel::None;
}

}  // namespace files
