#pragma once
// loandex-admin's help as CLI11 prints it, cleaned: the tool's own name, a
// usage line per command as the keeper types it (not the parser's counts),
// "Commands" rather than "Subcommands", and descriptions wrapped to fit 80
// columns. Only main.cpp includes it (the library does not link CLI11).

#include <CLI/CLI.hpp>
#include <map>
#include <memory>
#include <string>

namespace admin {

// `text` with line breaks at blanks so that no line passes `width`.
inline std::string wrapped(const std::string& text, std::size_t width) {
    std::string out, line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of(" \n", at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + '\n';
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        if (end < text.size() && text[end] == '\n') {
            out += line + '\n';
            line.clear();
        }
        at = end + 1;
    }
    return out + line;
}

class HelpFormat : public CLI::Formatter {
public:
    static constexpr std::size_t kColumn = 24;  // where descriptions start
    static constexpr std::size_t kWidth = 79;

    HelpFormat() {
        column_width(kColumn);
        label("Subcommands", "Commands");
        label("SUBCOMMAND", "COMMAND");
    }

    // The command line of `app` after its name, as its usage line shows it.
    void usage_of(const CLI::App* app, std::string usage) { usages_[app] = std::move(usage); }

    std::string make_usage(const CLI::App* app, std::string name) const override {
        const auto usage = usages_.find(app);
        if (usage == usages_.end()) return CLI::Formatter::make_usage(app, name);
        std::string out;
        std::size_t at = 0;
        // one usage line per line of `usage`, each after the command's name
        for (const char* lead = "Usage: "; at <= usage->second.size(); lead = "       ") {
            std::size_t end = usage->second.find('\n', at);
            if (end == std::string::npos) end = usage->second.size();
            out += lead + name + " " + usage->second.substr(at, end - at) + "\n";
            at = end + 1;
        }
        return out;
    }
    std::string make_description(const CLI::App* app) const override {
        const std::string text = app->get_description();
        return text.empty() ? text : wrapped(text, kWidth) + "\n";
    }
    std::string make_footer(const CLI::App* app) const override {
        const std::string text = app->get_footer();
        return text.empty() ? text : wrapped(text, kWidth) + "\n";
    }
    std::string make_option_desc(const CLI::Option* opt) const override {
        return wrapped(opt->get_description(), kWidth - kColumn);
    }
    std::string make_subcommand(const CLI::App* sub) const override {
        std::stringstream out;
        CLI::detail::format_help(out, sub->get_display_name(true),
                                 wrapped(sub->get_description(), kWidth - kColumn), kColumn);
        return out.str();
    }

private:
    std::map<const CLI::App*, std::string> usages_;
};

}  // namespace admin
