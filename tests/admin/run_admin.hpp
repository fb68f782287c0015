#pragma once
// The real loandex-admin run as a child process, its output captured.

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/scratch_dir.hpp"

namespace admin_test {

struct Outcome {
    int code = -1;  // the exit code; 128 + n when ended by signal n
    std::string out, err;
};

using Settings = std::vector<std::pair<std::string, std::string>>;

// Runs loandex-admin with the arguments, with these settings added to the
// environment (LOANDEX_OWNER, LOANDEX_TODAY, ...), in the directory `cwd`
// (empty: the test's own).
Outcome run_admin(const std::vector<std::string>& args, const Settings& settings = {},
                  const std::string& cwd = {});

// The same, started and left running, its standard error read as it comes.
class AdminRun {
public:
    AdminRun(const std::vector<std::string>& args, const Settings& settings = {},
             const std::string& cwd = {});
    ~AdminRun();  // waits for its end, unless finish() did
    AdminRun(const AdminRun&) = delete;
    AdminRun& operator=(const AdminRun&) = delete;

    // Reads standard error until it holds `text`; false when the run ended
    // without it.
    bool err_shows(const std::string& text);
    // Waits for the end.
    Outcome finish();

private:
    bool read_err();  // false at its end

    test_support::ScratchDir scratch_{"admin-run"};
    pid_t pid_ = -1;
    int err_ = -1;  // the read end of its standard error
    std::string err_text_;
};

// The bytes of a file ("" when there is none).
std::string file_text(const std::string& path);

}  // namespace admin_test
