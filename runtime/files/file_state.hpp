#pragma once
// The open state of one declared file at this station: its descriptors and
// sharing locks, the pager of its file set, the position along a key, the
// current record and the hold. One File is one station's use of a file set;
// two File objects on the same names are two stations, in one process or in
// several.
//
// Locks live on bytes of the data file far beyond any data (locks.hpp), all
// on this station's own open file description. Every failure is thrown as an
// Error (error.hpp).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/files/cipher.hpp"
#include "runtime/files/env.hpp"
#include "runtime/files/files.hpp"
#include "runtime/files/key_tree.hpp"
#include "runtime/files/locks.hpp"
#include "runtime/files/owner_key.hpp"
#include "runtime/files/pager.hpp"
#include "runtime/files/record_file.hpp"
#include "runtime/files/recovery.hpp"

namespace files {

enum class OpenKind {
    Closed,
    Shared,     // every station reads and writes
    DenyWrite,  // this station writes, the others may only read
    ReadOnly,   // this station may only read
};

enum class Place { None, Ends, Seek, At, BeforeFirst, AfterLast };

struct Position {
    Place place = Place::None;
    std::vector<unsigned char> entry;  // Seek: the target; At: the entry last passed
    bool with_record_number = false;   // Seek: the target names a record number
    // At: the entry's place in the tree as of the pager's epoch `epoch`. While
    // the epoch stands the tree is unchanged, so a step goes on from there;
    // after any commit or rollback the entry is sought again by its value.
    KeyTree::Cursor cursor;
    std::uint64_t epoch = kNoEpoch;
    // The encoded bytes every entry a step reaches begins with, given by the
    // SET (ranges.hpp); empty: the whole key.
    std::vector<unsigned char> range;

    // A position at an end or before a first read (no entry).
    static Position at(Place place) {
        Position p;
        p.place = place;
        return p;
    }
};

// Settings shared by every file of the run.
struct Settings {
    bool sync = true;
    std::size_t cache_pages = 500;
    int share_wait_ms = 5000;
    std::int64_t hold_expiry_ms = 60'000;
    int hold_poll_ms = 20;
    bool scramble = true;
    // Sets stored plain open only in a process that turned scrambling off
    // (benchmarks, fuzzing): a station at work never reads unchecked pages.
    bool plain_allowed = false;
    KeyCost key_cost = KeyCost::interactive();  // of the sets created
};
Settings& settings();

class FileState {
public:
    FileState(FileDecl decl, unsigned char* buffer);
    ~FileState();

    FileDecl decl;
    unsigned char* buffer;
    std::string data_path, journal_path;
    std::vector<std::string> key_paths;

    OpenKind kind = OpenKind::Closed;
    Env* env = nullptr;
    std::unique_ptr<OsFile> data, journal;
    std::vector<std::unique_ptr<OsFile>> keys;
    TxnLock txn;  // on data
    std::unique_ptr<Pager> pager;
    Cipher cipher;
    JournalFormat journal_format;  // of the set's format, under its key
    std::uint64_t station = 0;
    bool in_scope = false;  // a ReadScope is alive for this file

    int seq_key = -1;
    Position pos;
    std::uint32_t current = 0;
    std::uint32_t current_generation = 0;
    bool hold_armed = false;
    std::uint32_t held = 0;

    // Open at this station. A File opened before fork() is closed in the
    // child: its descriptors, and so its locks, belong to the parent.
    bool is_open();
    // Opens the file set in the given way. Reported: 2, 4, 5, 38, 46; and 67
    // when the set was opened all the same, but only for reading.
    void open(OpenKind want);
    // Opens the set to read it without a sharing mode (integrity check).
    void inspect();
    // New empty data and key files, left open with the others only reading.
    // Reported: 5 when the data file exists (or another station made it
    // meanwhile); 2 when another file of the set is there (a key file, or a
    // journal that names a set); 2, 4, 5 when the system refuses the journal.
    void create();
    // Remakes every key file from the records; left open, others only reading.
    void build();
    // Drops descriptors, locks and position; clears this station's hold
    // first when it can.
    void close();

    // Clears the mark of this station's hold, if it still stands, inside a
    // writing transaction; the station holds nothing afterwards.
    void clear_hold_mark(RecordFile& records);
    // The same in a writing transaction of its own, when this station may write.
    void release_hold();

    // The files as the journal numbers them (nullptr for one absent).
    std::vector<OsFile*> journal_files() const;
    // The set's files and keys as recovery uses them. REQUIRES: the cipher
    // derived (open_cipher).
    SetFiles set_files() const;
    // The station of a hold mark still has the set open (its byte is locked).
    bool alive(std::uint64_t holder);
    // Records that this process opened the set (see is_open()).
    void mark_opened();

private:
    // Opens the set's files (read-only, the way left when the system refuses
    // writing); whether it is read-only.
    bool open_files(bool read_only);
    void open_parts(bool read_only);
    // The journal; made when it is missing, unless this station only reads or
    // the data file says a commit is under way (then nullptr).
    std::unique_ptr<OsFile> open_journal(bool read_only);
    // The key files, in order.
    void open_keys(OpenMode mode);
    bool looks_like_data_file();
    // Once the sharing lock is taken (so no creation or BUILD is under way):
    // the key files (46 when one is missing), and the recovery.
    void open_rest();
    void recover_at_open();
    // Rolls a hot journal back, or finds that none is needed; fatal when the
    // set cannot be restored. REQUIRES: the set's lock, at any level.
    void recover_files();
    bool take_sharing(OpenKind kind);
    // A random station id, and for a station that writes the lock of its byte.
    void take_station_id();
    bool any_key_file();
    // A temporary file made afresh under `path`.
    std::unique_ptr<OsFile> create_temporary(const std::string& path);
    // The data file's prefix; fatal 95 when it is no data file of ours.
    Prefix data_prefix();
    // The cipher and journal format of the set whose data file's prefix is
    // `data_prefix`; fatal 91 when the owner identifier does not open it.
    void open_cipher(const Prefix& data_prefix);
    // The files are open in mode `k`: reads the headers and checks them
    // against the declaration; on any failure everything is closed again. A
    // key file of another set or declaration, or one made for another state
    // of the data file, is fatal 38, unless `report_key_faults`: then the
    // first is reported (38) and the second too (46, to be rebuilt) where no
    // other station has the set open.
    void settle(OpenKind k, bool report_key_faults = false);
    void finish_open(bool report_key_faults = false);
    // No other station has the set open (the sharing byte converts).
    bool alone();
    void reset();
    // The data file for a pager, its pages sealed in units of slots.
    PagedFile paged_data(const Prefix& prefix) const {
        return {data.get(), data_path, prefix,
                sealing_unit(kSlotHeader + decl.record_length, prefix.version)};
    }

    bool kind_wanted_read_only_ = false;
    bool keys_missing_ = false;
    unsigned fork_generation_ = 0;
};

}  // namespace files
