/*
 * Makes a uniquely named directory for a test, optionally moves the process into it, and on
 * destruction moves back and deletes the tree; a separate helper reads a directory's files into a
 * map so that two snapshots can be compared.
 */
#include "tests/support/scratch_dir.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace test_support {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(std::string_view prefix, Enter enter) {
    const char* env = std::getenv("LOANDEX_TEST_TMP");
    fs::path root = env && *env ? fs::path(env) : fs::temp_directory_path();
    std::error_code ec;
    fs::create_directories(root, ec);
    std::string pattern = (root / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the six X's in place, so the pattern must be writable and holds the real
    // name afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a directory in " + root.string() + ": " +
                                 std::strerror(errno));
    path_ = pattern;
    if (enter == Enter::kYes) {
        previous_ = fs::current_path();
        fs::current_path(path_);
    }
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Step back before deleting, or the process would be left in a removed directory; failures go
    // to ec because a destructor must not throw.
    if (!previous_.empty()) fs::current_path(previous_, ec);
    fs::remove_all(path_, ec);
}

std::map<std::string, std::string> file_contents(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[entry.path().filename().string()] = bytes.str();
    }
    return files;
}

}  // namespace test_support
