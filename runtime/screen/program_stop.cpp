/*
 * Shows the text in a message box that only Esc or Enter closes. Enter returns to the caller; Esc
 * throws, so the stack unwinds before the program ends.
 */
#include "runtime/screen/message_box.hpp"
#include "runtime/screen/screen.hpp"
#include "runtime/screen/state.hpp"

namespace screen {

void PROGRAM_STOP(std::string_view text) {
    constexpr std::uint8_t kStopColour = 0x4F;  // white on red
    std::vector<std::string> lines = {"\"" + std::string(text) + "\"", "",
                                      "Press Esc to quit program, Enter to continue"};
    int k = detail::message_box("Program Stop", lines, kStopColour, {key::ESC, key::ENTER});
    if (k == key::ESC) throw ProgramEnd{1};
}

}  // namespace screen
