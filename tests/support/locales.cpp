/*
 * Builds Russian locales with the external localedef program and returns the directory that holds
 * them. For each charmap a locale already in place is reused; otherwise localedef is spawned to
 * write into a private work directory, and the result is moved to the shared one. The presence of
 * LC_CTYPE, not localedef's exit status, decides at each step whether a locale is there.
 */
#include "tests/support/locales.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace test_support {

namespace fs = std::filesystem;

namespace {

bool localedef_installed() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    // Empty PATH elements are skipped, and the first directory with an executable localedef
    // settles the question.
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((fs::path(dir) / "localedef").c_str(), X_OK) == 0) return true;
    return false;
}

// Makes root/ru_RU.<charmap>. Tests run in parallel: each makes its own copy
// beside it and renames it into place, so a locale is whole once it is there.
void make_locale(const fs::path& root, const std::string& charmap) {
    const fs::path target = root / ("ru_RU." + charmap);
    if (fs::exists(target / "LC_CTYPE")) return;
    // mkdtemp() replaces the X's in this very string. The directory lies under root, beside the
    // target, because rename() cannot move a directory to another file system.
    std::string work = (root / ("making-" + charmap + "-XXXXXX")).string();
    if (::mkdtemp(work.data()) == nullptr)
        throw std::runtime_error("cannot make a directory in " + root.string() + ": " +
                                 std::strerror(errno));
    const fs::path made = fs::path(work) / "locale";
    const std::string log = (fs::path(work) / "log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in order: stdout is opened on the log first, then stderr is made a copy of
    // it, so the log receives both.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string m = made.string();
    char* argv[] = {const_cast<char*>("localedef"),
                    const_cast<char*>("-i"),
                    const_cast<char*>("ru_RU"),
                    const_cast<char*>("-f"),
                    const_cast<char*>(charmap.c_str()),
                    m.data(),
                    nullptr};
    pid_t pid = -1;
    // posix_spawnp() returns its error number, and there is a child to wait for only when that is
    // 0.
    const int spawned = ::posix_spawnp(&pid, "localedef", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned == 0) ::waitpid(pid, &status, 0);
    std::error_code ec;
    // localedef may end with 1 for a warning and still make the whole locale
    if (spawned != 0 || !fs::exists(made / "LC_CTYPE")) {
        std::ifstream in(log);
        std::stringstream said;
        said << in.rdbuf();
        fs::remove_all(work, ec);
        throw std::runtime_error("localedef -i ru_RU -f " + charmap + " failed: " + said.str());
    }
    fs::rename(made, target, ec);  // another test's copy may be there first: either will do
    fs::remove_all(work, ec);
    // With the rename's error ignored, this check tells a lost race, which leaves a usable locale,
    // from a real failure.
    if (!fs::exists(target / "LC_CTYPE"))
        throw std::runtime_error("cannot put the locale in " + target.string());
}

}  // namespace

std::optional<std::string> russian_locales(const std::vector<std::string>& charmaps) {
    if (!localedef_installed()) return std::nullopt;
    const char* env = std::getenv("LOANDEX_TEST_TMP");
    // An empty variable counts as unset. The user id in the name gives each user of a shared
    // temporary directory a separate set.
    const fs::path root = (env && *env ? fs::path(env) : fs::temp_directory_path()) /
                          ("locales-" + std::to_string(::getuid()));
    fs::create_directories(root);
    for (const std::string& charmap : charmaps) make_locale(root, charmap);
    return root.string();
}

}  // namespace test_support
