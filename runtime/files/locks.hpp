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
// On the journal file, kCreateByte serialises the creation of a file set.
//
// And the one way the services wait for another station's lock: the hook
// the program set (set_before_wait) is called once before each such wait.

#include <cassert>
#include <cstdint>

#include "runtime/files/env.hpp"

namespace files {

inline constexpr std::uint64_t kLockBase = std::uint64_t{1} << 40;
inline constexpr std::uint64_t kTxnByte = kLockBase;
inline constexpr std::uint64_t kOpenByte = kLockBase + 1;
inline constexpr std::uint64_t kWriterByte = kLockBase + 2;
inline constexpr std::uint64_t kDenyWriteByte = kLockBase + 3;
inline constexpr std::uint64_t kCreateByte = kLockBase;

void set_wait_hook(void (*hook)());
// Calls the hook, if one is set. Once per wait, before its first sleep or
// blocking call.
void before_wait();

// Takes the lock on one byte, waiting while another station's lock conflicts.
void take_lock(OsFile& file, std::uint64_t byte, LockKind kind);

enum class LockLevel { None, Shared, Exclusive };

// This station's lock on a set's kTxnByte, and how far it holds it.
class TxnLock {
public:
    // The data file the lock lives on (nullptr: closed, its locks gone with
    // it); no lock is held. REQUIRES: none held, unless closing.
    void bind(OsFile* data) {
        assert(!data || level_ == LockLevel::None);
        data_ = data;
        level_ = LockLevel::None;
    }
    LockLevel level() const { return level_; }
    // REQUIRES: no lock held, level not None.
    void take(LockLevel level);
    void drop() noexcept;

private:
    OsFile* data_ = nullptr;
    LockLevel level_ = LockLevel::None;
};

}  // namespace files
