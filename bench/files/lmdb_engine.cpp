// LMDB as the second peer: a copy-on-write B+tree in a mapped file, read
// through the mapping with no cache of its own, the limit of what reading a
// mapped B+tree costs on this machine.
//
// Three DBs in one environment: "loans" maps the record number (an unsigned
// int key, MDB_INTEGERKEY) to the 58-byte record; "gtk" and "tfk" hold one
// entry per record whose key is the key's bytes followed by the record
// number (big-endian) and whose data is empty. That is the entry our key
// files and SQLite's indexes hold, (key value, record number), so equal key
// values follow record numbers and SET at (value, record) is one seek; a
// DUPSORT DB would store the same pairs, but needs a second seek among the
// duplicates to position at a record number and gains nothing when almost
// every key value is unique, as here.
//
// Every operation is one transaction: a write transaction per ADD and PUT,
// committed with syncing off (MDB_NOSYNC | MDB_NOMETASYNC) or synced (LMDB's
// default, data then meta page), its pages written with write(2) rather than
// through the map (no MDB_WRITEMAP, LMDB's default); a read transaction per
// read, kept and renewed (mdb_txn_reset / mdb_txn_renew) as LMDB is meant to
// be used.

#include <lmdb.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine.hpp"

namespace bench {
namespace {

// Far above the full run's file (about 300 MB at 1,000,000 loans); only
// address space, the file grows as pages are written.
constexpr std::size_t kMapSize = std::size_t{4} << 30;

constexpr std::size_t kKeyBytes = 10 + 4 + 10;
using Entry = std::array<unsigned char, kKeyBytes + 4>;

void put_be(unsigned char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}
std::uint32_t get_be(const unsigned char* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
           at[3];
}

// A key's entry: two text parts around the due date, the date stored so that
// bytewise order is numeric order (big-endian, sign bit flipped), then the
// record number. The workload's names are upper case, so no Latin folding.
Entry entry(const char (&first)[10], const unsigned char (&due)[4], const char (&second)[10],
            std::uint32_t number) {
    Entry e;
    std::memcpy(e.data(), first, 10);
    put_be(e.data() + 10, static_cast<std::uint32_t>(get_long(due)) ^ 0x8000'0000u);
    std::memcpy(e.data() + 14, second, 10);
    put_be(e.data() + kKeyBytes, number);
    return e;
}
Entry gtk_entry(const Loan& l, std::uint32_t n) {
    return entry(l.owner, l.endtime, l.user, n);
}
Entry tfk_entry(const Loan& l, std::uint32_t n) {
    return entry(l.user, l.endtime, l.owner, n);
}

MDB_val val(const void* data, std::size_t size) {
    return {size, const_cast<void*>(data)};
}

class Lmdb final : public Engine {
public:
    ~Lmdb() override { close(); }
    std::string name() const override { return "LMDB"; }

    void open(bool create, Sync sync) override {
        close();
        if (create)
            for (const char* f : {"data.mdb", "lock.mdb"}) std::filesystem::remove(f);
        check(mdb_env_create(&env_), "env_create");
        check(mdb_env_set_mapsize(env_, kMapSize), "set_mapsize");
        check(mdb_env_set_maxdbs(env_, 3), "set_maxdbs");
        const unsigned flags = sync == Sync::Off ? MDB_NOSYNC | MDB_NOMETASYNC : 0;
        check(mdb_env_open(env_, ".", flags, 0644), "env_open");
        MDB_txn* txn = begin_write();
        check(mdb_dbi_open(txn, "loans", MDB_CREATE | MDB_INTEGERKEY, &loans_), "dbi loans");
        check(mdb_dbi_open(txn, "gtk", MDB_CREATE, &gtk_), "dbi gtk");
        check(mdb_dbi_open(txn, "tfk", MDB_CREATE, &tfk_), "dbi tfk");
        commit(txn);
        check(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &read_), "read txn");
        check(mdb_cursor_open(read_, gtk_, &cursor_), "cursor");
        mdb_txn_reset(read_);
    }

    void close() override {
        if (!env_) return;
        if (cursor_) mdb_cursor_close(cursor_);
        if (read_) mdb_txn_abort(read_);
        mdb_env_close(env_);
        cursor_ = nullptr;
        read_ = nullptr;
        env_ = nullptr;
    }

    // Setup: ten thousand loans a transaction.
    void load(std::uint64_t from, std::uint64_t to) override {
        while (from < to) {
            MDB_txn* txn = begin_write();
            std::uint32_t n = last_number(txn);
            for (std::uint64_t end = std::min(to, from + 10'000); from < end; ++from)
                insert(txn, loan(from), ++n);
            commit(txn);
        }
    }

    std::int32_t add(const Loan& l) override {
        MDB_txn* txn = begin_write();
        std::uint32_t n = last_number(txn) + 1;
        insert(txn, l, n);
        commit(txn);
        return static_cast<std::int32_t>(n);
    }

    bool get_key(const Loan& l) override {
        Reading r(*this);
        Entry e = gtk_entry(l, 0);
        MDB_val k = val(e.data(), kKeyBytes), d;
        if (mdb_cursor_get(cursor_, &k, &d, MDB_SET_RANGE) != 0 ||
            std::memcmp(k.mv_data, e.data(), kKeyBytes) != 0)
            return false;
        return read_record(k);
    }

    bool get_number(std::int32_t n) override {
        Reading r(*this);
        auto key = static_cast<unsigned>(n);
        MDB_val k = val(&key, sizeof key), d;
        if (mdb_get(read_, loans_, &k, &d) != 0) return false;
        copy(d);
        return true;
    }

    int read_from(const Loan& l, std::int32_t n, int count, bool forwards) override {
        Reading r(*this);
        Entry e = gtk_entry(l, static_cast<std::uint32_t>(n));
        MDB_val k = val(e.data(), e.size()), d;
        int rc = mdb_cursor_get(cursor_, &k, &d, MDB_SET_RANGE);
        if (!forwards) {
            // the last entry at or before (value, n)
            if (rc == MDB_NOTFOUND)
                rc = mdb_cursor_get(cursor_, &k, &d, MDB_LAST);
            else if (rc == 0 &&
                     (k.mv_size != e.size() || std::memcmp(k.mv_data, e.data(), e.size())))
                rc = mdb_cursor_get(cursor_, &k, &d, MDB_PREV);
        }
        int read = 0;
        while (rc == 0 && read < count && read_record(k)) {
            ++read;
            rc = mdb_cursor_get(cursor_, &k, &d, forwards ? MDB_NEXT : MDB_PREV);
        }
        return read;
    }

    std::uint64_t scan() override {
        Reading r(*this);
        MDB_val k, d;
        std::uint64_t n = 0;
        for (int rc = mdb_cursor_get(cursor_, &k, &d, MDB_FIRST); rc == 0 && read_record(k);
             rc = mdb_cursor_get(cursor_, &k, &d, MDB_NEXT))
            ++n;
        return n;
    }

    // BUILD as LMDB would make an index: both key DBs emptied (not timed, as
    // SQLite's DROP INDEX), then in one transaction the records read in
    // order, each key's entries sorted and appended (MDB_APPEND fills pages
    // left to right without searching).
    void before_build() override {
        MDB_txn* txn = begin_write();
        check(mdb_drop(txn, gtk_, 0), "drop gtk");
        check(mdb_drop(txn, tfk_, 0), "drop tfk");
        commit(txn);
    }
    void build() override {
        MDB_txn* txn = begin_write();
        std::vector<Entry> gtk, tfk;
        MDB_cursor* c = nullptr;
        check(mdb_cursor_open(txn, loans_, &c), "cursor");
        MDB_val k, d;
        for (int rc = mdb_cursor_get(c, &k, &d, MDB_FIRST); rc == 0;
             rc = mdb_cursor_get(c, &k, &d, MDB_NEXT)) {
            unsigned n;
            std::memcpy(&n, k.mv_data, sizeof n);
            copy(d);
            gtk.push_back(gtk_entry(record_, n));
            tfk.push_back(tfk_entry(record_, n));
        }
        mdb_cursor_close(c);
        for (auto [dbi, entries] : {std::pair{gtk_, &gtk}, std::pair{tfk_, &tfk}}) {
            std::sort(entries->begin(), entries->end());
            for (const Entry& e : *entries) {
                MDB_val ek = val(e.data(), e.size()), empty = val(nullptr, 0);
                check(mdb_put(txn, dbi, &ek, &empty, MDB_APPEND), "put built key");
            }
        }
        commit(txn);
    }
    void after_build() override {}

    void prepare_put(std::int32_t n) override { put_number_ = static_cast<unsigned>(n); }

    // Reads the record inside the write transaction (as SQLite's UPDATE
    // does), moves its entries in both keys and writes it back.
    void put_due(std::int32_t due) override {
        MDB_txn* txn = begin_write();
        MDB_val k = val(&put_number_, sizeof put_number_), d;
        check(mdb_get(txn, loans_, &k, &d), "get for put");
        copy(d);
        del(txn, gtk_, gtk_entry(record_, put_number_));
        del(txn, tfk_, tfk_entry(record_, put_number_));
        put_long(record_.endtime, due);
        d = val(&record_, sizeof record_);
        check(mdb_put(txn, loans_, &k, &d, 0), "put record");
        put_entry(txn, gtk_, gtk_entry(record_, put_number_));
        put_entry(txn, tfk_, tfk_entry(record_, put_number_));
        commit(txn);
    }

    // A copy-on-write B+tree has nothing to roll back: a commit is the write
    // of its meta page, and a writer killed before it leaves the old tree.
    bool journal_hot() const override { return false; }
    bool recovers() const override { return false; }

private:
    // One read transaction for one operation.
    class Reading {
    public:
        explicit Reading(Lmdb& db) : db_(db) {
            db.check(mdb_txn_renew(db.read_), "txn_renew");
            db.check(mdb_cursor_renew(db.read_, db.cursor_), "cursor_renew");
        }
        ~Reading() { mdb_txn_reset(db_.read_); }
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

    private:
        Lmdb& db_;
    };

    void check(int rc, const char* what) const {
        if (rc != MDB_SUCCESS)
            throw std::runtime_error(std::string("lmdb ") + what + ": " + mdb_strerror(rc));
    }
    MDB_txn* begin_write() {
        MDB_txn* txn = nullptr;
        check(mdb_txn_begin(env_, nullptr, 0, &txn), "txn_begin");
        return txn;
    }
    void commit(MDB_txn* txn) { check(mdb_txn_commit(txn), "commit"); }

    std::uint32_t last_number(MDB_txn* txn) {
        MDB_cursor* c = nullptr;
        check(mdb_cursor_open(txn, loans_, &c), "cursor");
        MDB_val k, d;
        unsigned last = 0;
        if (mdb_cursor_get(c, &k, &d, MDB_LAST) == 0) std::memcpy(&last, k.mv_data, sizeof last);
        mdb_cursor_close(c);
        return last;
    }
    void insert(MDB_txn* txn, const Loan& l, unsigned n) {
        MDB_val k = val(&n, sizeof n), d = val(&l, sizeof l);
        check(mdb_put(txn, loans_, &k, &d, MDB_APPEND), "put record");
        put_entry(txn, gtk_, gtk_entry(l, n));
        put_entry(txn, tfk_, tfk_entry(l, n));
    }
    void put_entry(MDB_txn* txn, MDB_dbi dbi, const Entry& e) {
        MDB_val k = val(e.data(), e.size()), empty = val(nullptr, 0);
        check(mdb_put(txn, dbi, &k, &empty, 0), "put key");
    }
    void del(MDB_txn* txn, MDB_dbi dbi, const Entry& e) {
        MDB_val k = val(e.data(), e.size());
        check(mdb_del(txn, dbi, &k, nullptr), "delete key");
    }
    // The record a key entry names, into the record image.
    bool read_record(const MDB_val& key_entry) {
        auto n = static_cast<unsigned>(
            get_be(static_cast<const unsigned char*>(key_entry.mv_data) + kKeyBytes));
        MDB_val k = val(&n, sizeof n), d;
        if (mdb_get(read_, loans_, &k, &d) != 0) return false;
        copy(d);
        return true;
    }
    void copy(const MDB_val& d) {
        if (d.mv_size != sizeof record_) throw std::runtime_error("lmdb: a record of wrong size");
        std::memcpy(&record_, d.mv_data, sizeof record_);
    }

    MDB_env* env_ = nullptr;
    MDB_dbi loans_ = 0, gtk_ = 0, tfk_ = 0;
    MDB_txn* read_ = nullptr;
    MDB_cursor* cursor_ = nullptr;  // on gtk, in read_
    unsigned put_number_ = 0;
    Loan record_{};
};

}  // namespace

std::unique_ptr<Engine> make_lmdb() {
    return std::make_unique<Lmdb>();
}

std::string lmdb_version() {
    int major = 0, minor = 0, patch = 0;
    mdb_version(&major, &minor, &patch);
    return "LMDB " + std::to_string(major) + "." + std::to_string(minor) + "." +
           std::to_string(patch);
}

}  // namespace bench
