/*
 * Forks one child per writer; each adds records in a loop and publishes its counts in an anonymous
 * shared mapping, which also carries the stop flag to the children. The constructor waits until
 * the warm-up loans are counted. stop() raises the flag and reaps the children, and the destructor
 * unmaps the memory only after that.
 */
#include "tests/admin/writers.hpp"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>
#include <stdexcept>

#include "admin/club.hpp"
#include "tests/admin/club_sets.hpp"

namespace admin_test {

struct Writers::Shared {
    static constexpr int kMax = 8;
    std::atomic<int> acked[kMax][2];
    std::atomic<bool> stop;
};

Writers::Writers(const std::filesystem::path& dir, int count, int warm) {
    if (count > Shared::kMax) throw std::invalid_argument("too many writers");
    void* memory =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::runtime_error("mmap failed");
    // Built before the first fork, so the children inherit one mapping with zero counts and a
    // clear flag.
    shared_ = new (memory) Shared{};
    for (int w = 0; w < count; ++w) {
        pid_t pid = fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        // The child leaves by _exit inside this call and does not go on into the parent's loop.
        if (pid == 0) write_until_stopped(dir.string(), w, *shared_);
        pids_.push_back(pid);
    }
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
    for (pid_t pid : pids_) {
        int status = 0;
        waitpid(pid, &status, 0);
        well = well && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // The emptied list keeps the destructor from waiting for the same children again.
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
    for (int i = 0; !shared.stop.load(); ++i) {
        members.record = member(tag + "-" + std::to_string(i), "writer", "", i);
        files::ADD(members.file);
        if (files::ERROR_CODE() != 0) _exit(2);
        // Stored after ADD succeeded, so for a moment the file can hold one record more than the
        // count.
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

}  // namespace admin_test
