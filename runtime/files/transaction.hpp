#pragma once
// The transaction of one operation on a file set: the set's operation lock
// (shared to read, exclusive to write), a hot journal left by a station that
// stopped rolled back before anything else, the cache revalidated by the
// change counter, and for writing the commit through the rollback journal.
//
// Invariants of atomic commit:
// - Pages change only inside commit(), under the set's exclusive lock.
// - Before any page of a file changes, the journal holds the page's original
//   bytes and every file's original size, and is synced.
// - The data file's page 0 is written first, with the commit mark set under
//   way and the next epoch: a station reading without the lock sees the
//   epoch move before any other page changes, and one that finds the mark
//   under way knows that only the journal can undo what it finds.
// - The mark says "written" once every page is, before the files are
//   synced, so that it reaches the disk with them.
// - The data file's change counter goes up by one in every commit; a station
//   whose cached counter differs from the file's drops its whole cache.
// - The commit point is the journal header made idle: before it a hot
//   journal rolls the set back to exactly the state before the commit.
// - A rollback marks and writes the data file's page 0 first as a commit
//   does, and moves the epoch on as well, never back to an earlier value.
// - A hot journal is played back only whole, and only beside the data file
//   whose state it was written for (recovery.hpp).

#include "runtime/files/open_set.hpp"

namespace files {

class Transaction {
public:
    enum class Mode { Read, Write };

    // Inside a batch (the set's `joined` transaction) a transaction of
    // either mode joins the batch's: it takes no lock, revalidates nothing,
    // and its commit() leaves the pages to the batch's commit.
    //
    // Inside a read scope (ReadScope, files.hpp) a reading transaction keeps
    // its shared lock for the scope, and one that finds the scope's lock
    // takes nothing and revalidates nothing: no writer can have committed
    // meanwhile. A writing one gives the scope's lock up first (so two
    // stations' scopes never wait on each other to write); the scope's next
    // read takes it again.
    Transaction(OpenSet& set, Mode mode);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Makes the operation's writes durable at once; on failure they are
    // undone (from the journal) and the Error goes on.
    void commit();
    // Ends the transaction early (before a wait), forgetting unwritten pages.
    void end();
    // Fatal 96 when another station committed or rolled back while this one
    // held the lock: the file system's locks do not keep stations apart
    // (across machines, where opening could not tell). Called before a
    // commit writes anything, and at the end of a read that took the lock
    // (in a read scope: its first).
    void check_alone();

private:
    void begin();
    void write_commit(bool sync);

    OpenSet& s_;
    Mode mode_;
    bool active_ = false;
    bool keep_ = false;      // the lock stays for the read scope
    bool in_scope_ = false;  // the read scope had the lock before
    bool joined_ = false;    // a batch's operation
};

}  // namespace files
