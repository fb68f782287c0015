#pragma once
// Delta debugging (Zeller's ddmin) over a key sequence: the shortest failing
// sequence it can find by dropping keys.

#include <chrono>
#include <functional>
#include <vector>

namespace random_keys {

struct Shrunk {
    std::vector<int> keys;
    bool minimal = false;  // no single key can be dropped (false when time ran out)
    int runs = 0;          // times `fails` was asked
};

// REQUIRES: fails(keys). Stops at `deadline` with the shortest found so far.
Shrunk shrink(std::vector<int> keys, const std::function<bool(const std::vector<int>&)>& fails,
              std::chrono::steady_clock::time_point deadline);

}  // namespace random_keys
