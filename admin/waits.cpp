#include "admin/waits.hpp"

#include <unistd.h>

#include <cstdio>

namespace admin {
namespace {

std::string set_worked_on;  // the label of the set the command works on
std::string set_waited_on;  // of the set of the last wait
int limit = 0;              // seconds; 0: none

void waits() {
    set_waited_on = set_worked_on;
}

void says_so() {
    // on a terminal, over a progress bar that may stand on the line
    std::fprintf(stderr, "%swaiting for another station%s%s...\n", isatty(2) ? "\r\x1b[K" : "",
                 set_waited_on.empty() ? "" : " on ", set_waited_on.c_str());
    std::fflush(stderr);
}

}  // namespace

void watch_waits(int limit_seconds) {
    limit = limit_seconds;
    files::set_before_wait(&waits);
    files::set_wait_notice(&says_so, nullptr);
    files::set_wait_limit_ms(limit_seconds * 1000);
}

void working_on(const files::FileDecl& decl) {
    set_worked_on = decl.label;
}

std::string gave_up() {
    return (set_waited_on.empty() ? std::string("a file set") : set_waited_on) +
           ": another station kept the set locked for " + std::to_string(limit) + " s; gave up";
}

}  // namespace admin
