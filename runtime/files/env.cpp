/*
 * Carries out file, lock, directory, clock and sleep calls on Linux. PosixEnv opens a file, checks
 * what it got and hands the descriptor to a PosixFile, which owns it from then on and does the
 * reads, writes and locks. Interrupted opens, transfers and lock calls are repeated; other
 * refusals mostly leave as an Error made from errno. Callers reach all this through current_env,
 * which gives the installed Env or else the one static PosixEnv.
 */
#include "runtime/files/env.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace files {
namespace {

// Owns one descriptor and at most one mapping. The locks belong to the open description, so
// closing the descriptor gives them up as long as no duplicate of it is left.
class PosixFile final : public OsFile {
public:
    PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixFile() override {
        if (map_) ::munmap(map_, map_size_);
        ::close(fd_);
    }

    // The first successful call fixes the mapping for the life of the object, since moving it
    // would break pointers already handed out. After a call for 4096 bytes, one for 512 gets the
    // same pointer and one for 8192 gets nullptr.
    const unsigned char* map_head(std::size_t size) override {
        if (map_) return size <= map_size_ ? static_cast<const unsigned char*>(map_) : nullptr;
        struct statfs fs {};
        if (::fstatfs(fd_, &fs) != 0 || !local_file_system(fs.f_type)) return nullptr;
        struct stat st {};
        // A mapping may reach past the end of the file, but touching a whole page beyond the end
        // raises SIGBUS, so a file still too short is not mapped. A later call can succeed once it
        // has grown.
        if (::fstat(fd_, &st) != 0 || static_cast<std::uint64_t>(st.st_size) < size) return nullptr;
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd_, 0);
        if (p == MAP_FAILED) return nullptr;
        map_ = p;
        map_size_ = size;
        return static_cast<const unsigned char*>(map_);
    }

    std::size_t read(std::uint64_t offset, void* data, std::size_t size) override {
        auto* p = static_cast<char*>(data);
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = ::pread(fd_, p + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                fail(OsCall::Read);
            }
            // End of file, which is no error: 4096 bytes asked at offset 8192 of a 10000-byte file
            // return 1808.
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    void write(std::uint64_t offset, const void* data, std::size_t size) override {
        const auto* p = static_cast<const char*>(data);
        std::size_t done = 0;
        while (done < size) {
            // pwrite may take only part of the data. If 1000 of 4096 bytes went out, the next
            // round writes 3096 at offset + 1000. When a later round fails, the parts already
            // written stay in the file.
            ssize_t n = ::pwrite(fd_, p + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                fail(OsCall::Write);
            }
            done += static_cast<std::size_t>(n);
        }
    }

    // fdatasync covers the data and the size needed to read it back, but not the name of a new
    // file; that takes sync_directory.
    void sync() override {
        if (::fdatasync(fd_) != 0) fail(OsCall::Sync);
    }

    std::uint64_t size() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) fail(OsCall::Size);
        return static_cast<std::uint64_t>(st.st_size);
    }

    void truncate(std::uint64_t bytes) override {
        if (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0) fail(OsCall::Truncate);
    }

    // Uses open file description locks, so two opens of one file conflict even within a process,
    // and closing one of them leaves the other's locks alone. With wait the call blocks in the
    // kernel; without it a conflict gives false, and any other refusal throws.
    bool lock(std::uint64_t start, std::uint64_t length, LockKind kind, bool wait) override {
        struct flock fl = range(start, length);
        fl.l_type = kind == LockKind::Shared ? F_RDLCK : F_WRLCK;
        for (;;) {
            if (::fcntl(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
            if (errno == EINTR) continue;
            if (!wait && (errno == EAGAIN || errno == EACCES)) return false;
            fail(OsCall::Lock);
        }
    }

    void unlock(std::uint64_t start, std::uint64_t length) noexcept override {
        struct flock fl = range(start, length);
        fl.l_type = F_UNLCK;
        // cannot fail for a range of an open description (none needs a new
        // lock record), and dropping the descriptor drops it anyway
        while (::fcntl(fd_, F_OFD_SETLK, &fl) != 0 && errno == EINTR) {
        }
    }

    bool lock_conflicts(std::uint64_t start, std::uint64_t length, LockKind kind) override {
        struct flock fl = range(start, length);
        fl.l_type = kind == LockKind::Shared ? F_RDLCK : F_WRLCK;
        // The call takes a proposed lock and overwrites fl with one that stands in its way, or
        // sets only l_type to F_UNLCK when nothing does.
        while (::fcntl(fd_, F_OFD_GETLK, &fl) != 0)
            if (errno != EINTR) fail(OsCall::Lock);
        return fl.l_type != F_UNLCK;
    }

private:
    // Reads errno, so it has to be called straight after the call that failed, before anything
    // else can change it.
    [[noreturn]] void fail(OsCall call) const { throw Error::os(errno, call, path_); }

    static struct flock range(std::uint64_t start, std::uint64_t length) {
        // The zeroed struct matters: the F_OFD commands refuse a request whose l_pid is not 0. A
        // length of 0 would mean everything from start to the end of the file, however far it
        // grows.
        struct flock fl {};
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<off_t>(start);
        fl.l_len = static_cast<off_t>(length);
        return fl;
    }

    // File systems of one machine, where a mapping sees every write at once.
    static bool local_file_system(long type) {
        switch (static_cast<unsigned long>(type)) {
            case EXT4_SUPER_MAGIC:
            case XFS_SUPER_MAGIC:
            case BTRFS_SUPER_MAGIC:
            case TMPFS_MAGIC:
            case OVERLAYFS_SUPER_MAGIC:
            case 0x2FC12FC1:  // zfs
            case F2FS_SUPER_MAGIC:
                return true;
            // An unlisted file system only loses the mapping: map_head gives nullptr and the
            // caller has to use read.
            default:
                return false;
        }
    }

    int fd_;
    std::string path_;
    void* map_ = nullptr;
    std::size_t map_size_ = 0;
};

class PosixEnv final : public Env {
    // Owner and group only, less the umask: the members of a club share a
    // group, nobody else reads their books.
    static constexpr mode_t kMode = 0660;

public:
    // Opens first and checks afterwards on the descriptor itself, so the file checked is the file
    // used, even if the name is changed in between.
    std::unique_ptr<OsFile> open(const std::string& path, OpenMode mode) override {
        // O_NONBLOCK: a FIFO planted under the name cannot stall the open
        // (it is refused below); it is taken off again for the regular file.
        int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        switch (mode) {
            case OpenMode::ReadOnly:
                flags |= O_RDONLY;
                break;
            case OpenMode::ReadWrite:
                flags |= O_RDWR;
                break;
            case OpenMode::ReadWriteCreate:
                flags |= O_RDWR | O_CREAT;
                break;
            case OpenMode::Truncate:
                flags |= O_RDWR | O_CREAT | O_TRUNC;
                break;
            case OpenMode::CreateNew:
                flags |= O_RDWR | O_CREAT | O_EXCL;
                break;
        }
        // Reads leave the access time alone (updating it costs on every page
        // read); only the file's owner may ask that, others open it as usual.
        int fd;
        do fd = ::open(path.c_str(), flags | O_NOATIME, kMode);
        while (fd < 0 && errno == EINTR);
        // EPERM may also have another cause; then the second open fails as well and its errno is
        // the one reported.
        if (fd < 0 && errno == EPERM) {
            do fd = ::open(path.c_str(), flags, kMode);
            while (fd < 0 && errno == EINTR);
        }
        if (fd < 0) throw Error::os(errno, OsCall::Open, path);
        struct stat st {};
        // From here a descriptor is open, so a failure is kept in err until it is closed; close
        // could overwrite errno.
        int err = ::fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL : 0;
        // Only O_NONBLOCK is taken out of the flags read back, so the others, O_NOATIME among
        // them, stay as they were.
        if (err == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) err = errno;
        if (err != 0) {
            ::close(fd);
            throw Error::os(err, OsCall::Open, path);
        }
        return std::make_unique<PosixFile>(fd, path);
    }
    void remove(const std::string& path) override {
        if (::unlink(path.c_str()) != 0) throw Error::os(errno, OsCall::Remove, path);
    }
    void rename(const std::string& from, const std::string& to) override {
        // The Error names the target, not the source. The new name is durable only after
        // sync_directory.
        if (::rename(from.c_str(), to.c_str()) != 0) throw Error::os(errno, OsCall::Rename, to);
    }
    void link(const std::string& from, const std::string& to) override {
        if (::link(from.c_str(), to.c_str()) != 0) throw Error::os(errno, OsCall::Link, to);
    }
    void sync_directory(const std::string& path) override {
        // The directory is cut from the name: "data/T.DAT" gives "data", "T.DAT" gives "." and
        // "/T.DAT" gives "/".
        auto slash = path.rfind('/');
        std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) throw Error::os(errno, OsCall::SyncDirectory, dir);
        int err = ::fsync(fd) == 0 ? 0 : errno;
        ::close(fd);
        // some file systems cannot sync a directory
        if (err != 0 && err != EINVAL) throw Error::os(err, OsCall::SyncDirectory, dir);
    }
    bool exists(const std::string& path) override {
        // Every failure counts as absent, not only ENOENT: a name in a directory that may not be
        // searched gives false too.
        return ::faccessat(AT_FDCWD, path.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
    }
    std::int64_t monotonic_ms() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    std::int64_t wall_ms() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
    void sleep_ms(int milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    void sleep_us(int microseconds) override {
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
    }
};

// Not owned: whoever installs an Env keeps it alive until another, or nullptr, takes its place.
Env* installed = nullptr;

}  // namespace

Env& posix_env() {
    // Built on first use, so it can be called even while other static objects are being
    // initialised.
    static PosixEnv env;
    return env;
}

void set_env(Env* env) {
    installed = env;
}
Env& current_env() {
    return installed ? *installed : posix_env();
}

}  // namespace files
