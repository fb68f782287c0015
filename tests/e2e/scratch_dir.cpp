/*
 * Makes a uniquely named directory on construction and removes it with its contents on
 * destruction.
 */
#include "tests/e2e/scratch_dir.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace e2e {

ScratchDir::ScratchDir() {
    const char* env = std::getenv("LOANDEX_TEST_TMP");
    std::filesystem::path root =
        env && *env ? std::filesystem::path(env) : std::filesystem::temp_directory_path();
    // An error here is dropped, as `mkdtemp` then fails and reports it.
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    std::string templ = (root / "e2e-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("cannot make a directory in " + root.string() + ": " +
                                 std::strerror(errno));
    path_ = templ;
}

ScratchDir::~ScratchDir() {
    // With an error code a failed removal does not throw from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace e2e
