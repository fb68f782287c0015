// loandex: the program on the terminal it was started from, with its data
// files in the current directory. Exit code 0 when the user leaves the main
// menu, 1 when the program ends from the stop window or on a fatal error, and
// 1 with the terminal untouched when it cannot show the screen (TERM=dumb) or
// LOANDEX_OWNER is a value it cannot take.

#include <cstdio>
#include <exception>
#include <string>

#include "app/loandex.hpp"
#include "data/owner.hpp"
#include "runtime/files/files.hpp"
#include "runtime/screen/screen.hpp"
#include "runtime/term/tty.hpp"

namespace {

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

int main() {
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
