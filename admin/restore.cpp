/*
 * Replaces a directory's two file sets with those of a backup. restore() compares the two
 * directories, checks the backup, copies it and then runs check() on the result; kDone comes back
 * only if that last check passes too. Problems that stop it are thrown as Failure.
 */
#include <sys/stat.h>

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

// stat() follows symbolic links, so a link to a directory is accepted and the result describes its
// target.
struct stat directory(const std::string& name, const char* role) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0)
        throw Failure(name + ": " + role + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) throw Failure(name + ": " + role + ": not a directory");
    return st;
}

}  // namespace

int restore(const std::string& backup, const std::string& dir, std::ostream& out) {
    const struct stat from = directory(backup, "the backup");
    const struct stat to = directory(dir, "the data files' directory");
    // Device and inode together identify a directory, so "data" and "./data" are recognised as one
    // whatever their spelling.
    if (from.st_dev == to.st_dev && from.st_ino == to.st_ino)
        throw Failure(backup + ": the backup is the data files' directory itself");

    // the backup first: it must be whole before anything of DIR changes
    std::vector<files::FileDecl> backup_sets, sets;
    // Both lists are filled in the same pass, so equal positions name the same set when
    // restore_sets() gets them.
    for (const files::File* declared : {&LX_CUST, &LX_DATA}) {
        backup_sets.push_back(declared_in(backup, *declared));
        sets.push_back(declared_in(dir, *declared));
    }
    bool sound = true;
    for (const files::FileDecl& decl : backup_sets) {
        // Names the set first, so a notice about waiting for another station can say which one it
        // is.
        working_on(decl);
        for (const std::string& problem : files::check_set(decl)) {
            out << problem << '\n';
            sound = false;
        }
    }
    if (!sound)
        throw Failure(backup + ": fails its check, so it is no backup; nothing was restored");

    {
        ProgressBar bar("restore");
        files::restore_sets(backup_sets, sets, bar.callback(), working_on);
    }
    // The copying is over by now, and a failed check does not undo it.
    if (check(dir, out) != kDone)
        throw Failure(dir +
                      ": the restored files fail their check (the backup changed while "
                      "it was copied?)");
    out << dir << ": restored from " << backup << '\n';
    return kDone;
}

}  // namespace admin
