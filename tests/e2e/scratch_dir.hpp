#pragma once
// A fresh directory for a program's files: under LOANDEX_TEST_TMP when set,
// else under the system's temporary directory. Removed with its contents
// when destroyed.

#include <string>

namespace e2e {

class ScratchDir {
public:
    // Throws std::runtime_error when the directory cannot be made.
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace e2e
