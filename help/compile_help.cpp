// Compiles the help source (UTF-8) into the help file the program reads
// (CP866): a header line, then the topics. Source lines starting with '#'
// are comments; a line "[NAME]" starts a topic. Every topic must fit the
// help window, and every character must exist in CP866.
//
// usage: compile_help SOURCE OUTPUT

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "runtime/text/cp866.hpp"

namespace {

// The first line of the output; topics follow it directly.
constexpr std::string_view kHeader = "LOANDEX HELP 1";
// Compared with the encoded line, where a character takes one byte, so bytes count as columns
// whatever the UTF-8 length was.
constexpr std::size_t kMaxLine = 76;   // the help window's inner width
constexpr std::size_t kMaxLines = 21;  // the help window's inner height

bool valid_topic_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: compile_help SOURCE OUTPUT\n";
        return 2;
    }
    const std::string source = argv[1];
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::cerr << source << ": cannot be read\n";
        return 1;
    }
    // Returns 1 so that a caller can report and leave main in one statement. The calls below come
    // before the output is opened, so a bad source leaves an existing help file as it was.
    auto fail = [&](int line, const std::string& what) {
        std::cerr << source << ":" << line << ": " << what << "\n";
        return 1;
    };

    std::string out(kHeader);
    out += '\n';
    std::set<std::string> topics;
    std::size_t lines_in_topic = 0;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // The carriage return goes first, since blanks standing before it would otherwise not be
        // at the end of the line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        // A '#' counts only in the first column. The skipped line still has its number, but takes
        // none of its topic's lines.
        if (!line.empty() && line.front() == '#') continue;
        if (!line.empty() && line.front() == '[') {
            // A lone "[" fails on its last character, before size() - 2 could wrap; "[]" fails as
            // an empty name. Text starting with '[' is therefore refused as a bad topic line.
            if (line.back() != ']' || !valid_topic_name(line.substr(1, line.size() - 2)))
                return fail(number, "a topic line is [NAME] with A-Z, 0-9 and _");
            if (!topics.insert(line).second) return fail(number, "topic " + line + " repeated");
            lines_in_topic = 0;
            out += line + '\n';
            continue;
        }
        // Blank lines before the first topic are dropped; later ones are kept and count towards
        // the topic's height.
        if (topics.empty()) {
            if (line.empty()) continue;
            return fail(number, "text before the first topic");
        }
        std::string encoded;
        for (std::size_t pos = 0; pos < line.size();) {
            char32_t cp = cp866::decode_utf8(line, pos);
            auto byte = cp866::from_unicode(cp);
            // Control characters are refused too: a tab inside a line gives "U+0009", while tabs
            // at its end were stripped above.
            if (cp == 0xFFFD || !byte || cp < 0x20) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
                return fail(number, std::string("character ") + hex + " cannot be shown");
            }
            encoded += static_cast<char>(*byte);
        }
        if (encoded.size() > kMaxLine)
            return fail(number, "line longer than " + std::to_string(kMaxLine) + " characters");
        if (++lines_in_topic > kMaxLines)
            return fail(number, "topic longer than " + std::to_string(kMaxLines) + " lines");
        out += encoded + '\n';
    }

    const std::filesystem::path target = argv[2];
    // Beside the target, so the rename stays within one directory and a reader meets either the
    // old file or the whole new one.
    const std::filesystem::path temp = target.string() + ".tmp";
    {
        std::ofstream o(temp, std::ios::binary | std::ios::trunc);
        o << out;
        // The flush brings out a failed write before the rename; the end of this block closes the
        // stream.
        if (!o.flush()) {
            std::cerr << temp.string() << ": cannot be written\n";
            return 1;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::cerr << target.string() << ": " << ec.message() << "\n";
        return 1;
    }
    return 0;
}
