/*
 * Turns an Error and its errno into text, and an errno from opening a file into one of the codes
 * in codes.hpp.
 */
#include "runtime/files/error.hpp"

#include <cerrno>
#include <cstring>

#include "runtime/files/codes.hpp"

namespace files {
namespace {

const char* name_of(OsCall call) {
    // Without a default label, a compiler can warn when a new OsCall has no name here.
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

}  // namespace

int code_of_open(int err) {
    switch (err) {
        case ENOENT:
            return kFileNotFound;
        // EMFILE is the limit of this process, ENFILE that of the whole system.
        case EMFILE:
        case ENFILE:
            return kTooManyOpenFiles;
        default:
            return kAccessDenied;
    }
}

std::string Error::detail() const {
    // For a system refusal text_ is the path, so a failed read of T.DAT gives "T.DAT read: " and
    // then the system's message.
    if (call_ == OsCall::None) return text_;
    return text_ + " " + name_of(call_) + ": " + errno_text(errno_);
}

std::string errno_text(int err) {
    // The returned string is a copy, as strerror's buffer may be overwritten by a later call.
    return std::strerror(err);
}

}  // namespace files
