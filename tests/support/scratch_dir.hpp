#pragma once
// A fresh directory for a test's files, under LOANDEX_TEST_TMP when it is set,
// else under the system's temporary directory. Removed with its contents when
// destroyed. Entered, it is the current directory until then (the program
// keeps its data files in the current directory).

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace test_support {

// Every file of a directory, by name, with its bytes: to tell that nothing
// in it changed.
std::map<std::string, std::string> file_contents(const std::filesystem::path& dir);

class ScratchDir {
public:
    enum class Enter { kNo, kYes };

    // Throws std::runtime_error when the directory cannot be made.
    explicit ScratchDir(std::string_view prefix = "loandex", Enter enter = Enter::kNo);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;  // empty unless entered
};

}  // namespace test_support
