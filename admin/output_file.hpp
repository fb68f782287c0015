#pragma once
// A file the keeper's tool writes (an export), made as the data files are:
// readable and writable by its owner and group only (0660 less the umask),
// made afresh (O_EXCL), never through a symbolic link. An existing name is
// refused unless it may be replaced, and then it is removed and made anew,
// so nothing is written through a file someone else prepared. A file not
// finished (closed) goes again when the object does, so a failure leaves no
// part of an export behind.

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace admin {

class OutputFile {
public:
    // Throws Failure naming the file when it cannot be made.
    OutputFile(std::string path, bool replace);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::ostream& stream() { return stream_; }
    // Writes what is left and syncs; throws Failure when it cannot.
    void finish();

private:
    class Buffer;
    std::string path_;
    int fd_ = -1;
    std::unique_ptr<Buffer> buffer_;
    std::ostream stream_;
    bool finished_ = false;
};

}  // namespace admin
