#pragma once
// Help: topics of the help file named by SET_HELP, shown in a small window.
//
// The help file (CP866): a first line "LOANDEX HELP 1", then topics, each a
// line "[NAME]" followed by its text lines up to the next topic line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace screen::detail {

inline constexpr std::string_view kHelpHeader = "LOANDEX HELP 1";
inline constexpr std::string_view kNoHelp = "No help is available";
inline constexpr std::string_view kNoHelpFile = "Help file cannot be found";
inline constexpr std::string_view kNoTopic = "No help for this topic can be found";

// The lines of `topic` in the text of a help file: none when the file lacks
// it; blank lines at its start and end left out.
std::optional<std::vector<std::string>> help_topic_lines(std::string_view file,
                                                         std::string_view topic);

// Shows the topic (or why it cannot) until Esc.
void show_help(std::string_view topic);

}  // namespace screen::detail
