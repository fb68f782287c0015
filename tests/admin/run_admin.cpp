/*
 * Forks a child with its standard streams redirected to files in a scratch directory, executes the
 * admin binary in it, and turns the wait status and the two files into an Outcome. Files take the
 * output instead of pipes, so the child cannot block on a full pipe while the parent waits. They
 * are read before the scratch directory goes out of scope.
 */
#include "tests/admin/run_admin.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/scratch_dir.hpp"

namespace admin_test {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Outcome run_admin(const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& settings) {
    test_support::ScratchDir scratch("admin-run");
    const std::string out_path = (scratch.path() / "out").string();
    const std::string err_path = (scratch.path() / "err").string();
    std::vector<char*> argv{const_cast<char*>(LOANDEX_ADMIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        for (const auto& [name, value] : settings) setenv(name.c_str(), value.c_str(), 1);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int none = open("/dev/null", O_RDONLY);
        // A failed open or exec reaches the caller as an ordinary exit code, 125 or 126.
        if (out < 0 || err < 0 || none < 0) _exit(125);
        dup2(none, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], argv.data());
        _exit(126);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome run;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = file_text(out_path);
    run.err = file_text(err_path);
    return run;
}

}  // namespace admin_test
