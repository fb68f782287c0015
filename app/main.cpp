// The demonstration screen until the start-up procedure lands.

#include <cstdio>

#include "app/demo.hpp"
#include "runtime/files/files.hpp"
#include "runtime/screen/screen.hpp"
#include "runtime/term/tty.hpp"

int main() {
    try {
        term::Tty tty;
        screen::Session session(tty);
        try {
            demo::run_demo();
        } catch (const screen::ProgramEnd& end) {
            return end.code;
        }
        return 0;
    } catch (const files::FatalError& e) {
        term::restore_terminal();
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        term::restore_terminal();
        std::fprintf(stderr, "loandex: %s\n", e.what());
        return 1;
    }
}
