#pragma once
// Recovery: what every station, the keeper's tool and the rekey do before
// they use a set's files, and what a failed commit does at once. A hot
// journal that belongs to the data file's present state is rolled back; one
// that does not (another copy or moment of the set, another set, another
// secret) is never played back nor made idle, and nothing is written, so
// that the keeper finds the files as they were. The rules, by what the
// journal holds (journal.hpp) and the data file's commit mark:
//
// - idle for this set: nothing to roll back, whatever the mark says; but for
//   format 5 an idle journal left beside another page 0 while the mark says
//   a commit is under way cannot undo it (fatal 92).
// - hot, of this set, and (format 5) naming the data file's page 0 as before
//   or after its commit, or the page 0 torn (it does not open): rolled back
//   when whole. Cut short, it was never synced, so its commit changed no
//   file: nothing to do when the page 0 is still the one before it (or, for
//   formats 3 and 4, when the mark is clear); else fatal 92.
// - hot, but naming another page 0 (a journal of another copy or moment), or
//   of another set, format or secret: fatal 92, naming the journal.
// - none of ours (missing, emptied, unreadable) or idle for another set:
//   nothing to roll back, unless the mark says a commit is under way (fatal
//   92: the journal that could undo it is gone).

#include <string>
#include <vector>

#include "runtime/files/cipher.hpp"
#include "runtime/files/env.hpp"
#include "runtime/files/journal.hpp"
#include "runtime/files/locks.hpp"
#include "runtime/files/page_format.hpp"

namespace files {

// A set's files and keys as recovery uses them.
struct SetFiles {
    OsFile* data = nullptr;
    OsFile* journal = nullptr;   // nullptr: there is none
    std::vector<OsFile*> files;  // as the journal numbers them, data file first; nullptr: absent
    std::string data_path, journal_path;
    const Cipher* cipher = nullptr;  // opens the data file's page 0
    JournalFormat format;
};

// Rolls the hot journal `h` (looked at under `lock`) back into the files,
// syncs them and makes the journal idle. False when it is not whole (nothing
// written then). On an I/O error the journal stays hot. REQUIRES: `lock`, the
// set's, held exclusively; h of the set and belonging to it.
bool roll_back(const TxnLock& lock, const SetFiles& set, const JournalHeader& h);

// The recovery above, under `lock` (shared at least, so that no live writer
// is inside a commit), for the set `set_id`: a journal to roll back is rolled
// back under the exclusive lock, taken for it from what `lock` holds and
// given back to that level after, and looked at again, since another
// station may have stopped in a commit meanwhile. A station that may not
// write stops (fatal 98) where a rollback is needed. Returns whether it
// rolled back.
bool recover(TxnLock& lock, const SetFiles& set, const SetId& set_id, bool may_write);

}  // namespace files
