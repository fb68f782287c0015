// The help file is looked for when help is asked for: in the current
// directory, beside the executable, in the share folder next to the
// executable's folder, then in the share folder of the configured prefix.

#include "runtime/screen/help.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/screen/message_box.hpp"
#include "runtime/screen/screen.hpp"
#include "runtime/screen/state.hpp"

#ifndef LOANDEX_SHARE_DIR
// Used only when the build defines no folder of its own.
#define LOANDEX_SHARE_DIR "/usr/local/share/loandex"
#endif

namespace screen::detail {

namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kHelpColour = 0x30;  // black on cyan

std::optional<fs::path> executable_dir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::nullopt;
    // readlink writes no terminating zero, so the string is built from the returned length.
    return fs::path(std::string(buf, static_cast<std::size_t>(n))).parent_path();
}

// Returns the first candidate that is a regular file, so the order of the list decides which copy
// wins. An absolute name is tried only as it stands.
std::optional<fs::path> find_help_file(const std::string& name) {
    fs::path p(name);
    std::vector<fs::path> candidates;
    if (p.is_absolute()) {
        candidates.push_back(p);
    } else {
        candidates.push_back(p);  // the current directory, which may have been removed
        if (auto dir = executable_dir()) {
            candidates.push_back(*dir / p);
            // An installation moved as a whole, or installed with another prefix.
            candidates.push_back(*dir / ".." / "share" / "loandex" / p);
        }
        candidates.push_back(fs::path(LOANDEX_SHARE_DIR) / p);
    }
    // With an error code a folder that cannot be examined counts as not found, where the other
    // overload would throw.
    std::error_code ec;
    for (const auto& c : candidates)
        if (fs::is_regular_file(c, ec)) return c;
    return std::nullopt;
}

std::optional<std::string> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool is_topic_line(std::string_view line) {
    // At least one character must stand between the brackets, so "[]" is ordinary text.
    return line.size() >= 3 && line.front() == '[' && line.back() == ']';
}

void show_message(std::string_view text) {
    message_box({}, {std::string(text)}, kHelpColour, {key::ESC});
}

}  // namespace

// Collects the lines between the topic's heading and the next heading or the end of the file. A
// topic that is there but empty gives an empty list; nothing is returned for a missing topic or a
// wrong first line.
std::optional<std::vector<std::string>> help_topic_lines(std::string_view file,
                                                         std::string_view topic) {
    std::vector<std::string> lines;
    bool in_topic = false, found = false;
    std::size_t pos = 0;
    bool first = true;
    // Equality lets the last round run on an empty rest, so an empty file still has one line to
    // fail the header test. After a final newline it yields one blank line, which is trimmed
    // below.
    while (pos <= file.size()) {
        std::size_t end = file.find('\n', pos);
        if (end == std::string_view::npos) end = file.size();
        std::string_view line = file.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = end + 1;
        if (first) {
            first = false;
            if (line != kHelpHeader) return std::nullopt;
            continue;
        }
        if (is_topic_line(line)) {
            // The first heading that matches wins; a later one with the same name is never
            // reached.
            if (in_topic) break;
            in_topic = line.substr(1, line.size() - 2) == topic;
            found = found || in_topic;
            continue;
        }
        if (in_topic) lines.emplace_back(line);
    }
    if (!found) return std::nullopt;
    while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos)
        lines.pop_back();
    std::size_t lead = 0;
    while (lead < lines.size() && lines[lead].find_first_not_of(' ') == std::string::npos) ++lead;
    // Only blank lines at the two ends go; those between paragraphs stay.
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(lead));
    return lines;
}

// The file is found and read again on each call, so a changed file shows at the next request. Each
// way to fail has its own message: no name set, no usable file, no such topic.
void show_help(std::string_view topic) {
    auto& s = state();
    if (!s.help_file || s.help_file->empty()) return show_message(kNoHelp);
    auto path = find_help_file(*s.help_file);
    std::optional<std::string> text;
    if (path) text = read_file(*path);
    if (!text || !text->starts_with(kHelpHeader)) return show_message(kNoHelpFile);
    auto lines = help_topic_lines(*text, topic);
    if (!lines) return show_message(kNoTopic);
    message_box({}, *lines, kHelpColour, {key::ESC});
}

}  // namespace screen::detail

namespace screen {

// Only the name is kept, with no look at the disk. An empty name turns help off, as show_help
// treats it like none.
void SET_HELP(std::string_view file_name) {
    detail::state().help_file = std::string(file_name);
}

}  // namespace screen
