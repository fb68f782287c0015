#pragma once
// Moving a file set to another owner secret (the keeper's rekey), so that a
// stop at any instant, a power failure included, leaves the set readable
// with exactly one of the two secrets. The move (FORMAT.md, "Rekey"):
//
// 1. Under the set's sharing lock taken exclusively (no station has the set
//    open, none can open it) and its operation lock (no check reads it),
//    every file is sealed again under the new key into a temporary
//    "<file>.RKY" made afresh (O_EXCL); the temporaries are synced, then the
//    directory.
// 2. The marker "<stem>.RKY" is written and synced, then the directory: from
//    here on the move goes forward. It names the set and each temporary's
//    size, under a checksum.
// 3. Each temporary is copied over its file, the journal emptied, the files
//    synced; then the marker goes, then the temporaries.
//
// The files are rewritten in place, not renamed over: a station that opened
// the files just before the move, and waits for the sharing lock, keeps its
// descriptors, which must then see the moved set rather than an unlinked
// copy of the old one (and the files keep their owner, mode and links).
//
// A stopped move is settled by any station's opening of the set and by the
// next rekey: a marker that checks means every temporary is complete, so
// the copy is made again (no secret needed); temporaries without one are
// removed, since no file had been touched.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/declarations.hpp"
#include "runtime/files/env.hpp"
#include "runtime/files/locks.hpp"
#include "runtime/files/owner_key.hpp"
#include "runtime/files/page_format.hpp"
#include "runtime/files/set_paths.hpp"

namespace files {

// "<stem>.RKY" beside the set's files.
std::string marker_path(const SetPaths& set);
// "<file>.RKY".
std::string temporary_path(const std::string& file);

// What every opening of a set does first: a move that a stopped rekey left
// is finished or undone, under the set's sharing and operation locks taken
// exclusively. While another process holds them (a rekey at work, a station
// finishing the move) it waits for a finished move to end, at most the
// share wait, and leaves temporaries alone. Costs two existence checks when
// no move was left (the data file's temporary is made first and removed
// last). Throws Error (fatal 92) when a finished move is left and this
// station may not write the files.
void settle_stopped_rekey(Env& env, const SetPaths& set);

// Whether a move is left to finish: its marker stands and checks (and its
// group, if any, is committed), so the files may be half rewritten.
bool rekey_left(Env& env, const SetPaths& set);

// The moves of several sets as one (the keeper's restore): each set's marker
// names a group file beside them, and counts only while that file stands, so
// that making the group file is the commit of every move at once. Until it
// is made, each marker is as none (the move is undone); once it is, each
// set's move goes forward, and the group file goes once none of its markers
// is left.
//
// REQUIRES of each: the set's sharing and operation locks held exclusively.
// Settles a move left in the set as every opening does (forward when its
// marker stands, else undone), telling `copied` the bytes copied.
void settle_held(Env& env, const SetPaths& set,
                 const std::function<void(std::uint64_t)>& copied = {});
// Writes and syncs the set's marker: every temporary "<file>.RKY" of the set
// is complete and synced, of `sizes` (data file, then key files), the data
// file's of the set `id`; `group` the group file's name in the directory ("":
// a move of its own, which goes forward from here). The directory is not
// synced.
void write_marker(Env& env, const SetPaths& set, const SetId& id,
                  const std::vector<std::uint64_t>& sizes, const std::string& group);
// Makes the group file `group_path` naming the sets' markers, whole before
// it has its name, and syncs its directory: the commit of the group.
void write_group(Env& env, const std::string& group_path, const std::vector<SetPaths>& sets);
// Removes the group file once none of the markers it names is left.
void end_group(Env& env, const std::string& group_path);

// One set held for its move, from construction to destruction. Failures are
// thrown as Error.
class SetMove {
public:
    // Opens the data file for writing and takes the set's sharing lock
    // exclusively (fatal 93 when a station has the set open) and its
    // operation lock (waiting for a check to end). REQUIRES: this process
    // has nothing of the set open.
    SetMove(Env& env, SetPaths paths, FileDecl decl);
    ~SetMove();
    SetMove(const SetMove&) = delete;
    SetMove& operator=(const SetMove&) = delete;

    // Settles a move a stopped rekey left, then rolls back a stopped
    // station's commit (its journal under `secret` or, after a move that
    // finished, `new_secret`): afterwards the files are as an opening finds
    // them.
    void recover(std::string_view secret, std::string_view new_secret);
    // The data file's plain prefix. REQUIRES: recover().
    const Prefix& prefix() const { return prefix_; }
    // Bytes the move reads and writes, for progress. REQUIRES: recover().
    std::uint64_t work() const;
    // Moves the set from `from` (the key its prefix names) to `to`, the key
    // of the new secret over `source`'s salt and cost. progress(done) counts
    // up to work().
    void move(const OwnerKey& from, const KeySource& source, const OwnerKey& to,
              const std::function<void(std::uint64_t done)>& progress);

private:
    std::vector<OsFile*> files() const;  // data file, then key files

    Env& env_;
    SetPaths paths_;
    FileDecl decl_;
    std::unique_ptr<OsFile> data_, journal_;
    std::vector<std::unique_ptr<OsFile>> keys_;
    TxnLock txn_;
    Prefix prefix_;
};

}  // namespace files
