#pragma once
// The real loandex-admin run as a child process, its output captured.

#include <string>
#include <utility>
#include <vector>

namespace admin_test {

struct Outcome {
    int code = -1;  // the exit code; 128 + n when ended by signal n
    std::string out, err;
};

// Runs loandex-admin with the arguments, with these settings added to the
// environment (LOANDEX_OWNER, LOANDEX_TODAY, ...).
Outcome run_admin(const std::vector<std::string>& args,
                  const std::vector<std::pair<std::string, std::string>>& settings = {});

// The bytes of a file ("" when there is none).
std::string file_text(const std::string& path);

}  // namespace admin_test
