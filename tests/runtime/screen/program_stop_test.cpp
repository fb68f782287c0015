/*
 * Runs the stop message against scripted keys. The read hook captures the screen while the message
 * is up, because PROGRAM_STOP has put the old frame back by the time it returns on Enter. Esc
 * leaves by a ProgramEnd exception carrying code 1.
 */
#include "screen_fixture.hpp"

namespace {

using namespace screen_test;

TEST_F(ScreenTest, ProgramStopShowsItsTextsAndEnterGoesOn) {
    screen::SHOW_VALUE(12, 30, "beneath");
    const term::Frame before = session.frame();
    std::string seen;
    terminal.on_read([&](const term::Frame& f) { seen = term::render_text(f); });
    keys({'x', key::ENTER});
    screen::PROGRAM_STOP("RECORD NOT AVAILABLE");
    EXPECT_NE(seen.find("Program Stop"), std::string::npos);
    EXPECT_NE(seen.find("\"RECORD NOT AVAILABLE\""), std::string::npos);
    EXPECT_NE(seen.find("Press Esc to quit program, Enter to continue"), std::string::npos);
    EXPECT_EQ(terminal.beeps(), 1);  // other keys are refused
    EXPECT_EQ(session.frame(), before);
}

TEST_F(ScreenTest, ProgramStopEscEndsTheProgramAsAFailure) {
    keys({key::ESC});
    try {
        screen::PROGRAM_STOP("FILE NOT FOUND");
        // Reached only if PROGRAM_STOP returns instead of throwing.
        ADD_FAILURE() << "Esc returned";
    } catch (const screen::ProgramEnd& end) {
        EXPECT_EQ(end.code, 1);
    }
}

}  // namespace
