#pragma once
// Putting a backup's file sets in place of a directory's, all as one: a stop
// at any instant, a power failure included, leaves every set as it was or
// every set as the backup's, never a mix (FORMAT.md, "Restore").
//
// It is the rekey's move (rekey.hpp) with the backup's bytes in the
// temporaries, and one group file as the commit of every set's move:
//
// 1. Every set taken as the rekey takes it: its sharing lock exclusively (no
//    station has it open; fatal 93 otherwise) and its operation lock (a
//    check ends first). A move a stopped rekey or restore left is settled.
// 2. For each set, each backup file copied into the temporary
//    "<file>.RKY" beside the file it replaces (the data file's commit mark
//    clear and its epoch past both the backup's and the replaced one's);
//    each synced, then the directory.
// 3. Each set's marker written, naming the group file "<first stem>.RST";
//    the directory synced. Without the group file every marker is as none.
// 4. The group file made (whole under a temporary name, then renamed) and
//    the directory synced: the commit. From here every set goes forward.
// 5. Each set's temporaries copied over its files in place and its journal
//    emptied (rekey.hpp's step 3, which any opening also does), then the
//    group file removed; temporaries of a creation or BUILD ("<file>.TMP")
//    go too, so nothing of the replaced sets is left beside the restored.

#include <functional>
#include <string>
#include <vector>

#include "runtime/files/declarations.hpp"
#include "runtime/files/env.hpp"

namespace files {

// The group file of a restore of `sets`: beside the first set's files.
std::string restore_group_path(const std::vector<FileDecl>& sets);

// Puts the sets `from` in place of `to` (the same sets, in the same order,
// declared alike). Throws Error; the files of `to` are then as they were, or
// (a failure after the commit) left for any opening to finish. `progress`
// counts bytes, up to twice the backup's; `at_set` is told each set it turns
// to. REQUIRES: `from` checked whole; this process has nothing of `to`
// open.
void restore_from(Env& env, const std::vector<FileDecl>& from, const std::vector<FileDecl>& to,
                  const std::function<void(std::uint64_t done, std::uint64_t total)>& progress,
                  const std::function<void(const FileDecl&)>& at_set);

}  // namespace files
