#pragma once
// The one failure type inside the data-file services. Every layer, the os
// layer included, reports what went wrong by throwing an Error; the public
// operations (files.cpp) catch it at one boundary, where a reported Error
// becomes ERROR_CODE()/ERROR_TEXT() and any other a FatalError.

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
    enum class Kind {
        Fatal,     // cannot be reported back: the program stops with a FatalError
        Reported,  // the operation's outcome, for ERROR_CODE(): 33, 35, 40, 46, ...
        Retry,     // a read without the lock met a page it cannot trust: the
                   // operation starts again under the lock (never leaves the services)
    };

    // code: one of codes.hpp; detail: what it concerns ("T.DAT: page 3 fails
    // its check").
    static Error fatal(int code, std::string detail) {
        return Error(Kind::Fatal, code, 0, OsCall::None, std::move(detail));
    }
    static Error reported(int code) { return Error(Kind::Reported, code, 0, OsCall::None, {}); }
    static Error retry() { return Error(Kind::Retry, 0, 0, OsCall::None, {}); }
    // The system refused `call` on `path` with errno `err`: fatal 94.
    static Error os(int err, OsCall call, std::string path) {
        return Error(Kind::Fatal, kDiskError, err, call, std::move(path));
    }

    // The same failure (its os detail kept) as another kind, with another code.
    Error recoded(Kind kind, int code) const {
        Error e = *this;
        e.kind_ = kind;
        e.code_ = code;
        return e;
    }
    // The same failure reported back by the operation.
    Error as_reported() const { return recoded(Kind::Reported, code_); }

    Kind kind() const { return kind_; }
    bool is_reported() const { return kind_ == Kind::Reported; }
    bool is_retry() const { return kind_ == Kind::Retry; }
    int code() const { return code_; }
    int os_errno() const { return errno_; }  // 0 when the system did not refuse anything
    OsCall call() const { return call_; }
    // The detail given, or for the system's refusals "<path> <call>: <its text>".
    std::string detail() const;

private:
    Error(Kind kind, int code, int err, OsCall call, std::string text)
        : kind_(kind), code_(code), errno_(err), call_(call), text_(std::move(text)) {}

    Kind kind_;
    int code_;
    int errno_;
    OsCall call_;
    std::string text_;  // the detail, or the path a refused call concerns
};

std::string errno_text(int err);
// The code an opening reports when the system refuses to open a file:
// 2 not found, 4 too many open files, 5 otherwise.
int code_of_open(int err);

}  // namespace files
