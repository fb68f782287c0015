// loandex: the program on the terminal it was started from, with its data
// files in DIR (the one argument; by default the current directory). Exit
// code 0 when the user leaves the main menu, 1 when the program ends from the
// stop window or on a fatal error, 1 with the terminal untouched when it
// cannot show the screen (TERM=dumb), LOANDEX_OWNER is a value it cannot take
// or DIR is no directory, and 64 for a command line it cannot read.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "app/loandex.hpp"
#include "data/owner.hpp"
#include "runtime/files/files.hpp"
#include "runtime/screen/screen.hpp"
#include "runtime/term/tty.hpp"

namespace {

constexpr int kUsage = 64;  // sysexits' EX_USAGE, as loandex-admin's

constexpr const char* kUsageLines =
    "Usage: loandex [DIR]\n"
    "       loandex --help | --version\n";

constexpr const char* kHelp =
    "\n"
    "Keeps a lending club's books: its members and the things they lend each\n"
    "other, on an 80x25 terminal, with several stations on the same files.\n"
    "DIR holds the club's data files (LX_CUST.*, LX_DATA.*), by default the\n"
    "current directory; they are made there on the first run.\n"
    "\n"
    "Settings:\n"
    "  LOANDEX_OWNER  the data files' owner secret: unset (the built-in\n"
    "                 identifier), exactly 4 characters, or a passphrase of 12\n"
    "                 or more; every station of a club uses the same one\n"
    "  TERM           a terminal of at least 80 columns and 25 rows (not dumb)\n"
    "  LANG, LC_ALL   the terminal's codeset: UTF-8, CP866, KOI8-R, CP1251, ...\n"
    "\n"
    "Keys: Enter completes a field, Esc goes back, Ctrl+Enter or F2 completes a\n"
    "screen, Ctrl+Esc or F10 leaves it without writing, F1 shows help.\n"
    "\n"
    "Exit codes:\n"
    "  0      the main menu was left\n"
    "  1      ended from the stop window, or a data-file error, a terminal that\n"
    "         cannot show the screen, a LOANDEX_OWNER or DIR it cannot take\n"
    "  64     a command line it cannot read\n"
    "  128+n  ended by signal n\n"
    "\n"
    "The keeper's tool for the same files is loandex-admin(1).\n";

struct CommandLine {
    enum class Ask { Run, Help, Version } ask = Ask::Run;
    std::string dir;      // empty: the current directory
    std::string refusal;  // not empty: the command line cannot be read
};

CommandLine read_command_line(int argc, char** argv) {
    CommandLine line;
    bool options_end = false;
    int dirs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!options_end && arg == "--") {
            options_end = true;
        } else if (!options_end && (arg == "--help" || arg == "-h")) {
            line.ask = CommandLine::Ask::Help;
            return line;
        } else if (!options_end && arg == "--version") {
            line.ask = CommandLine::Ask::Version;
            return line;
        } else if (!options_end && arg.size() > 1 && arg.front() == '-') {
            line.refusal = "unknown option '" + std::string(arg) + "'";
        } else if (++dirs == 1) {
            line.dir = arg;
        } else {
            line.refusal = "one directory at most ('" + std::string(arg) + "' is a second)";
        }
        if (!line.refusal.empty()) return line;
    }
    return line;
}

// Makes `dir` the current directory; the reason it cannot be, otherwise.
std::string enter(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        return dir + ": " + (errno == ENOENT ? "no such directory" : std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return dir + ": not a directory";
    if (::chdir(dir.c_str()) != 0) return dir + ": cannot be entered: " + std::strerror(errno);
    return {};
}

// Runs the program; when it ends on a fatal error of the data files, the
// report is left in `report`. The terminal is given back before it returns.
int run(std::string& report) {
    term::Tty tty;
    screen::Session session(tty);
    try {
        LOANDEX();
        return 0;
    } catch (const screen::ProgramEnd& end) {
        return end.code;
    } catch (const files::FatalError& fatal) {
        report = fatal.what();
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Everything about the command line is settled before the terminal is
    // taken or any file is touched, so its messages stand where it was typed.
    const CommandLine line = read_command_line(argc, argv);
    if (!line.refusal.empty()) {
        std::fprintf(stderr, "loandex: %s\n%s", line.refusal.c_str(), kUsageLines);
        return kUsage;
    }
    if (line.ask == CommandLine::Ask::Help) {
        std::printf("%s%s", kUsageLines, kHelp);
        return 0;
    }
    if (line.ask == CommandLine::Ask::Version) {
        std::printf("loandex %s\n", LOANDEX_VERSION);
        return 0;
    }
    if (!line.dir.empty()) {
        if (const std::string fault = enter(line.dir); !fault.empty()) {
            std::fprintf(stderr, "loandex: %s\n", fault.c_str());
            return 1;
        }
    }
    // A setting that cannot be the owner secret is refused before the
    // terminal is taken, so the message stands on the screen it was run from.
    if (auto fault = data::owner_setting_fault()) {
        std::fprintf(stderr, "loandex: %s\n", fault->c_str());
        return 1;
    }
    std::string report;
    int code = 1;
    try {
        code = run(report);
    } catch (const std::exception& failure) {
        term::restore_terminal();
        report = failure.what();
    }
    if (!report.empty()) std::fprintf(stderr, "loandex: %s\n", report.c_str());
    return code;
}
