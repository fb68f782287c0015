#include "admin/command_names.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

namespace admin {
namespace {

// Optimal string alignment distance: Levenshtein's edits plus swaps of two
// neighbours, the commonest slip of a typist ("chekc").
std::size_t edits(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

std::string nearest_name(std::string_view typed, const std::vector<std::string>& names) {
    // the names are lower case; a word typed with Caps Lock on is still near
    std::string lower(typed);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    typed = lower;
    std::string best = names.front();
    std::size_t fewest = edits(typed, best);
    for (const std::string& name : names)
        if (const std::size_t n = edits(typed, name); n < fewest) {
            fewest = n;
            best = name;
        }
    return best;
}

}  // namespace admin
