// A real disk filling up while members are added through the program: a
// small tmpfs in a mount namespace of the test's own (root only). The add
// that finds no space ends in the fatal report; every member added before it
// stays, the next start-up on the still full disk finds sound files, and once
// there is room again the program adds members as before.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "runtime/term/headless.hpp"
#include "runtime/term/keys.hpp"
#include "tests/faults/club.hpp"
#include "tests/faults/station_run.hpp"
#include "tests/support/club.hpp"
#include "tests/support/scratch_dir.hpp"

namespace faults {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPage = 4096;

// Runs `body` in a child process, in a tmpfs of `bytes` mounted at a fresh
// directory that only the child sees, as its current directory. Returns
// what body returned, or "skip: ..." when the system does not allow it.
std::string in_private_tmpfs(std::size_t bytes, const std::function<std::string()>& body) {
    test_support::ScratchDir mount_point("disk-full");
    int out[2];
    if (pipe(out) != 0) return std::string("pipe: ") + std::strerror(errno);
    pid_t pid = fork();
    if (pid < 0) return std::string("fork: ") + std::strerror(errno);
    if (pid == 0) {
        close(out[0]);
        std::string result;
        const std::string options = "size=" + std::to_string(bytes);
        if (unshare(CLONE_NEWNS) != 0)
            result = std::string("skip: unshare: ") + std::strerror(errno);
        else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                 mount("tmpfs", mount_point.path().c_str(), "tmpfs", 0, options.c_str()) != 0)
            result = std::string("skip: mount: ") + std::strerror(errno);
        else if (chdir(mount_point.path().c_str()) != 0)
            result = std::string("chdir: ") + std::strerror(errno);
        else
            result = body();
        if (write(out[1], result.data(), result.size()) < 0) _exit(2);
        _exit(0);  // the parent's test framework is not the child's to end
    }
    close(out[1]);
    std::string result;
    char chunk[4096];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;)
        result.append(chunk, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result += " (the child ended with status " + std::to_string(status) + ")";
    return result;
}

// Fills the file system but for `free_pages` pages.
std::string fill_but(std::size_t free_pages) {
    int fd = open("FILLER", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return std::string("FILLER: ") + std::strerror(errno);
    std::vector<char> page(kPage, 'f');
    std::size_t size = 0;
    for (ssize_t n; (n = write(fd, page.data(), page.size())) > 0;)
        size += static_cast<std::size_t>(n);
    int err = errno;
    int truncated = ftruncate(fd, static_cast<off_t>(size - std::min(size, free_pages * kPage)));
    close(fd);
    if (err != ENOSPC) return std::string("filling: ") + std::strerror(err);
    return truncated == 0 ? "" : "ftruncate failed";
}

std::string member_name(int i) {
    return "M" + std::to_string(10000 + i);
}

// IVAN's session adding members member_name(first) on, one after another,
// until one fails or `count` are added.
std::vector<int> adding_members(int first, int count) {
    std::vector<int> keys = term::keys_of("IVAN");
    keys.insert(keys.end(), {key::ENTER, key::DOWN, key::DOWN, key::ENTER});
    for (int i = first; i < first + count; ++i) {
        keys.push_back(key::INS);
        for (int k : term::keys_of(member_name(i))) keys.push_back(k);
        keys.push_back(key::ENTER);
        keys.push_back('F');
        keys.push_back(key::CTRL_ENTER);
    }
    keys.insert(keys.end(), {key::CTRL_ESC, key::CTRL_ESC});
    return keys;
}

// The user names on file; "" names a failure to read them.
std::set<std::string> members_on_file(std::string& error) {
    Contents c = read_contents(error);
    std::set<std::string> names;
    for (const std::string& image : c.members) {
        std::string name = image.substr(0, 10);
        names.insert(name.substr(0, name.find(' ')));
    }
    return names;
}

// One round on a disk left with `free_pages` pages once the club is there.
// "" when everything held; else what did not. *added: members added.
std::string round(std::size_t free_pages, int* added) {
    make_club();
    if (std::string e = fill_but(free_pages); !e.empty()) return e;
    constexpr int kMost = 2000;
    const std::vector<int> keys = adding_members(0, kMost);
    RunResult run = run_program(keys);
    test_support::fresh_station();
    if (run.end != End::Fatal && !run.ended_in_stop_window())
        return "the program ended with " + run.ending() + " before the disk was full\n" +
               run.screen;
    if (run.end == End::Fatal && run.message.find(std::strerror(ENOSPC)) == std::string::npos)
        return "the fatal report does not say the disk is full: " + run.message;
    // Every Ctrl+Enter taken wrote a member: all but the last were reported
    // done (the program went on to the next Ins).
    int written = 0;
    for (std::size_t i = 0; i < run.keys_taken; ++i) written += keys[i] == key::CTRL_ENTER;
    *added = written - 1;

    // The next station starts on the disk as full as it is.
    RunResult start = run_program({key::ESC});
    test_support::fresh_station();
    if (start.end != End::Returned) return "start-up on the full disk ended with " + start.ending();
    if (std::string p = integrity_problems(); !p.empty()) return "on the full disk: " + p;
    std::string error;
    std::set<std::string> names = members_on_file(error);
    if (!error.empty()) return error;
    for (int i = 0; i < *added; ++i)
        if (!names.count(member_name(i))) return member_name(i) + " was added and is lost";
    if (names.size() != 3u + static_cast<std::size_t>(*added) + names.count(member_name(*added)))
        return "members on file that were never added";

    // Room again: the program goes on adding.
    fs::remove("FILLER");
    RunResult more = run_program(adding_members(kMost, 3));
    test_support::fresh_station();
    if (more.end != End::Returned) return "with room again, adding ended with " + more.ending();
    if (std::string p = integrity_problems(); !p.empty()) return "with room again: " + p;
    names = members_on_file(error);
    for (int i = kMost; i < kMost + 3; ++i)
        if (!names.count(member_name(i)))
            return "with room again, " + member_name(i) + " is missing";
    return error;
}

TEST(DiskFull, MembersAddedUntilTheDiskIsFullStayAndTheFilesStaySound) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs of the test's own needs root";
    // From no page left once the club is made to room for a few data pages.
    for (std::size_t free_pages : {0u, 1u, 5u}) {
        SCOPED_TRACE("pages left free: " + std::to_string(free_pages));
        std::string result = in_private_tmpfs(256 * 1024, [&] {
            int added = 0;
            std::string fault = round(free_pages, &added);
            return fault.empty() ? "added " + std::to_string(added) : fault;
        });
        if (result.starts_with("skip: ")) GTEST_SKIP() << result;
        EXPECT_TRUE(result.starts_with("added ")) << result;
        std::printf("%zu pages free: %s members before the disk was full\n", free_pages,
                    result.c_str());
    }
}

}  // namespace
}  // namespace faults
