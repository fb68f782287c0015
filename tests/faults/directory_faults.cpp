/*
 * Each change to a directory passes through call(), which counts it and may throw, before it
 * reaches base_, so a call made to fail leaves the directory untouched.
 */
#include "tests/faults/directory_faults.hpp"

namespace faults {

void DirectoryFaults::call(files::OsCall what, const std::string& path) {
    // The count includes the failing call: with calls_ at 5, fail_after(2) lets numbers 5 and 6
    // through and throws at 7.
    if (calls_++ == fail_at_) {
        fail_at_ = -1;
        throw files::Error::os(err_, what, path);
    }
}

std::unique_ptr<files::OsFile> DirectoryFaults::open(const std::string& path,
                                                     files::OpenMode mode) {
    const bool creates =
        mode == files::OpenMode::ReadWriteCreate || mode == files::OpenMode::Truncate;
    // Truncating a file that exists makes no new name, so it isn't counted.
    if (creates && !base_.exists(path)) call(files::OsCall::Open, path);
    return base_.open(path, mode);
}

void DirectoryFaults::remove(const std::string& path) {
    call(files::OsCall::Remove, path);
    base_.remove(path);
}

void DirectoryFaults::rename(const std::string& from, const std::string& to) {
    // Counted before call() can throw, so a refused rename is included.
    ++renames_;
    call(files::OsCall::Rename, from);
    base_.rename(from, to);
}

void DirectoryFaults::link(const std::string& from, const std::string& to) {
    call(files::OsCall::Link, from);
    base_.link(from, to);
}

void DirectoryFaults::sync_directory(const std::string& path) {
    call(files::OsCall::SyncDirectory, path);
    base_.sync_directory(path);
}

}  // namespace faults
