#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "admin/club.hpp"
#include "admin/commands.hpp"
#include "admin/failure.hpp"
#include "admin/progress.hpp"
#include "admin/waits.hpp"
#include "runtime/files/keeper.hpp"

namespace admin {
namespace {

// DEST, made when missing and opened as the directory it names, never through
// a link in its place (links higher up its path are the keeper's own); it
// must hold nothing, so nothing is overwritten. The copies are made through
// the open directory, so a link put in place of its name meanwhile is not
// followed either.
class Destination {
public:
    explicit Destination(const std::string& name) : name_(name) {
        // owner and group only, as the data files are
        if (::mkdir(name.c_str(), 0770) != 0 && errno != EEXIST) refuse("cannot be made");
        fd_ = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ < 0) {
            const int err = errno;
            struct stat st {};
            if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
                throw Failure(name +
                              ": is a symbolic link, and a backup is never written through one "
                              "(give the directory itself)");
            if (err == ENOTDIR) throw not_empty();
            errno = err;
            refuse("cannot be opened");
        }
        try {
            if (!empty()) throw not_empty();
            if (::access(path().c_str(), F_OK) != 0)
                throw Failure(path() +
                              ": not there (is /proc mounted?): the copies are made "
                              "through it");
        } catch (...) {
            ::close(fd_);
            throw;
        }
    }
    ~Destination() { ::close(fd_); }
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;

    // Where the copies are opened: the open directory itself.
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }
    const std::string& name() const { return name_; }

private:
    [[noreturn]] void refuse(const char* what) const {
        throw Failure(name_ + ": " + what + ": " + std::strerror(errno));
    }
    Failure not_empty() const {
        return Failure(name_ +
                       ": exists and is not an empty directory (a backup overwrites nothing)");
    }
    bool empty() const {
        const int listed = ::dup(fd_);  // fdopendir takes it over
        DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
        if (!dir) {
            const int err = errno;
            if (listed >= 0) ::close(listed);
            errno = err;
            refuse("cannot be read");
        }
        bool none = true;
        while (const dirent* entry = ::readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                none = false;
        ::closedir(dir);
        return none;
    }

    std::string name_;
    int fd_ = -1;
};

void copy(files::File& file, const Destination& dest) {
    working_on(file.decl());
    ProgressBar bar("backup " + file.decl().label);
    files::copy_set(file, dest.path(), dest.name(), bar.callback());
    files::CLOSE(file);
}

}  // namespace

int backup(const std::string& dir, const std::string& dest, std::ostream& out) {
    // both sets opened first: one that cannot be leaves nothing in dest
    Members members(dir);
    Loans loans(dir);
    open(members.file, Use::Read);
    open(loans.file, Use::Read);
    {
        const Destination to(dest);
        copy(members.file, to);
        copy(loans.file, to);
    }
    if (check(dest, out) != kDone)
        throw Failure(dest + ": the copy fails its check: it is no backup");
    out << dest << ": backup done\n";
    return kDone;
}

}  // namespace admin
