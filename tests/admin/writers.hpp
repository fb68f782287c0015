#pragma once
// Stations writing as fast as they can: child processes, each adding member
// "W<w>-<i>" then loan "W<w> <i>" for i = 0, 1, ... (syncing off), and
// counting in shared memory the additions ADD acknowledged. And a station
// stopped (SIGSTOP) while it holds a set's lock.

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace admin_test {

class Writers {
public:
    // Starts them on the club in dir, and returns once each has had `warm`
    // loans acknowledged.
    Writers(const std::filesystem::path& dir, int count, int warm = 200);
    ~Writers();  // stops them, if stop() was not called
    Writers(const Writers&) = delete;
    Writers& operator=(const Writers&) = delete;

    // Additions acknowledged so far to members (set 0) or loans (set 1).
    int acked(int writer, int set) const;
    // Stops them; whether each ended well (every ADD succeeded).
    bool stop();

private:
    struct Shared;
    [[noreturn]] static void write_until_stopped(const std::string& dir, int w, Shared& shared);

    Shared* shared_;
    std::vector<pid_t> pids_;
};

enum class Set { Members, Loans };

// A child process that stops itself in the middle of an operation on the set
// of the club in dir, holding the set's lock: in the commit of an ADD
// (Adding: the lock exclusive), or in a check (Checking: the lock shared, the
// set not open, as loandex-admin check holds it).
class StoppedStation {
public:
    enum class Doing { Adding, Checking };

    // Returns once it has stopped.
    StoppedStation(const std::filesystem::path& dir, Set set, Doing doing);
    ~StoppedStation();  // as resume(), unless that was called
    StoppedStation(const StoppedStation&) = delete;
    StoppedStation& operator=(const StoppedStation&) = delete;

    // Lets it go on; whether it then ended well.
    bool resume();

private:
    pid_t pid_ = -1;
};

}  // namespace admin_test
