/*
 * Runs the loandex-admin program in a child process and gathers what it leaves: standard output
 * goes to a file in a scratch directory, standard error comes back through a pipe. err_shows and
 * finish both draw on that pipe through read_err, which appends to one shared text, so what
 * err_shows has consumed still appears in the outcome.
 */
#include "tests/admin/run_admin.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace admin_test {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

AdminRun::AdminRun(const std::vector<std::string>& args, const Settings& settings,
                   const std::string& cwd) {
    const std::string out_path = (scratch_.path() / "out").string();
    std::vector<char*> argv{const_cast<char*>(LOANDEX_ADMIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int err[2];
    // O_CLOEXEC closes both ends at execv; the copy that dup2 puts on descriptor 2 does not carry
    // the flag and stays open.
    if (pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        for (const auto& [name, value] : settings) setenv(name.c_str(), value.c_str(), 1);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int none = open("/dev/null", O_RDONLY);
        // 125 tells a failed set-up from 126, an execv that returned.
        if (out < 0 || none < 0 || (!cwd.empty() && chdir(cwd.c_str()) != 0)) _exit(125);
        dup2(none, 0);
        dup2(out, 1);
        dup2(err[1], 2);
        execv(argv[0], argv.data());
        _exit(126);
    }
    // While the parent held a write end, read would never report the end of the pipe.
    close(err[1]);
    err_ = err[0];
}

AdminRun::~AdminRun() {
    if (pid_ > 0) finish();
}

bool AdminRun::read_err() {
    char chunk[4096];
    ssize_t n;
    do n = read(err_, chunk, sizeof chunk);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    err_text_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

bool AdminRun::err_shows(const std::string& text) {
    while (err_text_.find(text) == std::string::npos)
        if (!read_err()) return false;
    return true;
}

Outcome AdminRun::finish() {
    // Drained before waitpid: a child blocked on a full pipe would never exit.
    while (read_err()) {
    }
    close(err_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    Outcome run;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = file_text((scratch_.path() / "out").string());
    run.err = err_text_;
    return run;
}

Outcome run_admin(const std::vector<std::string>& args, const Settings& settings,
                  const std::string& cwd) {
    return AdminRun(args, settings, cwd).finish();
}

}  // namespace admin_test
