#pragma once
// The operating-system boundary of the data-file services: every file, lock,
// clock and sleep call goes through an Env, so each layer above can be tested
// alone and faults can be injected (fault_env.hpp). What the system refuses
// is thrown as an Error (error.hpp) carrying its errno, the call and the path.
//
// The data folder may be shared with members who are not to be trusted: a
// file is created readable and writable by its owner and group only (0660
// less the umask), never opened through a symbolic link (ELOOP), and a name
// that is no regular file is refused (EINVAL), so that nothing outside the
// folder is ever written through a name in it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/files/error.hpp"

namespace files {

enum class LockKind { Shared, Exclusive };

enum class OpenMode {
    ReadOnly,
    ReadWrite,
    ReadWriteCreate,  // read-write, created empty when missing
    Truncate,         // read-write, created or emptied
    CreateNew,        // read-write, created afresh: EEXIST when the name exists
};

class OsFile {
public:
    virtual ~OsFile() = default;
    // Reads up to size bytes at offset; fewer only at the end of the file.
    // Returns how many it read.
    virtual std::size_t read(std::uint64_t offset, void* data, std::size_t size) = 0;
    // Writes all size bytes at offset (a short write is an error).
    virtual void write(std::uint64_t offset, const void* data, std::size_t size) = 0;
    virtual void sync() = 0;
    virtual std::uint64_t size() = 0;
    virtual void truncate(std::uint64_t bytes) = 0;
    // A lock of this open file description on [start, start + length): other
    // descriptions conflict, this one converts its own. Without wait, false
    // when another description holds a conflicting lock.
    virtual bool lock(std::uint64_t start, std::uint64_t length, LockKind kind, bool wait) = 0;
    // Gives up this description's lock on the range (none there is no error).
    virtual void unlock(std::uint64_t start, std::uint64_t length) noexcept = 0;
    // Whether another open file description holds a lock on the range that
    // conflicts with `kind` (this one's own locks never do); takes nothing.
    virtual bool lock_conflicts(std::uint64_t start, std::uint64_t length, LockKind kind) = 0;
    // The file's first `size` bytes mapped read-only and kept coherent with
    // every station's writes, or nullptr where the system cannot promise
    // that (network file systems). Valid while this OsFile lives.
    virtual const unsigned char* map_head(std::size_t size) {
        (void)size;
        return nullptr;
    }
};

class Env {
public:
    virtual ~Env() = default;
    virtual std::unique_ptr<OsFile> open(const std::string& path, OpenMode mode) = 0;
    virtual void remove(const std::string& path) = 0;
    // Replaces `to` when it exists.
    virtual void rename(const std::string& from, const std::string& to) = 0;
    // Fails with EEXIST rather than replace `to`.
    virtual void link(const std::string& from, const std::string& to) = 0;
    // Makes the directory entries of the directory holding `path` durable.
    virtual void sync_directory(const std::string& path) = 0;
    // A symbolic link counts, whatever it points to.
    virtual bool exists(const std::string& path) = 0;
    // Milliseconds of a clock that never goes back (hold waits).
    virtual std::int64_t monotonic_ms() = 0;
    // Milliseconds since 1970 (the time written in hold marks).
    virtual std::int64_t wall_ms() = 0;
    virtual void sleep_ms(int milliseconds) = 0;
    // A finer pause (a lock another station holds for a moment); by default
    // whole milliseconds.
    virtual void sleep_us(int microseconds) { sleep_ms((microseconds + 999) / 1000); }
};

// The real one, over POSIX.
Env& posix_env();

// The Env files opened from now on use; nullptr restores posix_env().
// Tests install a FaultEnv or a clock of their own here.
void set_env(Env* env);
Env& current_env();

}  // namespace files
