#pragma once
// A batch (files.hpp's Batch) while its Batch object is alive: the writing
// transaction every operation of the file joins until the commit, and how
// the batch failed, if it did.
//
// Invariants: while it runs (txn engaged) the set's exclusive lock is held,
// the pager is Writing with the batch's pages dirty in the cache, and the
// OpenSet's `joined` names txn; once it failed or committed, txn is empty,
// nothing of it is in the cache and `joined` is null.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "runtime/files/transaction.hpp"

namespace files {

struct BatchState {
    std::optional<Transaction> txn;
    std::size_t writes = 0;
    std::size_t failed_at = 0;  // from 1; 0: none
    int failed_code = 0;
    std::uint32_t held_before = 0;  // this station's hold when it began

    bool running() const { return txn.has_value(); }
    bool failed() const { return failed_code != 0; }

    // Takes the set's exclusive lock and makes every operation of it join
    // the batch's transaction.
    void begin(OpenSet& s) {
        txn.emplace(s, Transaction::Mode::Write);
        s.joined = &*txn;
    }
    // Ends it uncommitted (its pages forgotten, the lock given up), as failed
    // with `code` at write `at`.
    void fail(OpenSet& s, int code, std::size_t at) {
        end(s);
        if (failed()) return;
        failed_code = code;
        failed_at = at;
    }
    void end(OpenSet& s) {
        s.joined = nullptr;
        txn.reset();
    }
};

}  // namespace files
