#pragma once
// What the keeper's tool needs of the data-file services beyond the
// program's operations: a check and a copy of a whole file set as of one
// moment while stations work, and the count of its records, each holding the
// set's operation lock shared for its length, so writers wait at most for
// one set and readers not at all; and the move of file sets to another owner
// secret, and the restore of a backup's, while no station has them open.
//
// Failures come as files::FatalError (boundary.hpp), whose what() names the
// file, as the operations' reports do; a wait limit (set_wait_limit_ms) that
// runs out is one too, 97, in the check as well.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/files/files.hpp"

namespace files {

// How far long work has come: done of total (bytes, records).
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// The integrity check (integrity.hpp) of the set `decl` names, under its lock
// taken shared before anything is read, so it sees one state and a journal
// that is hot then is a stopped station's: that is reported alone, since the
// files are half written until a station rolls it back. The problems found,
// one line each; empty when the set is sound. A set that is not ours (no
// data file, another owner identifier, another declaration) throws the
// report SHARE gives for it.
std::vector<std::string> check_set(const FileDecl& decl);

// Whether the set's journal holds a whole commit that an opening would roll
// back (its header and every record check under the set's key), as seen
// without any lock: for tests and benchmarks that stop writers.
bool rollback_left(const FileDecl& decl);

// The live records of an open file.
std::uint32_t record_count(File& file);

// Copies every file of the open set (data file, key files, journal) into the
// directory `dest`, as of one moment: under the set's lock, taken shared
// after a stopped station's commit was rolled back (as any station would),
// so the copy needs no rollback of its own. Each copy is made afresh
// (OpenMode::CreateNew): a name already there, a link included, fails with 5
// and nothing is written through it. Each copy is synced, and so is the
// directory. `dest` is where the copies are opened (the keeper's tool gives
// an open directory's /proc/self/fd entry, so that a link put in place of the
// directory's name is never followed); `dest_name` names it in reports.
// REQUIRES: `dest` exists.
void copy_set(File& file, const std::string& dest, const std::string& dest_name,
              const Progress& progress);

enum class Rekeyed {
    Moved,
    AlreadyMoved,  // by a rekey that stopped before it was done with every set
};

// Moves the file sets `decls` (each declared with its present owner secret)
// to `new_secret`: every page sealed again under the key of `new_secret` with
// one fresh salt for all of them (or the salt of one of them found moved
// already, when its cost is the one sets are made with), at the cost sets
// are made with. A stopped commit is rolled back first; the moved sets' journals
// start empty. Every set is taken before any is changed; one that a
// station has open refuses the whole move (fatal 93, "a station has the file
// open"). A stop at any instant, a power failure included, leaves each set
// readable with exactly one of the two secrets, and any station's opening of
// the set, or the next rekey, finishes or undoes its move (rekey.hpp). A set
// that neither secret opens is refused (fatal 91). Progress counts bytes of
// every set; `at_set` is told each time the move turns to a set (to take it,
// then to move it), so that a wait can be said to be on it.
std::vector<Rekeyed> rekey_sets(const std::vector<FileDecl>& decls, const std::string& new_secret,
                                const Progress& progress,
                                const std::function<void(const FileDecl&)>& at_set = {});

// Puts the sets `from` (a backup's, declared as the sets `to` are) in place
// of the sets `to`, all as one (restore.hpp): every set is taken before any
// is changed, and one that a station has open refuses the whole restore
// (fatal 93, "a station has the file open"); a stop at any instant, a power
// failure included, leaves every set of `to` as it was or every one as the
// backup's, and any station's opening or the next restore finishes a
// restore that had come so far. Nothing of the replaced sets is left beside
// the restored ones (their journals are emptied, a creation's or BUILD's
// temporaries removed). Progress counts bytes. REQUIRES: `from` checked
// (check_set) and found sound.
void restore_sets(const std::vector<FileDecl>& from, const std::vector<FileDecl>& to,
                  const Progress& progress,
                  const std::function<void(const FileDecl&)>& at_set = {});

}  // namespace files
