#pragma once
// The one failure type inside the data-file services: what cannot be told
// back to the program as an operation's outcome (outcome.hpp). Every layer,
// the os layer included, throws an Error for it; the services' edge
// (boundary.hpp) turns it into the program's FatalError.

#include <string>

#include "runtime/files/codes.hpp"

namespace files {

// The calls of the os layer (env.hpp), as an Error names them.
enum class OsCall {
    None,
    Open,
    Read,
    Write,
    Sync,
    Size,
    Truncate,
    Lock,
    Remove,
    Rename,
    Link,
    SyncDirectory
};

class Error {
public:
    // code: one of codes.hpp; detail: what it concerns ("T.DAT: page 3 fails
    // its check").
    static Error fatal(int code, std::string detail) {
        return Error(code, 0, OsCall::None, std::move(detail));
    }
    // The system refused `call` on `path` with errno `err`: 94.
    static Error os(int err, OsCall call, std::string path) {
        return Error(kDiskError, err, call, std::move(path));
    }

    // The same failure (its os detail kept) with another code.
    Error recoded(int code) const {
        Error e = *this;
        e.code_ = code;
        return e;
    }
    // The same failure told by another name (the name the keeper gave a
    // file the system knows by another).
    Error about(const std::string& path) const {
        return call_ == OsCall::None ? *this : os(errno_, call_, path).recoded(code_);
    }
    // The system's refusal to open a file (94) with the code an opening
    // gives it: 2 not found, 4 too many open files, 5 otherwise. Any other
    // failure as it is.
    Error as_opening() const;

    // The system refused to open a file, as the services expect it may (a
    // missing name, a permission, a link...): not the disk failing while it
    // opens (EIO, no room), which is a disk error like any other.
    bool refused_open() const;
    // No file of that name (ENOENT).
    bool is_missing() const;
    // The name is taken (EEXIST: a link or an exclusive creation).
    bool name_taken() const;
    // An opening refused for writing alone (EACCES, EPERM, EROFS): this
    // station may still read the file.
    bool refuses_writing() const;

    int code() const { return code_; }
    int os_errno() const { return errno_; }  // 0 when the system did not refuse anything
    OsCall call() const { return call_; }
    // The detail given, or for the system's refusals "<path> <call>: <its text>".
    std::string detail() const;

private:
    Error(int code, int err, OsCall call, std::string text)
        : code_(code), errno_(err), call_(call), text_(std::move(text)) {}

    int code_;
    int errno_;
    OsCall call_;
    std::string text_;  // the detail, or the path a refused call concerns
};

std::string errno_text(int err);

}  // namespace files
