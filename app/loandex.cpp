#include "app/loandex.hpp"

#include "app/main_menu.hpp"
#include "data/g_openfiles.hpp"
#include "runtime/files/files.hpp"
#include "runtime/screen/screen.hpp"

namespace {

constexpr int kForeground = 7;  // light grey
constexpr int kBackground = 0;  // black
constexpr const char* kHelpFile = "LOANDEX.HLP";
constexpr int kHoldExpirySeconds = 60;

}  // namespace

void LOANDEX() {
    // Forced until the files are open: everything before the menu is drawn
    // light grey on black.
    screen::SET_COLOURS(kForeground, kBackground);
    screen::BLANK_AREA();
    screen::SET_HELP(kHelpFile);
    files::SET_HOLD_EXPIRY(kHoldExpirySeconds);
    G_OPENFILES();
    screen::SET_COLOURS();
    MAIN();
}
