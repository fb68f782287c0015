#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace screen::detail {

// The decimal number a text holds, blanks around it allowed; none otherwise.
inline std::optional<std::int64_t> read_decimal(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace screen::detail
