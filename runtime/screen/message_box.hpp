#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace screen::detail {

// A framed window in the middle of the screen with a title in its top edge
// and the lines (CP866) inside; waits for one of `keys` (others beep),
// closes, gives back what it covered and returns the key.
int message_box(std::string_view title, const std::vector<std::string>& lines, std::uint8_t colour,
                std::initializer_list<int> keys);

}  // namespace screen::detail
