#pragma once
// The engine's settings for the whole run (files.hpp's set_* calls).

#include <cstddef>
#include <cstdint>

#include "runtime/files/owner_key.hpp"

namespace files {

struct Settings {
    bool sync = true;
    std::size_t cache_pages = 500;
    int share_wait_ms = 5000;
    std::int64_t hold_expiry_ms = 60'000;
    int hold_poll_ms = 20;
    bool scramble = true;
    // Sets stored plain open only in a process that turned scrambling off
    // (benchmarks, fuzzing): a station at work never reads unchecked pages.
    bool plain_allowed = false;
    KeyCost key_cost = KeyCost::interactive();  // of the sets created
};
Settings& settings();

}  // namespace files
