#pragma once
// The benchmark's workload: loan records laid out as LX_DATA's (58 bytes),
// with members drawn from a fixed roster, generated from a seed so both
// engines get the very same records in the same order.

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace bench {

struct Loan {
    char subj[30];
    char owner[10];
    char user[10];
    unsigned char begtime[4];
    unsigned char endtime[4];
};
static_assert(sizeof(Loan) == 58);

inline void put_long(unsigned char* at, std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(u >> (8 * i));
}
inline std::int32_t get_long(const unsigned char* at) {
    return static_cast<std::int32_t>(std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 |
                                     std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24);
}

template <std::size_t N>
void put_text(char (&field)[N], const std::string& text) {
    std::memset(field, ' ', N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

constexpr int kMembers = 2000;

inline std::string member(int i) {
    return "MEMBER" + std::to_string(i);
}

// The i-th loan of the workload (from 0).
inline Loan loan(std::uint64_t i) {
    std::mt19937_64 rng(i * 0x9E3779B97F4A7C15ull + 1);
    Loan l;
    put_text(l.subj, "THING NUMBER " + std::to_string(i));
    put_text(l.owner, member(static_cast<int>(rng() % kMembers)));
    put_text(l.user, member(static_cast<int>(rng() % kMembers)));
    std::int32_t begin = 36528 + static_cast<std::int32_t>(rng() % 36500);
    put_long(l.begtime, begin);
    put_long(l.endtime, begin + 1 + static_cast<std::int32_t>(rng() % 365));
    return l;
}

inline std::string text(const char* field, std::size_t n) {
    return std::string(field, n);
}

}  // namespace bench
