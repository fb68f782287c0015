// SQLite as the peer: one table with an index per key, rowid as the record
// number, prepared statements, 4 KiB pages, the same cache size as ours, a
// rollback journal, and every operation one statement in its own
// (automatic) transaction.

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine.hpp"

namespace bench {
namespace {

// Keeps the loans in loans.db and carries out the operations by binding values to statements that
// open() prepares once and close() finalizes. Reads go through rows(), which copies the columns
// into a record image and resets the statement; single-row writes go through step_done(). Text
// fields are stored as fixed-size blobs and the times as integers, so comparing rows follows the
// same field order as the keys. A rebuild drops both indexes in before_build() and creates them
// again in build().
constexpr const char* kColumns = "rowid, subj, owner, user, begtime, endtime";

class Lite final : public Engine {
public:
    explicit Lite(std::string journal_mode) : journal_mode_(std::move(journal_mode)) {}
    ~Lite() override { close(); }
    std::string name() const override { return "SQLite"; }

    void open(bool create, Sync sync) override {
        close();
        if (create) {
            std::remove("loans.db");
            // A journal left from the old database could otherwise be rolled back into the new
            // one.
            std::remove("loans.db-journal");
        }
        // SQLite usually hands back a handle even when opening fails; check() takes its message
        // from it and close() still releases it.
        check(
            sqlite3_open_v2("loans.db", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr));
        // Waits up to 60 seconds for another connection's lock before a statement fails as busy.
        sqlite3_busy_timeout(db_, 60'000);
        // The page size has to be set before the first table is created; on an existing database
        // it changes nothing by itself.
        exec("PRAGMA page_size=4096");
        exec("PRAGMA journal_mode=" + journal_mode_);
        // Any setting other than Off gets FULL.
        exec(std::string("PRAGMA synchronous=") + (sync == Sync::Off ? "OFF" : "FULL"));
        exec("PRAGMA cache_size=" + std::to_string(kCachePages));
        if (create) {
            exec(
                "CREATE TABLE loans(subj BLOB, owner BLOB, user BLOB, begtime INTEGER, "
                "endtime INTEGER)");
            make_indexes();
        }
        // rows() fetches columns by their position in this list, from rowid at 0 to endtime at 5,
        // so the two must change together. Preparing needs the table to exist, which is why it
        // comes after the create branch.
        std::string cols = kColumns;
        insert_ = prepare(
            "INSERT INTO loans(subj, owner, user, begtime, endtime) "
            "VALUES(?,?,?,?,?)");
        // Key values may repeat; ordering by rowid last makes the lowest record number win.
        by_key_ = prepare("SELECT " + cols +
                          " FROM loans WHERE owner=? AND endtime=? AND user=? "
                          "ORDER BY owner, endtime, user, rowid LIMIT 1");
        by_number_ = prepare("SELECT " + cols + " FROM loans WHERE rowid=?");
        // Row values compare from left to right, and the start itself is included. From endtime
        // 100 and rowid 7, with owner and user equal, rowid 8 qualifies and rowid 6 does not,
        // while any row of that owner with endtime 101 does.
        forwards_ = prepare("SELECT " + cols +
                            " FROM loans WHERE (owner, endtime, user, rowid) >= (?,?,?,?) "
                            "ORDER BY owner, endtime, user, rowid LIMIT ?");
        // The mirror of the forward query: each column has to be descending for the nearest
        // earlier row to come first.
        backwards_ = prepare("SELECT " + cols +
                             " FROM loans WHERE (owner, endtime, user, rowid) <= (?,?,?,?) "
                             "ORDER BY owner DESC, endtime DESC, user DESC, rowid DESC LIMIT ?");
        scan_ = prepare("SELECT " + cols + " FROM loans ORDER BY owner, endtime, user, rowid");
        update_ = prepare("UPDATE loans SET endtime=? WHERE rowid=?");
    }

    // Statements go first, because sqlite3_close refuses a connection that still has some.
    // Finalizing null does nothing, and the pointers are cleared, so closing twice or before an
    // open is harmless.
    void close() override {
        for (sqlite3_stmt** s :
             {&insert_, &by_key_, &by_number_, &forwards_, &backwards_, &scan_, &update_}) {
            sqlite3_finalize(*s);
            *s = nullptr;
        }
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
    }

    // One transaction around the whole range means one commit instead of one per loan. The end is
    // exclusive.
    void load(std::uint64_t from, std::uint64_t to) override {
        exec("BEGIN");
        for (std::uint64_t i = from; i < to; ++i) add(loan(i));
        exec("COMMIT");
    }

    // SQLITE_STATIC makes SQLite keep the pointers without copying, so the loan must stay alive
    // until the step has run, which happens before this returns. The next add binds all five
    // parameters again. The result is the new rowid, usable as a record number.
    std::int32_t add(const Loan& l) override {
        sqlite3_bind_blob(insert_, 1, l.subj, sizeof l.subj, SQLITE_STATIC);
        sqlite3_bind_blob(insert_, 2, l.owner, sizeof l.owner, SQLITE_STATIC);
        sqlite3_bind_blob(insert_, 3, l.user, sizeof l.user, SQLITE_STATIC);
        sqlite3_bind_int(insert_, 4, get_long(l.begtime));
        sqlite3_bind_int(insert_, 5, get_long(l.endtime));
        step_done(insert_);
        return static_cast<std::int32_t>(sqlite3_last_insert_rowid(db_));
    }

    bool get_key(const Loan& l) override {
        sqlite3_bind_blob(by_key_, 1, l.owner, sizeof l.owner, SQLITE_STATIC);
        sqlite3_bind_int(by_key_, 2, get_long(l.endtime));
        sqlite3_bind_blob(by_key_, 3, l.user, sizeof l.user, SQLITE_STATIC);
        return rows(by_key_, 1) == 1;
    }

    bool get_number(std::int32_t n) override {
        sqlite3_bind_int(by_number_, 1, n);
        return rows(by_number_, 1) == 1;
    }

    int read_from(const Loan& l, std::int32_t n, int count, bool forwards) override {
        sqlite3_stmt* s = forwards ? forwards_ : backwards_;
        sqlite3_bind_blob(s, 1, l.owner, sizeof l.owner, SQLITE_STATIC);
        sqlite3_bind_int(s, 2, get_long(l.endtime));
        sqlite3_bind_blob(s, 3, l.user, sizeof l.user, SQLITE_STATIC);
        // The record number is the last part of the comparison and fixes the starting place among
        // loans with equal keys.
        sqlite3_bind_int(s, 4, n);
        sqlite3_bind_int(s, 5, count);
        return static_cast<int>(rows(s, count));
    }

    // The limit is out of reach, so the steps go on until SQLite has no further row.
    std::uint64_t scan() override { return rows(scan_, UINT64_MAX); }

    // The prepared statements survive this: SQLite prepares them again by itself when the schema
    // has changed.
    void before_build() override {
        exec("DROP INDEX gtk");
        exec("DROP INDEX tfk");
    }
    void build() override { make_indexes(); }
    void after_build() override {}

    // Only notes the number; nothing is read. put_due() then finds the row by it, and a number
    // without a row updates nothing and raises no error.
    void prepare_put(std::int32_t n) override { put_number_ = n; }
    void put_due(std::int32_t due) override {
        sqlite3_bind_int(update_, 1, due);
        sqlite3_bind_int(update_, 2, put_number_);
        step_done(update_);
    }
    bool journal_hot() const override {
        // a rollback journal's magic, which PERSIST zeroes and DELETE removes
        // with the file once the transaction is done
        return begins_with("loans.db-journal", "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7");
    }

private:
    // SQLite ends each index entry with the rowid, so the first index alone can deliver the order
    // owner, endtime, user, rowid without a sort.
    void make_indexes() {
        exec("CREATE INDEX gtk ON loans(owner, endtime, user)");
        exec("CREATE INDEX tfk ON loans(user, endtime, owner)");
    }
    // Done and row are normal results of a step, not failures. Without a connection the text comes
    // from the code alone.
    void check(int rc) {
        if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
            throw std::runtime_error(std::string("sqlite: ") +
                                     (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)));
    }
    void exec(const std::string& sql) {
        check(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr));
    }
    sqlite3_stmt* prepare(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        // The persistent flag tells SQLite that the statement will be kept and reused many times.
        check(sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr));
        return s;
    }
    void step_done(sqlite3_stmt* s) {
        int rc = sqlite3_step(s);
        // Reset before the check, so the statement can be used again even when the check throws;
        // the step's own code was saved first.
        sqlite3_reset(s);
        check(rc);
    }
    // Steps up to limit rows, touching every column as a record read would.
    std::uint64_t rows(sqlite3_stmt* s, std::uint64_t limit) {
        std::uint64_t n = 0;
        // The limit is tested before stepping, so no step is spent beyond the last row wanted.
        while (n < limit && sqlite3_step(s) == SQLITE_ROW) {
            // Into a record image, as our engine fills its record buffer.
            std::memcpy(record_.subj, sqlite3_column_blob(s, 1), sizeof record_.subj);
            // The fixed sizes fit because add() bound whole fields. A copy is needed as SQLite's
            // pointer is good only until the next step or reset.
            std::memcpy(record_.owner, sqlite3_column_blob(s, 2), sizeof record_.owner);
            std::memcpy(record_.user, sqlite3_column_blob(s, 3), sizeof record_.user);
            put_long(record_.begtime, sqlite3_column_int(s, 4));
            put_long(record_.endtime, sqlite3_column_int(s, 5));
            last_number_ = sqlite3_column_int(s, 0);
            ++n;
        }
        // A query stopped at its limit is still active and would go on holding its read lock; the
        // reset ends it and readies the statement for new values.
        sqlite3_reset(s);
        return n;
    }

    std::string journal_mode_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt *insert_ = nullptr, *by_key_ = nullptr, *by_number_ = nullptr,
                 *forwards_ = nullptr, *backwards_ = nullptr, *scan_ = nullptr, *update_ = nullptr;
    std::int32_t put_number_ = 0;
    Loan record_{};
    std::int32_t last_number_ = 0;
};

}  // namespace

std::unique_ptr<Engine> make_sqlite(const std::string& journal_mode) {
    return std::make_unique<Lite>(journal_mode);
}

}  // namespace bench
