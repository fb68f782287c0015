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

#include <cstdint>

namespace files {

inline constexpr std::uint64_t kLockBase = std::uint64_t{1} << 40;
inline constexpr std::uint64_t kTxnByte = kLockBase;
inline constexpr std::uint64_t kOpenByte = kLockBase + 1;
inline constexpr std::uint64_t kWriterByte = kLockBase + 2;
inline constexpr std::uint64_t kDenyWriteByte = kLockBase + 3;
inline constexpr std::uint64_t kCreateByte = kLockBase;

}  // namespace files
