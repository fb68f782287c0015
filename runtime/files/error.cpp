/*
 * Sorts the system's refusals by call and errno and puts them into words. An Error from the system
 * starts out as a disk error; as_opening gives it an opening's own code where refused_open says
 * the file was turned down and the disk did not fail. The tests only read the Error, so the errno
 * and path survive a change of code.
 */
#include "runtime/files/error.hpp"

#include <cerrno>
#include <cstring>

#include "runtime/files/codes.hpp"

namespace files {
namespace {

const char* name_of(OsCall call) {
    switch (call) {
        case OsCall::None:
            break;
        case OsCall::Open:
            return "open";
        case OsCall::Read:
            return "read";
        case OsCall::Write:
            return "write";
        case OsCall::Sync:
            return "sync";
        case OsCall::Size:
            return "size";
        case OsCall::Truncate:
            return "truncate";
        case OsCall::Lock:
            return "lock";
        case OsCall::Remove:
            return "remove";
        case OsCall::Rename:
            return "rename";
        case OsCall::Link:
            return "link";
        case OsCall::SyncDirectory:
            return "directory sync";
    }
    return "";
}

// Expects an errno that refused_open has let through. What has no case of its own, such as ELOOP
// or EINVAL, becomes kAccessDenied.
int code_of_open(int err) {
    switch (err) {
        case ENOENT:
            return kFileNotFound;
        case EMFILE:
        case ENFILE:
            return kTooManyOpenFiles;
        default:
            return kAccessDenied;
    }
}

}  // namespace

Error Error::as_opening() const {
    // An Error already given another code keeps it. EMFILE on an open turns 94 into 4, while EIO
    // on an open stays 94.
    return refused_open() && code_ == kDiskError ? recoded(code_of_open(errno_)) : *this;
}

bool Error::refused_open() const {
    if (call_ != OsCall::Open) return false;
    switch (errno_) {
        case EIO:
        case ENOSPC:
        case EDQUOT:
        case ENOMEM:
            return false;
        default:
            return true;
    }
}

bool Error::is_missing() const {
    return errno_ == ENOENT;
}

bool Error::name_taken() const {
    return errno_ == EEXIST;
}

bool Error::refuses_writing() const {
    // The test for an open comes first because a refused remove or rename can carry the same
    // errnos.
    return refused_open() && (errno_ == EACCES || errno_ == EPERM || errno_ == EROFS);
}

std::string Error::detail() const {
    // Without a system call there is no errno to word, and text_ is the whole detail; otherwise
    // text_ holds the path.
    if (call_ == OsCall::None) return text_;
    return text_ + " " + name_of(call_) + ": " + errno_text(errno_);
}

std::string errno_text(int err) {
    return std::strerror(err);
}

}  // namespace files
