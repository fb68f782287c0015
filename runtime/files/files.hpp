#pragma once
// The data-file services: shared data files of fixed-length records with key
// files, record holds, scrambled storage and crash safety. This header, with
// the codes and declarations it includes, is the whole surface the program
// sees; the layers below it (os, pager and page cache, journal and
// transaction, record file, key files) are internal to runtime/files.
//
// Every operation works through its file's record buffer and sets
// ERROR_CODE()/ERROR_TEXT() (0 and "" on success). What cannot be reported
// back (a file that does not match its declaration, a wrong owner identifier,
// a damaged page, BUILD on a file another station has open, a disk error)
// throws FatalError, whose what() is the report: the file name or the
// operation ("ERROR IN ADD", "ERROR FROM GET") and the code.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/codes.hpp"
#include "runtime/files/declarations.hpp"

namespace files {

class FileState;  // internal

// A declared data file bound to its record buffer. Declared once, for the
// whole run (the program's files are globals in data/).
class File {
public:
    File(FileDecl decl, void* record_buffer);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    const FileDecl& decl() const;
    unsigned char* buffer() const;
    FileState& state() const;  // internal use by the services

private:
    std::unique_ptr<FileState> state_;
};

// A key of a file, by its place among the file's keys (from 0).
class Key {
public:
    Key(File& file, std::size_t index) : file_(&file), index_(index) {}
    File& file() const { return *file_; }
    std::size_t index() const { return index_; }

private:
    File* file_;
    std::size_t index_;
};

// Opening and closing.
void SHARE(File& file);  // all stations read and write; 2, 46, 67 (then open read-only), ...
void CLOSE(File& file);  // 37 when not open
void BUILD(File& file);  // remake every key file from the records; others may only read
// New empty data and key files, left open, others may only read. 5 when the
// data file exists; 2 when another file of its set is there (a key file, or a
// journal that names a set): the rest of a set whose data file is gone is not
// replaced.
void CREATE(File& file);

// A part of a key that SET may bound the steps after it to: the entries
// whose key value begins with the range's leading bytes, compared as the key
// compares them (Latin letters folded where the key folds).
class Range {
public:
    // Every entry of the key.
    Range() = default;
    // The entries whose first `components` key components equal the record
    // buffer's at the SET. REQUIRES: 1 <= components <= the key's.
    static Range buffer_components(std::size_t components = 1) {
        Range r;
        r.kind_ = Kind::BufferComponents;
        r.components_ = components;
        return r;
    }
    // The entries whose key value begins with `value`: the key's leading
    // components as a record holds them, in the key's order (a STRING's
    // characters, a LONG's four bytes). One that ends inside a STRING
    // component bounds by the characters given ("SM": the names beginning
    // with SM). The bytes are read at each SET given the range, so the view
    // may name a global that changes between SETs. REQUIRES: value neither
    // ends inside a LONG component nor runs past the key.
    static Range prefix(std::string_view value) {
        Range r;
        r.kind_ = Kind::Prefix;
        r.value_ = value;
        return r;
    }

    enum class Kind { Whole, BufferComponents, Prefix };
    Kind kind() const { return kind_; }
    std::size_t components() const { return components_; }
    std::string_view value() const { return value_; }

private:
    Kind kind_ = Kind::Whole;
    std::size_t components_ = 0;
    std::string_view value_;
};

// Positioning along a key. SET(k): NEXT reads the first entry, PREVIOUS the
// last. SET(k, k): the first entry not below the buffer's key value; NEXT
// reads it, PREVIOUS too when equal, else the one before. SET(k, k, n): the
// same with record number n as the last component.
//
// With a range, the steps that follow (NEXT, PREVIOUS, SKIP, EOF_, BOF) see
// only its entries, until the next SET: its first and last entries are the
// ends, reported as the ends of the key are (33, the buffer unchanged, the
// position past that end). SET(k, range): NEXT reads the range's first entry,
// PREVIOUS its last. A value below the range: NEXT reads its first entry and
// PREVIOUS finds none; above it: PREVIOUS reads its last and NEXT none.
void SET(const Key& key, const Range& range = {});
void SET(const Key& key, const Key& value, const Range& range = {});
void SET(const Key& key, const Key& value, std::int32_t record_number, const Range& range = {});

// Sequential reading; the record read becomes current. None left: 33, the
// buffer unchanged, the position past that end (PREVIOUS after a NEXT that
// ran off reads the last entry). After reading entry x, NEXT reads the entry
// after x and PREVIOUS the one before, found again by key value and record
// number, so other stations' changes around x are seen.
void NEXT(File& file);
void PREVIOUS(File& file);
// Moves n entries without reading (n < 0 backwards); after NEXT read x,
// SKIP(-1) makes the next NEXT read x again. The current record stays.
void SKIP(File& file, int entries);
// True when NEXT (PREVIOUS) would find no entry: the record last read is the
// last (first) of the sequence, after running off that end, or for an empty
// file. (EOF is a macro of the C library, hence the underscore.)
bool EOF_(File& file);
bool BOF(File& file);

// Direct reading: the record whose key value equals the buffer's (the first
// by record number among equal ones), or record number n. Not found (n = 0
// too): 35, no current record, buffer unchanged. GET leaves the position of
// SET/NEXT/PREVIOUS as it was.
void GET(File& file, const Key& key);
void GET(File& file, std::int32_t record_number);
std::int32_t POINTER(File& file);  // the current record's number, 0 if none

// Writing. ADD stores the buffer as a new current record, PUT rewrites the
// current one; a unique key value another record has: 40, nothing written.
// PUT or DELETE with no current record, or on one another station holds: 33.
void ADD(File& file);
void PUT(File& file);
void DELETE(File& file);

// Holds. After HOLD, the next GET, NEXT or PREVIOUS also holds its record,
// waiting while another station holds it; once it has waited the hold expiry
// it clears that hold and takes the record. A hold of a station that is gone
// (it no longer has the file open: it ended or died) is no hold. PUT, DELETE
// and RELEASE end it, and so do CLOSE and a later held read of another
// record. A station holds at most one record per file. A PUT or DELETE of a
// record read under a hold that another station has cleared since gives 33
// and writes nothing. `seconds` is accepted and not used: the wait is bounded
// by the hold expiry. On a file this station may only read: 5.
void HOLD(File& file, int seconds = -1);
void RELEASE(File& file);
void SET_HOLD_EXPIRY(int seconds);
void set_hold_expiry_ms(int milliseconds);  // for tests: the same, finer

// True when another record than the current one has the buffer's value of
// this unique key.
bool DUPLICATE(const Key& key);

// One step of a list. While a ReadScope is alive for a file, its reading
// operations (SET, NEXT, PREVIOUS, SKIP, EOF_, BOF, GET, POINTER, DUPLICATE)
// share one shared lock, taken by the first of them that needs it and given
// up when the scope ends, and the cache is revalidated once, when it is
// taken: where every read locks (a network file system) the scope's reads
// cost one lock together, and since no station can commit under it they see
// one state. Where reads take no lock at all (the file systems of one
// machine) a scope adds none; a read that has to lock keeps the lock for the
// rest of the scope. A writing operation or a held read inside a scope gives
// the scope's lock up first and then takes its own, so two stations' scopes
// never wait on each other to write; the next read takes the scope's lock
// again and sees the write. Scopes of one file nest: inner ones do nothing.
// A scope ends before its File.
class ReadScope {
public:
    explicit ReadScope(File& file);
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

private:
    FileState* state_;  // nullptr: an inner scope
};

struct BatchState;  // internal

// Many writes of one file as one operation. While a Batch is alive for a
// file, its ADD, PUT and DELETE (and the hold marks a RELEASE clears) are
// made in the cache only, under the set's exclusive lock, which the Batch
// takes when it begins (waiting as a write does) and keeps until it ends;
// commit() writes them all with one journal and one commit. Other stations
// see all of it or none of it, and a kill or a power failure at any moment
// leaves the set as before the batch or after it.
//
// Reads of the file inside the batch see its writes. A write the services
// refuse (a unique key value another record has: 40; a record another
// station holds, or none current: 33) fails the batch: nothing of it is
// written, the lock is given up at once, the current record is none, and
// every later write of the file while the Batch is alive is refused with 41
// and changes nothing. A failure that cannot be reported back (a disk
// error, a damaged page) ends it so too, then throws FatalError as ever.
// Holds: the batch's lock keeps every other station out, so HOLD inside a
// batch arms nothing; a PUT or DELETE of a record another station holds is
// refused (33), as a single one is.
//
// A batch keeps in memory the pages it changes (and the journal their
// original bytes): its memory grows with the pages it touches, not with the
// records it writes, and other stations that write wait for it as long as
// it runs, so long work is split into batches (README: how long a batch of
// N records takes). A Batch ends before its File; one batch per file at a
// time.
class Batch {
public:
    // ERROR_CODE(): 0, or the code of the opening (a closed file is opened,
    // the others only reading, as ADD opens it) or 5 on a file this station
    // may only read; then the batch has failed before its first write.
    explicit Batch(File& file);
    // A batch not committed is undone: nothing of it reaches the disk.
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // Writes every write of the batch as one commit and ends it; ERROR_CODE()
    // 0. A batch that failed writes nothing, and ERROR_CODE() is the code of
    // the write that failed it. A commit the disk refuses is undone and
    // throws FatalError (the set as before the batch).
    void commit();
    // The writes made in it so far (refused ones counted).
    std::size_t writes() const;
    // The write that failed the batch, from 1 (a failure outside a write
    // counts as the next write's); 0 while none has.
    std::size_t failed_write() const;
    // The code it failed with; 0 while it has not.
    int failed_code() const;

private:
    FileState* state_;
    std::unique_ptr<BatchState> batch_;
};

// Called just before the services wait on another station: for a record it
// holds (once per held read that waits) and for a lock it holds (once per
// lock not granted at once, before blocking on it; an opening that waits for
// a creation to end too); nullptr: none. The screen presents its frame
// there, so that what the user sees is not stale while the program waits.
void set_before_wait(void (*hook)());
// Called once when such a wait has lasted a second (`shown`) and once more
// when that wait ends (`ended`); nullptr: none. The program says meanwhile
// that it waits for another station. A wait for a hold still ends at the hold
// expiry; one for another station's operation lasts as long as that
// operation (a signal still ends the program).
void set_wait_notice(void (*shown)(), void (*ended)());
// A wait on another station that has lasted this long gives up: the
// operation fails with the fatal report 97 (0, the default: no limit).
void set_wait_limit_ms(int milliseconds);

int ERROR_CODE();
std::string_view ERROR_TEXT();  // error_text(ERROR_CODE()) (codes.hpp)

// A File opened before fork() is closed in the child, which opens it anew.
//
// Engine settings for the whole run (the program leaves them as they are).
// Commits are synced to disk unless turned off: off only for benchmarks.
void set_sync_commits(bool on);
// Decrypted pages one open file set keeps (default 500, i.e. 2 MB).
void set_cache_pages(std::size_t pages);
// How long opening waits while another station briefly has the file to
// itself (a creation in progress) before it gives up (default 5000).
void set_share_wait_ms(int milliseconds);
// Off: file sets created from now on store their pages unscrambled and
// unchecked, to measure the engine without its cipher. Never for real data:
// a process that never turns it off refuses a set stored plain as no data
// file of ours, so that unchecked pages are never read as data.
void set_scrambling_for_benchmarks(bool on);
// The cost of deriving the key (Argon2id passes and bytes of memory) of file
// sets created from now on with no set beside them; by default libsodium's
// interactive limits (2 passes, 64 MiB). Lower only for tests' throwaway sets.
void set_key_cost_for_tests(std::uint32_t passes, std::uint64_t memory);

}  // namespace files
