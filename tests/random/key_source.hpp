#pragma once
// Random keys for the whole program, weighted towards the keys its screens
// name, plus the typing a person does to get anywhere: a member's user name
// and Enter, six date digits and Enter. The same seed gives the same keys on
// every machine (no standard distribution is used).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace random_keys {

// splitmix64: small, fast and fully specified.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // Uniform in [0, n). REQUIRES: n > 0.
    std::uint32_t below(std::uint32_t n);

private:
    std::uint64_t state_;
};

// The user names typed as a chunk (CP866): the members the starting
// directory has, others the run may create, and small Latin letters, which
// find the same members as capitals.
const std::vector<std::string_view>& name_pool();

// `count` keys from `seed`.
std::vector<int> make_keys(std::uint64_t seed, std::size_t count);

// The seed of station `station` (1, 2, ...) of a run whose seed is `seed`.
std::uint64_t station_seed(std::uint64_t seed, int station);

// The keys as a person reads them: runs of characters quoted, named keys by
// their names: "IVAN" Enter Ins "a" Ctrl+Enter.
std::string describe(const std::vector<int>& keys);

}  // namespace random_keys
