/*
 * Writes a new file through an ostream whose buffer passes its bytes to a POSIX descriptor. The
 * constructor opens the descriptor and ties the buffer to the stream; finish flushes, syncs and
 * closes, in that order, and only then marks the file as done. Without that mark the destructor
 * removes the path.
 */
#include "admin/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "admin/failure.hpp"

namespace admin {
namespace {

[[noreturn]] void refuse(const std::string& path, const std::string& what, int err) {
    throw Failure(path + ": " + what + ": " + std::strerror(err));
}

}  // namespace

// Bytes gathered and written to the descriptor in large pieces; a write the
// system refuses marks the stream bad (errno kept for the report).
class OutputFile::Buffer final : public std::streambuf {
public:
    explicit Buffer(int fd) : fd_(fd), bytes_(1 << 16) {
        setp(bytes_.data(), bytes_.data() + bytes_.size());
    }
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        // The buffer was just emptied, so sputc finds room and does not call overflow again.
        if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain() {
        // A write may take only part: of 65,536 bytes with 40,000 taken, the next round offers the
        // other 25,536.
        for (char* at = pbase(); at < pptr();) {
            const ssize_t n = ::write(fd_, at, static_cast<std::size_t>(pptr() - at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error_ = n < 0 ? errno : EIO;
                return false;
            }
            at += n;
        }
        setp(bytes_.data(), bytes_.data() + bytes_.size());
        return true;
    }

    int fd_;
    std::vector<char> bytes_;
    int error_ = 0;
};

OutputFile::OutputFile(std::string path, bool replace) : path_(std::move(path)), stream_(nullptr) {
    if (replace && ::unlink(path_.c_str()) != 0 && errno != ENOENT)
        refuse(path_, "cannot be replaced", errno);
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
    // A throw from the constructor skips the destructor, so a file that already existed is not
    // unlinked.
    if (fd_ < 0) {
        if (errno == EEXIST) throw Failure(path_ + ": exists (--force replaces it)");
        refuse(path_, "cannot be made", errno);
    }
    buffer_ = std::make_unique<Buffer>(fd_);
    stream_.rdbuf(buffer_.get());
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!finished_) ::unlink(path_.c_str());
}

void OutputFile::finish() {
    if (!stream_.flush() || ::fsync(fd_) != 0)
        refuse(path_, "cannot be written", buffer_->error() ? buffer_->error() : errno);
    const int fd = fd_;
    // Cleared before close, so that the destructor does not close the number again if close fails.
    fd_ = -1;
    if (::close(fd) != 0) refuse(path_, "cannot be written", errno);
    finished_ = true;
}

}  // namespace admin
