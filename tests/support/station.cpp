/*
 * Forks a child that runs file operations on its own copy of the file object, while the parent
 * drives it with fixed-size messages over two pipes. The public methods build a Command and hand
 * it to send, which writes it, waits for one Answer and returns the code in it. The child's loop
 * lives inside the constructor and answers each command except Quit, so the two sides stay in
 * step.
 */
#include "tests/support/station.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "runtime/files/files.hpp"

namespace test_support {

// Room for the record of either file.
constexpr std::size_t kMaxRecord = 128;

// Travels as raw bytes: after fork both ends share one layout, so no encoding is needed.
struct Station::Command {
    enum Op { Quit, Share, Add, Put, Remove, Hold, Get, Build, Close } op;
    std::int32_t number;
    unsigned char record[kMaxRecord];
};

namespace {

// A command's answer: the child runs every command at once, so this bound
// is only met when the child is stuck.
constexpr int kAnswerBoundMs = 20'000;

struct Answer {
    int code;
    unsigned char record[kMaxRecord];
};

// A pipe may deliver a message in pieces, say 100 bytes of 136 and then 36, so this loops until
// size is reached. False means end of file or an error.
bool read_all(int fd, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_all(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

Station::Station(files::File& file) : record_length_(file.decl().record_length) {
    // Keeps every later memcpy of record_length_ bytes inside the record arrays.
    if (record_length_ > kMaxRecord) throw std::logic_error("record too long for a station");
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // The child closes the pipe ends it does not use; if it kept down[1] open, its own read could
    // never meet end of file.
    if (pid_ == 0) {
        ::close(down[1]);
        ::close(up[0]);
        Command c{};
        // Ends on Quit, and also when the parent's end of the pipe is gone.
        while (read_all(down[0], &c, sizeof c) && c.op != Command::Quit) {
            int code = 0;
            try {
                switch (c.op) {
                    case Command::Share:
                        files::SHARE(file);
                        break;
                    case Command::Add:
                        std::memcpy(file.buffer(), c.record, record_length_);
                        files::ADD(file);
                        break;
                    case Command::Put:
                        files::GET(file, c.number);
                        // Leaves the switch with GET's code still to be reported, so PUT runs only
                        // after a successful GET.
                        if (files::ERROR_CODE() != 0) break;
                        std::memcpy(file.buffer(), c.record, record_length_);
                        files::PUT(file);
                        break;
                    case Command::Remove:
                        files::GET(file, c.number);
                        if (files::ERROR_CODE() == 0) files::DELETE(file);
                        break;
                    case Command::Hold:
                        files::HOLD(file);
                        files::GET(file, c.number);
                        break;
                    case Command::Get:
                        files::GET(file, c.number);
                        break;
                    case Command::Build:
                        files::CLOSE(file);
                        files::BUILD(file);
                        break;
                    case Command::Close:
                        files::CLOSE(file);
                        break;
                    case Command::Quit:
                        break;
                }
                code = files::ERROR_CODE();
            } catch (const files::FatalError& e) {
                // A fatal error carrying code 0 is sent as -1, so that it cannot pass for success.
                code = e.code == 0 ? -1 : e.code;
            }
            Answer answer{code, {}};
            // The buffer goes back after every command, failed ones included; the parent decides
            // whether to use it.
            std::memcpy(answer.record, file.buffer(), record_length_);
            if (!write_all(up[1], &answer, sizeof answer)) break;
        }
        // Closed explicitly because _exit runs no destructors or exit handlers, which here would
        // be copies of the parent's.
        files::CLOSE(file);
        ::_exit(0);
    }
    ::close(down[0]);
    ::close(up[1]);
    to_child_ = down[1];
    from_child_ = up[0];
}

// Quit gets no answer, so waitpid is what makes the parent wait until the child has closed its
// file and ended.
Station::~Station() {
    Command quit{};
    quit.op = Command::Quit;
    write_all(to_child_, &quit, sizeof quit);
    ::close(to_child_);
    ::close(from_child_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

int Station::send(const Command& command, void* read) {
    if (!write_all(to_child_, &command, sizeof command))
        throw std::runtime_error("the other station is gone");
    pollfd p{from_child_, POLLIN, 0};
    // Anything but 1 is a timeout (0) or a poll error (-1).
    if (::poll(&p, 1, kAnswerBoundMs) != 1)
        throw std::runtime_error("the other station does not answer");
    Answer answer{};
    if (!read_all(from_child_, &answer, sizeof answer))
        throw std::runtime_error("the other station is gone");
    // Filled whatever the code is, so callers check the code first; read needs room for
    // record_length_ bytes.
    if (read) std::memcpy(read, answer.record, record_length_);
    return answer.code;
}

int Station::share() {
    return send({Command::Share, 0, {}});
}
// Reads record_length_ bytes from record, however long the caller's object is; the number 0 is not
// used by Add.
int Station::add(const void* record) {
    Command c{Command::Add, 0, {}};
    std::memcpy(c.record, record, record_length_);
    return send(c);
}
int Station::put(std::int32_t number, const void* record) {
    Command c{Command::Put, number, {}};
    std::memcpy(c.record, record, record_length_);
    return send(c);
}
int Station::remove(std::int32_t number) {
    return send({Command::Remove, number, {}});
}
int Station::hold(std::int32_t number) {
    return send({Command::Hold, number, {}});
}
int Station::get(std::int32_t number, void* read) {
    return send({Command::Get, number, {}}, read);
}
int Station::build() {
    return send({Command::Build, 0, {}});
}
int Station::close() {
    return send({Command::Close, 0, {}});
}

}  // namespace test_support
