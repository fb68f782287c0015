/*
 * Cuts the sequence into n parts and looks for one part, or everything but one part, that still
 * fails. A hit becomes the new sequence; a round without one doubles n. Cutting ends when
 * single-key parts bring nothing more, or at the deadline.
 */
#include "tests/random/shrink.hpp"

#include <algorithm>

namespace random_keys {

Shrunk shrink(std::vector<int> keys, const std::function<bool(const std::vector<int>&)>& fails,
              std::chrono::steady_clock::time_point deadline) {
    Shrunk out;
    bool timed_out = false;
    auto test = [&](const std::vector<int>& candidate) {
        // Past the deadline a candidate counts as not failing without being asked, so `keys` stays
        // the last sequence known to fail.
        if (std::chrono::steady_clock::now() >= deadline) {
            timed_out = true;
            return false;
        }
        ++out.runs;
        return fails(candidate);
    };

    std::size_t n = 2;  // the parts the sequence is cut into
    while (keys.size() >= 2 && !timed_out) {
        n = std::min(n, keys.size());
        std::vector<std::vector<int>> parts;
        // Part i runs from size*i/n to size*(i+1)/n: 5 keys in 2 parts give 2 and 3 keys. As n <=
        // size, no part is empty.
        for (std::size_t i = 0; i < n; ++i)
            parts.emplace_back(
                keys.begin() + static_cast<std::ptrdiff_t>(keys.size() * i / n),
                keys.begin() + static_cast<std::ptrdiff_t>(keys.size() * (i + 1) / n));
        bool reduced = false;
        for (std::size_t i = 0; i < n && !reduced; ++i) {
            if (test(parts[i])) {
                keys = parts[i];
                n = 2;
                reduced = true;
            }
        }
        // With two parts, the rest without one is the other part, already tested above.
        for (std::size_t i = 0; i < n && !reduced && n > 2; ++i) {
            std::vector<int> rest;
            for (std::size_t j = 0; j < n; ++j)
                if (j != i) rest.insert(rest.end(), parts[j].begin(), parts[j].end());
            if (test(rest)) {
                keys = std::move(rest);
                n = std::max<std::size_t>(n - 1, 2);
                reduced = true;
            }
        }
        if (!reduced) {
            if (n >= keys.size()) break;
            n = std::min(n * 2, keys.size());
        }
    }
    // The loop needs two keys, so the empty sequence is tried here.
    if (keys.size() == 1 && !timed_out && test({})) keys.clear();
    out.keys = std::move(keys);
    out.minimal = !timed_out;
    return out;
}

}  // namespace random_keys
