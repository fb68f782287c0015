#pragma once
// Where a station started by a test works. Normally the directory it is
// started in. A share whose file system is reached through several mounts of
// one directory (scripts/share-stations) lists them in LOANDEX_STATION_MOUNTS,
// separated by colons, each the directory LOANDEX_TEST_TMP names as seen
// through one mount: the stations a process starts are handed them in turn,
// each working in the same place below its own mount.

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// The mounts listed in LOANDEX_STATION_MOUNTS; empty when it is unset.
std::vector<std::filesystem::path> station_mounts();

// The directory the next station started in `here` works in. Throws
// std::runtime_error when mounts are listed and `here` is not below
// LOANDEX_TEST_TMP.
std::filesystem::path next_station_dir(const std::filesystem::path& here);

// Whether the share these tests run on has locks that keep stations apart:
// false only when LOANDEX_SHARE_LOCKS is "unsound" (told by the script that
// set such a share up).
bool share_locks_sound();

// The text of the report a station ends with on a share whose locks do not
// keep stations apart.
inline const std::string kUnsoundLocksReport = "the file system's locks do not keep stations apart";

}  // namespace test_support
