/*
 * Chooses the directory a new station works in: the caller's own or, when mounts are listed in the
 * environment, the same relative place below the next mount in turn.
 */
#include "tests/support/station_dirs.hpp"

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace test_support {

namespace fs = std::filesystem;

std::vector<fs::path> station_mounts() {
    std::vector<fs::path> mounts;
    const char* list = std::getenv("LOANDEX_STATION_MOUNTS");
    if (!list) return mounts;
    for (std::string_view rest = list; !rest.empty();) {
        std::size_t colon = rest.find(':');
        std::string_view one = rest.substr(0, colon);
        // Empty entries are skipped, so "/a::/b" gives /a and /b.
        if (!one.empty()) mounts.emplace_back(one);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
    return mounts;
}

fs::path next_station_dir(const fs::path& here) {
    // Read once per process, so later changes to the variable do not alter the rotation.
    static const std::vector<fs::path> mounts = station_mounts();
    if (mounts.empty()) return here;
    const char* tmp = std::getenv("LOANDEX_TEST_TMP");
    if (!tmp || !*tmp)
        throw std::runtime_error("LOANDEX_STATION_MOUNTS is set but LOANDEX_TEST_TMP is not");
    const fs::path root = fs::weakly_canonical(tmp);
    // Both paths are resolved first, so symbolic links do not spoil the comparison. With root /t,
    // /t/x gives "x", while /u gives "../u" and is refused.
    const fs::path below = fs::weakly_canonical(here).lexically_relative(root);
    if (below.empty() || *below.begin() == "..")
        throw std::runtime_error(here.string() + " is not below LOANDEX_TEST_TMP (" +
                                 root.string() + "), so it has no place on the station mounts");
    static std::atomic<std::size_t> started{0};
    // Two mounts are used as 0, 1, 0, 1; the atomic counter gives concurrent callers separate
    // turns.
    return mounts[started++ % mounts.size()] / below;
}

bool share_locks_sound() {
    const char* locks = std::getenv("LOANDEX_SHARE_LOCKS");
    return !locks || std::string_view(locks) != "unsound";
}

}  // namespace test_support
