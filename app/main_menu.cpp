/*
 * Shows the main menu and runs the choice made there. main_screen describes a window whose entry
 * field is bound to MY_NAME and whose menu is bound to MENU_TEXT, and MAIN loops over it: renew
 * the date, arm the keys, ACCEPT, then act on the field just completed. The name is looked up
 * through pick_member and the lists run through call_list, each inside one pass of the loop, so
 * control comes back to the same screen afterwards.
 */
#include "app/main_menu.hpp"

#include <cstdint>

#include "browse/friends.hpp"
#include "browse/loans.hpp"
#include "browse/window.hpp"
#include "data/fields.hpp"
#include "data/globals.hpp"
#include "runtime/screen/dates.hpp"
#include "runtime/screen/screen.hpp"
#include "runtime/term/keys.hpp"
#include "runtime/text/cp866.hpp"

namespace {

// Fields, in the order ACCEPT numbers them.
constexpr int kStopBeforeName = 1;
// These follow the positions in the fields list of main_screen, counted from 1; reordering that
// list without renumbering here would make MAIN answer the wrong field.
constexpr int kNameField = 2;
constexpr int kStopAfterName = 3;
constexpr int kMenuField = 4;

// Menu items, as CHOSEN_ITEM numbers them.
constexpr int kLentThings = 1;
constexpr int kBorrowedThings = 2;
constexpr int kMembers = 3;
constexpr int kGoodbye = 4;

// Index into the displays list, which counts from 0, unlike fields and menu items.
constexpr int kDateDisplay = 0;

// The high hex digit is the background and the low one the foreground: 0x1B is B (light cyan) on 1
// (blue).
constexpr std::uint8_t kWindow = 0x1B;  // light cyan on blue
constexpr std::uint8_t kWhite = 0x1F;
constexpr std::uint8_t kYellow = 0x1E;
constexpr std::uint8_t kLightGreen = 0x1A;
constexpr std::uint8_t kLightRed = 0x1C;
constexpr std::uint8_t kLightGrey = 0x17;
constexpr std::uint8_t kOnGreen = 0x21;  // blue on green
constexpr std::uint8_t kOnRed = 0x4F;    // white on red

// The text of the item chosen last, by which the menu finds its highlight
// again when it regains control.
char MENU_TEXT[32];

// Built once, on the first call, and shared by later ones. The order of areas matters where they
// overlap: on row 6 the 7 columns from 24, under "сегодня", lie inside the 41 columns from 5 and
// so come later.
const screen::ScreenDef& main_screen() {
    static const screen::ScreenDef def{
        .rows = 20,
        .cols = 50,
        .at = std::nullopt,
        .colour = kWindow,
        .help = "NO1",
        // The colour areas first: the texts take their colours.
        .elements = browse::Window(20, 50)
                        .area(6, 5, 1, 41, kLightRed)
                        .area(16, 21, 1, 11, kLightGreen)
                        .area(18, 13, 1, 28, kLightGrey)
                        .area(4, 4, 1, 44, kLightRed)
                        .area(6, 24, 1, 7, kWindow)
                        .area(4, 5, 1, 41, kWhite)
                        .text(2, 36, "R.T.W. Pres.")
                        .text(4, 7, "КЛУБ  ПРОКАТА  ЧАСТНОЙ  СОБСТВЕННОСТИ"_cp)
                        .text(6, 24, "сегодня"_cp)
                        .text(8, 15, "Меня зовут"_cp)
                        .elements(),
        .displays = {{6, 33, screen::Picture::date(), kWhite}},
        .fields =
            {
                screen::StopField{6, 41},
                screen::EntryField{.row = 8,
                                   .col = 27,
                                   .picture = screen::Picture::string(10),
                                   .var = screen::Var(MY_NAME),
                                   .options = {.left = true, .num_lock = true},
                                   .colour = kWhite,
                                   .edit_colour = std::nullopt,
                                   .help = {}},
                screen::StopField{8, 37},
                screen::MenuField{.var = screen::Var(MENU_TEXT),
                                  .items = {{11, 17, " Мои вещи у друзей "_cp, kYellow, kOnGreen},
                                            {13, 17, " Вещи друзей у меня "_cp, kYellow, kOnGreen},
                                            {16, 20, " Члены клуба "_cp, kLightGreen, kOnGreen},
                                            {19, 20, " До свидания "_cp, kLightRed, kOnRed}}},
            },
    };
    return def;
}

// Carries out a menu item other than "До свидания".
void call_list(int item) {
    switch (item) {
        case kLentThings:
            GIVE_TO();
            break;
        case kBorrowedThings:
            TAKE_FROM();
            break;
        case kMembers:
            FRIENDS();
            break;
    }
}

}  // namespace

void MAIN() {
    screen::Screen s(main_screen());
    screen::PLACE_CURSOR();
    data::blank(MENU_TEXT);

    for (;;) {
        // Done on each pass, so a program left running past midnight takes up the new date the
        // next time ACCEPT returns and the loop comes round.
        s.SET_DISPLAY(kDateDisplay, std::int64_t{screen::today()});
        TODAY_DATE = static_cast<std::int32_t>(s.DISPLAY_NUMBER(kDateDisplay));
        s.ARM_KEY();
        s.ARM_KEY(key::CTRL_ESC);
        s.ARM_KEY(key::CTRL_ENTER);
        s.ACCEPT();

        // Tested before the switch, so Ctrl+Esc leaves from whichever field is current.
        if (s.LAST_KEY() == key::CTRL_ESC) return;
        if (s.LAST_KEY() == key::CTRL_ENTER) {
            // The continue below skips the switch, so this pass neither looks up the name nor runs
            // a menu item.
            s.STORE_FIELDS();
            s.GO_TO_FIELD(screen::Screen::kFieldJustLeft);
            s.GO_TO_FIELD();
            continue;
        }
        switch (s.ACCEPTED_FIELD()) {
            case kStopBeforeName:
                // Reached going back from the name field: Esc there leaves.
                if (s.LAST_KEY() == key::ESC) return;
                break;
            case kNameField:
                // A name that is no member's is picked from the member list.
                if (pick_member(MY_NAME))
                    s.SHOW_FIELDS(kNameField);
                else
                    s.GO_TO_FIELD(kNameField);
                break;
            case kStopAfterName:
                // Esc moves back to the name (3 - 1 = 2), other keys move on to the menu (3 + 1 =
                // 4).
                s.GO_TO_FIELD(s.LAST_KEY() == key::ESC ? kStopAfterName - 1 : kStopAfterName + 1);
                break;
            case kMenuField:
                // Caught here because call_list has no case for it and would simply do nothing.
                if (s.CHOSEN_ITEM() == kGoodbye) return;
                call_list(s.CHOSEN_ITEM());
                break;
            default:
                break;
        }
    }
}
