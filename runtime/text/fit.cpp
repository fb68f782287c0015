/*
 * Cuts and pads by bytes; centred() trims, takes the left blanks from centre_offset() and leaves
 * the right ones to fit().
 */
#include "runtime/text/fit.hpp"

#include <algorithm>

namespace cp866 {

std::string fit(std::string_view text, int width) {
    const auto n = static_cast<std::size_t>(std::max(width, 0));
    std::string out(text.substr(0, n));
    out.resize(n, ' ');
    return out;
}

int centre_offset(int length, int width, OddBlank odd) {
    int spare = std::max(width - length, 0);
    // Length 5 in width 10 spares 5: 2 blanks go before, or 3 with kBefore.
    return (odd == OddBlank::kBefore ? spare + 1 : spare) / 2;
}

std::string centred(std::string_view text, int width, OddBlank odd) {
    const auto first = text.find_first_not_of(' ');
    text = first == std::string_view::npos ? std::string_view{} : text.substr(first);
    // In an empty text npos + 1 wraps to 0, so it stays empty.
    text = text.substr(0, text.find_last_not_of(' ') + 1);
    text = text.substr(0, static_cast<std::size_t>(std::max(width, 0)));
    const int blanks = centre_offset(static_cast<int>(text.size()), width, odd);
    return fit(std::string(static_cast<std::size_t>(blanks), ' ').append(text), width);
}

}  // namespace cp866
