/*
 * Runs a second station in a forked child, so that a test can have two processes at work on
 * LX_CUST. Each command goes through send(), which writes one Command down a pipe and waits for
 * one Answer on another; the child's loop in the constructor carries it out. The child has its own
 * copy of the files state and CST::RECORD, and what one command leaves there is still in place for
 * the next.
 */
#include "tests/support/member_station.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "runtime/files/files.hpp"

namespace test_support {

// Crosses the pipe as raw bytes, which works because both ends are the same program after fork().
// A pointer member would mean nothing in the other process.
struct MemberStation::Command {
    enum Op { Quit, Share, Add, Put, Remove, Hold, Get, Build, Close } op;
    std::int32_t number;
    CST::Record record;
};

namespace {

// A command's answer: the child runs every command at once, so this bound
// is only met when the child is stuck.
constexpr int kAnswerBoundMs = 20'000;

struct Answer {
    int code;
    CST::Record record;
};

// A pipe may give fewer bytes than asked for, so this loops until all have come; false means end
// of pipe or an error.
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

MemberStation::MemberStation() {
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::close(down[1]);
        ::close(up[0]);
        Command c{};
        // The loop also ends when read_all() meets the end of the pipe.
        while (read_all(down[0], &c, sizeof c) && c.op != Command::Quit) {
            int code = 0;
            try {
                switch (c.op) {
                    case Command::Share:
                        files::SHARE(LX_CUST);
                        break;
                    case Command::Add:
                        CST::RECORD = c.record;
                        files::ADD(LX_CUST);
                        break;
                    case Command::Put:
                        files::GET(LX_CUST, c.number);
                        // Leaves only the switch, so the GET's error becomes the answer.
                        if (files::ERROR_CODE() != 0) break;
                        // Set after the GET, which reads into the same CST::RECORD.
                        CST::RECORD = c.record;
                        files::PUT(LX_CUST);
                        break;
                    case Command::Remove:
                        files::GET(LX_CUST, c.number);
                        if (files::ERROR_CODE() == 0) files::DELETE(LX_CUST);
                        break;
                    case Command::Hold:
                        files::HOLD(LX_CUST);
                        files::GET(LX_CUST, c.number);
                        break;
                    case Command::Get:
                        files::GET(LX_CUST, c.number);
                        break;
                    case Command::Build:
                        files::CLOSE(LX_CUST);
                        files::BUILD(LX_CUST);
                        break;
                    case Command::Close:
                        files::CLOSE(LX_CUST);
                        break;
                    case Command::Quit:
                        break;
                }
                code = files::ERROR_CODE();
            } catch (const files::FatalError& e) {
                // 0 would read as success, so a fatal error without a code is answered as -1.
                code = e.code == 0 ? -1 : e.code;
            }
            Answer answer{code, CST::RECORD};
            if (!write_all(up[1], &answer, sizeof answer)) break;
        }
        // _exit() runs no destructors or exit handlers, so the file is closed here by hand; in
        // return, output buffered before the fork is not flushed twice.
        files::CLOSE(LX_CUST);
        ::_exit(0);
    }
    ::close(down[0]);
    ::close(up[1]);
    to_child_ = down[1];
    from_child_ = up[0];
}

MemberStation::~MemberStation() {
    Command quit{};
    quit.op = Command::Quit;
    write_all(to_child_, &quit, sizeof quit);
    ::close(to_child_);
    ::close(from_child_);
    // Waiting here means the child's CLOSE is done by the time the destructor returns, and no
    // zombie is left.
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

// The return value is the child's files error code; trouble with the child itself is thrown
// instead.
int MemberStation::send(const Command& command, CST::Record* read) {
    if (!write_all(to_child_, &command, sizeof command))
        throw std::runtime_error("the other station is gone");
    // A child that has died also wakes the poll, as its end of the pipe closes, so that shows up
    // as a failed read and not as a timeout.
    pollfd p{from_child_, POLLIN, 0};
    if (::poll(&p, 1, kAnswerBoundMs) != 1)
        throw std::runtime_error("the other station does not answer");
    Answer answer{};
    if (!read_all(from_child_, &answer, sizeof answer))
        throw std::runtime_error("the other station is gone");
    if (read) *read = answer.record;
    return answer.code;
}

int MemberStation::share() {
    return send({Command::Share, 0, {}});
}
int MemberStation::add(const CST::Record& r) {
    return send({Command::Add, 0, r});
}
int MemberStation::put(std::int32_t number, const CST::Record& r) {
    return send({Command::Put, number, r});
}
int MemberStation::remove(std::int32_t number) {
    return send({Command::Remove, number, {}});
}
int MemberStation::hold(std::int32_t number) {
    return send({Command::Hold, number, {}});
}
// The record is overwritten even when the returned code is not 0.
int MemberStation::get(std::int32_t number, CST::Record& read) {
    return send({Command::Get, number, {}}, &read);
}
int MemberStation::build() {
    return send({Command::Build, 0, {}});
}
int MemberStation::close() {
    return send({Command::Close, 0, {}});
}

}  // namespace test_support
