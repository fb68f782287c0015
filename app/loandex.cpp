#include "app/loandex.hpp"

#include <optional>
#include <string_view>

#include "app/g_openfiles.hpp"
#include "app/main_menu.hpp"
#include "runtime/files/files.hpp"
#include "runtime/screen/screen.hpp"
#include "runtime/text/cp866.hpp"
#include "runtime/text/fit.hpp"

namespace {

constexpr int kForeground = 7;  // light grey
constexpr int kBackground = 0;  // black
constexpr const char* kHelpFile = "LOANDEX.HLP";
constexpr int kHoldExpirySeconds = 60;

// While the program has waited a second for another station: a window of
// its own over the bottom line, which gives the line back when it closes.
constexpr std::string_view kWaitingText = "Ожидание другой станции..."_cp;
const screen::ScreenDef kWaitingNotice{
    .rows = 1,
    .cols = 80,
    .at = screen::Position{25, 1},
    .colour = 0x70,  // black on light grey, as the rebuild notice
    .help = {},
    .elements = {screen::Text{1,
                              1 + cp866::centre_offset(static_cast<int>(kWaitingText.size()), 80),
                              kWaitingText, std::nullopt}},
    .displays = {},
    .fields = {},
};
std::optional<screen::Screen> waiting_notice;

void show_waiting() {
    waiting_notice.emplace(kWaitingNotice);
    screen::flush();
}

void end_waiting() {
    waiting_notice.reset();
    screen::flush();
}

// What the user sees is shown before the program waits on another station,
// and after a second of waiting the bottom line says so, for as long as the
// program runs on its screen.
struct WaitsShown {
    WaitsShown() {
        files::set_before_wait(&screen::flush);
        files::set_wait_notice(&show_waiting, &end_waiting);
    }
    ~WaitsShown() {
        files::set_wait_notice(nullptr, nullptr);
        files::set_before_wait(nullptr);
        waiting_notice.reset();
    }
    WaitsShown(const WaitsShown&) = delete;
    WaitsShown& operator=(const WaitsShown&) = delete;
};

}  // namespace

void LOANDEX() {
    WaitsShown waits_shown;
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
