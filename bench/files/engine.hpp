#pragma once
// One engine under measurement: ours, SQLite or LMDB, doing the same loan
// operations on a set in the current directory.

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "loans.hpp"

namespace bench {

enum class Sync { Off, EveryOperation };

// Pages of 4 KiB each engine may keep in its cache.
constexpr int kCachePages = 500;

class Engine {
public:
    virtual ~Engine() = default;
    virtual std::string name() const = 0;
    // Opens the set in the current directory, making it empty first when asked.
    virtual void open(bool create, Sync sync) = 0;
    virtual void close() = 0;
    // Loans from..to-1 of the workload, as fast as the engine allows (setup).
    virtual void load(std::uint64_t from, std::uint64_t to) = 0;
    // The record number it was given.
    virtual std::int32_t add(const Loan& l) = 0;
    // The first record with l's owner, due date and user; false if none.
    virtual bool get_key(const Loan& l) = 0;
    virtual bool get_number(std::int32_t n) = 0;
    // Positions at (l's owner key value, record n) and reads up to count
    // records forwards or backwards; how many it read.
    virtual int read_from(const Loan& l, std::int32_t n, int count, bool forwards) = 0;
    // Reads the whole set along the owner key; how many records.
    virtual std::uint64_t scan() = 0;
    // Makes both keys anew from the records; only build() is timed.
    virtual void before_build() = 0;
    virtual void build() = 0;
    virtual void after_build() = 0;
    // Rewrites record n with a new due date, which moves it in both keys.
    // prepare_put is not timed: it makes n current where the engine needs that.
    virtual void prepare_put(std::int32_t n) = 0;
    virtual void put_due(std::int32_t due) = 0;
    // Whether the files in the current directory hold a journal to roll back
    // (a writer stopped inside a write), read from the files without opening
    // the set.
    virtual bool journal_hot() const = 0;
    // Whether a writer killed inside a write can leave the next opening
    // something to recover; an engine without it has no recovery row.
    virtual bool recovers() const { return true; }
};

// Whether the file at path begins with the bytes given.
inline bool begins_with(const std::string& path, std::string_view bytes) {
    std::ifstream in(path, std::ios::binary);
    std::string head(bytes.size(), '\0');
    return in.read(head.data(), static_cast<std::streamsize>(head.size())) && head == bytes;
}

std::unique_ptr<Engine> make_ours(bool scrambled);

// What one key of a list costs our engine where the data file cannot be
// mapped (a network file system: every read locks): a page of a 5-row list,
// SET at a loan's key then EOF_ and NEXT for each row, on the set in the
// current directory (loans 0..loans-1), read whole first so the cache is
// warm. Per step: its time, and the os calls a file server would see.
struct ListStepCost {
    double us = 0;
    double lock_calls = 0;  // locks taken and given up
    double reads = 0;
};
ListStepCost ours_list_step(std::uint64_t loans, bool in_read_scope);
std::unique_ptr<Engine> make_sqlite(const std::string& journal_mode);

// LMDB, where the build found it (LOANDEX_BENCH_LMDB defined).
#ifdef LOANDEX_BENCH_LMDB
constexpr bool kHaveLmdb = true;
std::unique_ptr<Engine> make_lmdb();
std::string lmdb_version();
#else
constexpr bool kHaveLmdb = false;
#endif

}  // namespace bench
