// The help file reader over arbitrary files and topics, and the help window
// showing what it found: the lines come from the topic of a file that starts
// with the help header, none holds a line break, none at either end is
// blank, and the window gives back what it covered when Esc closes it.
//
// Input: a byte n, then n bytes of topic name, then the help file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.hpp"
#include "runtime/screen/help.hpp"
#include "runtime/screen/message_box.hpp"
#include "runtime/screen/screen.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/term/keys.hpp"

namespace {

bool blank(std::string_view line) {
    return line.find_first_not_of(' ') == std::string_view::npos;
}

// Whether `line` is one of the file's lines, the last one's end marking
// included.
bool has_line(std::string_view file, std::string_view line) {
    for (std::size_t pos = 0; pos <= file.size();) {
        std::size_t end = file.find('\n', pos);
        if (end == std::string_view::npos) end = file.size();
        std::string_view l = file.substr(pos, end - pos);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        if (l == line) return true;
        pos = end + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t n = std::min<std::size_t>(data[0], size - 1);
    const std::string_view topic = input.substr(1, n);
    const std::string_view file = input.substr(1 + n);

    const auto lines = screen::detail::help_topic_lines(file, topic);
    if (!lines) return 0;
    const std::string_view first = file.substr(0, file.find('\n'));
    fuzz::check(first == screen::detail::kHelpHeader ||
                    first == std::string(screen::detail::kHelpHeader) + "\r",
                "a topic was read from a file without the help header");
    fuzz::check(has_line(file, "[" + std::string(topic) + "]"),
                "the topic read is not in the file");
    for (const std::string& line : *lines)
        fuzz::check(line.find('\n') == std::string::npos, "a help line holds a line break");
    if (!lines->empty()) {
        fuzz::check(!blank(lines->front()) && !blank(lines->back()),
                    "a topic starts or ends with a blank line");
    }

    term::Headless terminal({'x', key::ENTER, key::ESC});
    screen::Session session(terminal);
    for (int row = 1; row <= term::kRows; ++row)
        screen::SHOW_VALUE(row, 1, std::string(term::kCols, static_cast<char>('a' + row)));
    const term::Frame before = session.frame();
    const int k = screen::detail::message_box(topic, *lines, 0x30, {key::ESC});
    fuzz::check(k == key::ESC, "the help window ended without Esc");
    fuzz::check(session.frame().cells == before.cells,
                "the help window did not give back what it covered");
    return 0;
}
