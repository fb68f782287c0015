#pragma once
// Fitting CP866 texts to a width, one character a byte: cut or blank-padded,
// and centred between blanks.

#include <string>
#include <string_view>

namespace cp866 {

// `text` cut or blank-padded to `width` characters (none when width <= 0).
std::string fit(std::string_view text, int width);

// Where the odd blank goes when the blanks around a centred text do not
// halve.
enum class OddBlank { kAfter, kBefore };

// The blanks before a text of `length` characters centred in `width`; 0 when
// it is as wide or wider.
int centre_offset(int length, int width, OddBlank odd = OddBlank::kAfter);

// `text` without its outer blanks, cut to `width` when longer, centred in
// `width` characters and blank-padded to them.
std::string centred(std::string_view text, int width, OddBlank odd = OddBlank::kAfter);

}  // namespace cp866
