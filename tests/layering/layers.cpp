#include "tests/layering/layers.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <set>

namespace fs = std::filesystem;

namespace layering {

const std::vector<Layer>& layers() {
    // Mirrors the Layout table of the design notes. An empty list of public
    // headers: every header of the folder.
    // clang-format off
    static const std::vector<Layer> table = {
        // folder          others include only          it may include
        {"runtime/text",   {},                          {}},
        {"runtime/term",   {"keys.hpp", "terminal.hpp", "tty.hpp"},
                                                        {"runtime/text"}},
        {"runtime/screen", {"screen.hpp", "dates.hpp"}, {"runtime/term", "runtime/text"}},
        // The one Latin case rule, a header of its own, folds the keys.
        {"runtime/files",  {"files.hpp", "codes.hpp"},  {"runtime/text/latin.hpp"}},
        {"data",           {},                          {"runtime/files", "runtime/text"}},
        {"forms",          {},                          {"data", "runtime/files", "runtime/screen",
                                                         "runtime/term", "runtime/text"}},
        // A list calls its form, through the form's own header.
        {"browse",         {},                          {"data", "runtime/files", "runtime/screen",
                                                         "runtime/term", "runtime/text",
                                                         "forms/fri_up.hpp", "forms/loan_forms.hpp"}},
        {"app",            {},                          {"browse", "forms", "data", "runtime/files",
                                                         "runtime/screen", "runtime/term",
                                                         "runtime/text"}},
        // The keeper's tool: the services' public headers and what only it needs of them.
        {"admin",          {},                          {"data", "runtime/files",
                                                         "runtime/files/keeper.hpp",
                                                         "runtime/text"}},
    };
    // clang-format on
    return table;
}

namespace {

bool under(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// The row whose folder holds PATH (the longest match), or null.
const Layer* layer_of(std::string_view path) {
    const Layer* found = nullptr;
    for (const Layer& layer : layers()) {
        if (under(path, layer.folder) && (!found || layer.folder.size() > found->folder.size())) {
            found = &layer;
        }
    }
    return found;
}

const Layer& row(std::string_view folder) {
    return *std::find_if(layers().begin(), layers().end(),
                         [&](const Layer& l) { return l.folder == folder; });
}

std::string_view folder_of_use(std::string_view use) {
    const Layer* layer = layer_of(use);
    return layer ? layer->folder : use;
}

// Whether FROM is built on TO, directly or through other layers.
bool builds_on(std::string_view from, std::string_view to, std::set<std::string_view>& seen) {
    if (!seen.insert(from).second) return false;
    for (std::string_view use : row(from).uses) {
        std::string_view folder = folder_of_use(use);
        if (folder == to || builds_on(folder, to, seen)) return true;
    }
    return false;
}

std::string joined(const std::vector<std::string_view>& items, std::string_view prefix = {}) {
    std::string out;
    for (std::string_view item : items) {
        if (!out.empty()) out += ", ";
        out += prefix;
        out += item;
    }
    return out.empty() ? "nothing of the program" : out;
}

// What is wrong with FROM including TARGET (a path from the root inside TO),
// or an empty text.
std::string rule_broken(const Layer& from, const Layer& to, const std::string& target) {
    if (&from == &to) return {};
    std::vector<std::string_view> headers;  // the single headers FROM may take of TO
    bool whole_folder = false;
    for (std::string_view use : from.uses) {
        if (use == to.folder) {
            whole_folder = true;
        } else if (under(use, to.folder)) {
            headers.push_back(use);
        }
    }
    const std::string header = target.substr(to.folder.size() + 1);
    // a header named on its own is allowed beside the folder's public ones
    if (std::find(headers.begin(), headers.end(), target) != headers.end()) return {};
    if (whole_folder) {
        if (to.public_headers.empty() ||
            std::find(to.public_headers.begin(), to.public_headers.end(), header) !=
                to.public_headers.end()) {
            return {};
        }
        return target + " is internal to " + std::string(to.folder) + "; outside it include only " +
               joined(to.public_headers, std::string(to.folder) + "/");
    }
    if (!headers.empty()) {
        return std::string(from.folder) + " may include of " + std::string(to.folder) + " only " +
               joined(headers) + ", not " + target;
    }
    std::set<std::string_view> seen;
    if (builds_on(to.folder, from.folder, seen)) {
        return "upward include of " + target + ": " + std::string(to.folder) + " is built on " +
               std::string(from.folder);
    }
    return std::string(from.folder) + " may not include " + target + ": it uses " +
           joined(from.uses);
}

bool is_source(const fs::path& path) {
    static const std::set<std::string> kinds = {".cpp", ".hpp", ".h",   ".cc",
                                                ".hh",  ".cxx", ".ipp", ".inc"};
    return kinds.contains(path.extension().string());
}

bool identifier_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Whether the quote at I opens a raw string: R, optionally after u8, u, U or L,
// at the start of a token.
bool opens_raw_string(const std::string& line, std::size_t i) {
    if (i == 0 || line[i - 1] != 'R') return false;
    std::size_t start = i - 1;
    if (start >= 2 && line.compare(start - 2, 2, "u8") == 0) {
        start -= 2;
    } else if (start >= 1 && std::string_view("uUL").find(line[start - 1]) != std::string::npos) {
        start -= 1;
    }
    return start == 0 || !identifier_char(line[start - 1]);
}

// Reads the #include lines of a source, skipping what comments and literals
// hide, and checks each against the table.
class Scanner {
public:
    Scanner(const fs::path& root, Report& report) : root_(root), report_(report) {}

    void scan(const std::string& file) {
        const Layer* from = layer_of(file);
        if (!from) {
            add(file, 0, "its folder has no row in the layer table");
            return;
        }
        std::ifstream in(root_ / file);
        std::string line;
        state_ = State::kCode;
        for (int number = 1; std::getline(in, line); ++number) {
            if (state_ == State::kCode) check_directive(*from, file, number, line);
            advance(line);
        }
        ++report_.files;
    }

private:
    enum class State { kCode, kBlockComment, kRawString };

    void check_directive(const Layer& from, const std::string& file, int number,
                         const std::string& line) {
        static const std::regex include(R"(^\s*#\s*include\b\s*(.*)$)");
        static const std::regex operand(R"re(^(<([^>]*)>|"([^"]*)"))re");
        std::smatch m;
        if (!std::regex_search(line, m, include)) return;
        const std::string rest = m[1];
        std::smatch o;
        if (!std::regex_search(rest, o, operand)) {
            add(file, number, "an include this check cannot read: " + rest);
            return;
        }
        const bool quoted = o[3].matched;
        const std::string name = quoted ? o[3].str() : o[2].str();
        // As the compiler looks: a quoted name beside the including file first,
        // then from the root, which is the only include directory of the program.
        fs::path found = (root_ / name).lexically_normal();
        if (quoted) {
            fs::path beside = ((root_ / file).parent_path() / name).lexically_normal();
            if (fs::is_regular_file(beside)) found = beside;
        }
        const std::string target = found.lexically_relative(root_).generic_string();
        if (target.empty() || target.starts_with("..")) return;
        const Layer* to = layer_of(target);
        if (!to) {
            if (fs::is_regular_file(found)) add(file, number, target + " belongs to no layer");
            return;  // a system or library header
        }
        ++report_.own_includes;
        if (std::string broken = rule_broken(from, *to, target); !broken.empty()) {
            add(file, number, broken);
        }
    }

    // Moves the lexical state over one line.
    void advance(const std::string& line) {
        std::size_t i = 0;
        while (i < line.size()) {
            if (state_ != State::kCode) {
                const std::string& end = state_ == State::kBlockComment ? comment_end_ : raw_end_;
                std::size_t at = line.find(end, i);
                if (at == std::string::npos) return;
                i = at + end.size();
                state_ = State::kCode;
                continue;
            }
            const char c = line[i];
            const char next = i + 1 < line.size() ? line[i + 1] : '\0';
            if (c == '/' && next == '/') return;
            if (c == '/' && next == '*') {
                state_ = State::kBlockComment;
                i += 2;
            } else if (c == '"' && opens_raw_string(line, i)) {
                std::size_t open = line.find('(', i);
                if (open == std::string::npos) return;
                raw_end_ = ")" + line.substr(i + 1, open - i - 1) + "\"";
                state_ = State::kRawString;
                i = open + 1;
            } else if (c == '"' ||
                       (c == '\'' &&
                        (i == 0 || !std::isxdigit(static_cast<unsigned char>(line[i - 1]))))) {
                // A literal; a quote after a digit is a digit separator.
                for (++i; i < line.size() && line[i] != c; ++i) {
                    if (line[i] == '\\') ++i;
                }
                ++i;
            } else {
                ++i;
            }
        }
    }

    void add(const std::string& file, int line, std::string rule) {
        report_.violations.push_back({file, line, std::move(rule)});
    }

    const fs::path root_;
    Report& report_;
    State state_ = State::kCode;
    const std::string comment_end_ = "*/";
    std::string raw_end_;
};

}  // namespace

std::string Violation::text() const {
    return file + (line ? ":" + std::to_string(line) : "") + ": " + rule;
}

Report check_tree(const fs::path& root) {
    std::set<std::string> tops;  // the folders at the root that hold layers
    for (const Layer& layer : layers()) {
        std::string_view folder = layer.folder;
        tops.insert(std::string(folder.substr(0, folder.find('/'))));
    }
    std::vector<std::string> files;
    for (const std::string& top : tops) {
        if (!fs::is_directory(root / top)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            if (entry.is_regular_file() && is_source(entry.path())) {
                files.push_back(entry.path().lexically_relative(root).generic_string());
            }
        }
    }
    std::sort(files.begin(), files.end());
    Report report;
    Scanner scanner(root, report);
    for (const std::string& file : files) scanner.scan(file);
    return report;
}

}  // namespace layering
