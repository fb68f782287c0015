#pragma once
// The bytes a terminal sends for named keys: xterm's forms, the kitty and
// modifyOtherKeys forms of the Ctrl combinations, and a few Linux console
// forms (named "... (linux)").

#include <optional>
#include <string_view>

namespace e2e {

// The sequence of a key name ("Enter", "F10", "Ctrl+Esc", "Shift+Tab"...).
std::optional<std::string_view> key_sequence(std::string_view name);

}  // namespace e2e
