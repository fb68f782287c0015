#pragma once
// The open state of one declared file at this station: its file set as
// opened (open_set.hpp) with its sharing locks, the position along a key,
// the current record and the hold. One File is one station's use of a file
// set; two File objects on the same names are two stations, in one process
// or in several.
//
// Locks live on bytes of the data file far beyond any data (locks.hpp), all
// on this station's own open file description. The openings' ordinary
// outcomes are returned (outcome.hpp); every failure is thrown as an Error
// (error.hpp).

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/files/declarations.hpp"
#include "runtime/files/key_tree.hpp"
#include "runtime/files/open_set.hpp"
#include "runtime/files/outcome.hpp"
#include "runtime/files/record_file.hpp"
#include "runtime/files/settings.hpp"

namespace files {

enum class Place { None, Ends, Seek, At, BeforeFirst, AfterLast };

struct BatchState;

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

class FileState : public OpenSet {
public:
    FileState(FileDecl decl, unsigned char* buffer);
    ~FileState();

    FileDecl decl;
    unsigned char* buffer;

    // Where the station reads (files.cpp moves them): the key and position
    // of SET/NEXT/PREVIOUS, and the current record with the generation of
    // its slot when it was read.
    int seq_key = -1;
    Position pos;
    std::uint32_t current = 0;
    std::uint32_t current_generation = 0;
    // The batch of this file while its Batch is alive (batch.hpp).
    BatchState* batch = nullptr;

    // Open at this station. A File opened before fork() is closed in the
    // child: its descriptors, and so its locks, belong to the parent.
    bool is_open();
    // Opens the file set in the given way: 2, 4, 5, 38, 46 (closed); and 67
    // when the set was opened all the same, but only for reading.
    Outcome open(OpenKind want);
    // How an opening tells the system's refusal to open a file of the set:
    // as its code (2, 4, 5), or as the Error itself, whose detail names the
    // file and the system's reason (the keeper's tool shows it).
    enum class Refusals { Reported, Thrown };
    // Opens the set to read it without a sharing mode (integrity check): 2,
    // 4, 5 (or thrown), 46 (closed).
    Outcome inspect(Refusals refusals = Refusals::Reported);
    // New empty data and key files, left open with the others only reading.
    // 5 when the data file exists (or another station made it meanwhile); 2
    // when another file of the set is there (a key file, or a journal that
    // names a set); 2, 4, 5 when the system refuses the journal.
    Outcome create();
    // Remakes every key file from the records; left open, others only
    // reading. Every failure is thrown: the outcome is done.
    Outcome build();
    // Drops descriptors, locks and position; clears this station's hold
    // first when it can.
    void close();

    // The hold (files.hpp's HOLD): armed by HOLD, taken by the next read of
    // a record, given up by PUT, DELETE, RELEASE, CLOSE and a held read of
    // another record. A station holds at most one record.
    void arm_hold() { hold_armed_ = true; }
    void disarm_hold() { hold_armed_ = false; }
    // Whether this read is to hold its record; the hold is disarmed.
    bool take_armed_hold() { return std::exchange(hold_armed_, false); }
    // The record this station read under its hold (0: none).
    std::uint32_t held() const { return held_; }
    // The slot's hold mark is this station's.
    bool holds(const Slot& slot) const { return slot.holder == station_; }
    // The mark is another station's, one that still has the set open: a
    // station that is gone holds nothing.
    bool held_by_other(const Slot& slot);
    // Takes the hold of record n, giving up an earlier one. REQUIRES: a
    // writing transaction.
    void take_hold(RecordFile& records, std::uint32_t n);
    // A batch that failed gives back the hold this station had when it
    // began: the mark its writes would have cleared is still on disk.
    void restore_hold(std::uint32_t n) { held_ = n; }
    // Record n was rewritten or deleted: its hold went with it.
    void hold_ended(std::uint32_t n) {
        if (held_ == n) held_ = 0;
    }
    // Clears the mark of this station's hold, if it still stands, in a
    // writing transaction of its own when this station may write; the
    // station holds nothing afterwards.
    void release_hold();

private:
    // release_hold() inside a writing transaction.
    void clear_hold_mark(RecordFile& records);
    // How an opening takes a key file that does not belong with its data
    // file: as the report 38 (or 46 where it can be rebuilt), or as a fault.
    enum class KeyFaults { Reported, Fatal };

    // Records that this process opened the set (see is_open()).
    void mark_opened();
    // Opens the set's files, only for reading when `read_only` or when the
    // system refuses writing (then `read_only` turns true).
    Outcome open_files(bool& read_only, Refusals refusals = Refusals::Reported);
    void open_parts(bool read_only);
    // The journal; made when it is missing, unless this station only reads or
    // the data file says a commit is under way (then nullptr).
    std::unique_ptr<OsFile> open_journal(bool read_only);
    // The key files, in order.
    void open_keys(OpenMode mode);
    bool looks_like_data_file();
    // Once the sharing lock is taken (so no creation or BUILD is under way):
    // the key files (46 when one is missing), and the recovery.
    Outcome open_rest(Refusals refusals = Refusals::Reported);
    void recover_at_open();
    // Rolls a hot journal back, or finds that none is needed; fatal when the
    // set cannot be restored. REQUIRES: the set's lock, at any level.
    void recover_files();
    bool take_sharing(OpenKind kind);
    // A random station id, and for a station that writes the lock of its byte.
    void take_station_id();
    // The station of a hold mark still has the set open (its byte is locked).
    bool alive(std::uint64_t holder);
    bool any_key_file();
    // A temporary file made afresh under `path`.
    std::unique_ptr<OsFile> create_temporary(const std::string& path);
    // The data file's prefix; fatal 95 when it is no data file of ours.
    Prefix data_prefix();
    // The cipher and journal format of the set whose data file's prefix is
    // `data_prefix`; fatal 91 when the owner identifier does not open it.
    void open_cipher(const Prefix& data_prefix);
    // The files are open in mode `k`: reads the headers and checks them
    // against the declaration; on any failure or report everything is closed
    // again. A key file of another set or declaration, or one made for
    // another state of the data file, is fatal 38, unless reported: then the
    // first is 38 and the second 46 (to be rebuilt) where no other station
    // has the set open.
    Outcome settle(OpenKind k, KeyFaults key_faults = KeyFaults::Fatal);
    Outcome finish_open(KeyFaults key_faults);
    // No other station has the set open (the sharing byte converts).
    bool alone();
    void reset();
    // The data file for a pager, its pages sealed in units of slots.
    PagedFile paged_data(const Prefix& prefix) const {
        return {data.get(), data_path, prefix,
                sealing_unit(kSlotHeader + decl.record_length, prefix.version)};
    }

    std::uint64_t station_ = 0;  // this station's id, in the hold marks it writes
    bool hold_armed_ = false;
    std::uint32_t held_ = 0;
    bool kind_wanted_read_only_ = false;
    bool keys_missing_ = false;
    unsigned fork_generation_ = 0;
};

}  // namespace files
