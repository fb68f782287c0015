/*
 * Forks child processes that act as stations on a club's sets: writers that add records without
 * pause, and one that halts itself in the middle of an operation. The writers and their parent
 * share one memory mapping, through which each child publishes its count of successful additions
 * and the parent asks them to end. A child reports its result by exit status, 0 meaning success.
 * The stopped station is handed to the test only after waitpid has reported the stop.
 */
#include "tests/admin/writers.hpp"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <new>
#include <stdexcept>

#include "admin/club.hpp"
#include "runtime/files/fault_env.hpp"
#include "runtime/files/keeper.hpp"
#include "tests/admin/club_sets.hpp"

namespace admin_test {

struct Writers::Shared {
    static constexpr int kMax = 8;
    std::atomic<int> acked[kMax][2];
    std::atomic<bool> stop;
};

Writers::Writers(const std::filesystem::path& dir, int count, int warm) {
    if (count > Shared::kMax) throw std::invalid_argument("too many writers");
    // Mapped shared before the forks, so that parent and children see the same counters; ordinary
    // memory would be copied on write.
    void* memory =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::runtime_error("mmap failed");
    shared_ = new (memory) Shared{};
    for (int w = 0; w < count; ++w) {
        pid_t pid = fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) write_until_stopped(dir.string(), w, *shared_);
        pids_.push_back(pid);
    }
    // Set 1 is the second addition of each round, so `warm` loans imply at least as many members.
    for (int w = 0; w < count; ++w)
        while (acked(w, 1) < warm) usleep(1000);
}

Writers::~Writers() {
    if (!pids_.empty()) stop();
    munmap(shared_, sizeof(Shared));
}

int Writers::acked(int writer, int set) const {
    return shared_->acked[writer][set].load();
}

bool Writers::stop() {
    shared_->stop.store(true);
    bool well = true;
    // Each child is waited for even after one has failed, so none is left unreaped.
    for (pid_t pid : pids_) {
        int status = 0;
        waitpid(pid, &status, 0);
        well = well && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // Emptied so that the destructor does not stop them a second time.
    pids_.clear();
    return well;
}

void Writers::write_until_stopped(const std::string& dir, int w, Shared& shared) {
    files::set_sync_commits(false);
    admin::Members members(dir);
    admin::Loans loans(dir);
    admin::open(members.file, admin::Use::Write);
    admin::open(loans.file, admin::Use::Write);
    const std::string tag = "W" + std::to_string(w);
    // The flag is read only between rounds, so a writer that ends well has added as many loans as
    // members.
    for (int i = 0; !shared.stop.load(); ++i) {
        members.record = member(tag + "-" + std::to_string(i), "writer", "", i);
        files::ADD(members.file);
        if (files::ERROR_CODE() != 0) _exit(2);
        // Stored after ADD has succeeded: the count may lag the set by one addition but never runs
        // ahead of it.
        shared.acked[w][0].store(i + 1);
        loans.record = loan(tag + " " + std::to_string(i), "W", "W", 1, i + 1);
        files::ADD(loans.file);
        if (files::ERROR_CODE() != 0) _exit(3);
        shared.acked[w][1].store(i + 1);
    }
    files::CLOSE(members.file);
    files::CLOSE(loans.file);
    _exit(0);
}

namespace {

// In the child: the operation, stopped at its first write (Adding) or read
// (Checking) once `armed`, which inside it comes under the set's lock.
[[noreturn]] void stop_inside(const std::string& dir, Set set, StoppedStation::Doing doing) {
    files::FaultEnv env;
    bool armed = false;
    auto stop = [&] {
        if (!armed) return;
        // Disarmed before the signal, so that after SIGCONT the operation runs to its end without
        // stopping again.
        armed = false;
        raise(SIGSTOP);
    };
    env.on_write([&](const std::string&, std::uint64_t, std::size_t) { stop(); });
    files::set_env(&env);
    if (doing == StoppedStation::Doing::Checking) {
        env.on_read([&](const std::string&, std::uint64_t) { stop(); });
        const files::File& declared = set == Set::Members ? LX_CUST : LX_DATA;
        armed = true;
        _exit(files::check_set(admin::declared_in(dir, declared)).empty() ? 0 : 2);
    }
    int code = -1;
    if (set == Set::Members) {
        admin::Members members(dir);
        admin::open(members.file, admin::Use::Write);
        members.record = member("STOPPED", "Stopped", "", 0);
        // Armed only after the opening, whose own writes must not stop the child.
        armed = true;
        files::ADD(members.file);
        code = files::ERROR_CODE();
    } else {
        admin::Loans loans(dir);
        admin::open(loans.file, admin::Use::Write);
        loans.record = loan("Stopped", "S", "S", 1, 2);
        armed = true;
        files::ADD(loans.file);
        code = files::ERROR_CODE();
    }
    _exit(code == 0 ? 0 : 3);
}

}  // namespace

StoppedStation::StoppedStation(const std::filesystem::path& dir, Set set, Doing doing) {
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) stop_inside(dir.string(), set, doing);
    int status = 0;
    // WUNTRACED makes waitpid return for a stop as well as for an end; WIFSTOPPED tells them
    // apart.
    if (waitpid(pid_, &status, WUNTRACED) != pid_ || !WIFSTOPPED(status))
        throw std::runtime_error("the station ended before it stopped");
}

StoppedStation::~StoppedStation() {
    if (pid_ > 0) resume();
}

bool StoppedStation::resume() {
    kill(pid_, SIGCONT);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace admin_test
