/*
 * Runs one window in a loop that waits for a field to be completed and shows back what it took.
 * layout ties the entry, the menu and the list bar to variables owned by run_demo, which therefore
 * have to outlive the screen. Each pass arms the exit key, accepts input, tests for that key and
 * only then looks at which field was completed.
 */
#include "app/demo.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "runtime/screen/screen.hpp"
#include "runtime/text/cp866.hpp"

namespace demo {
namespace {

using screen::Display;
using screen::EntryField;
using screen::ListBarField;
using screen::MenuField;
using screen::MenuItem;
using screen::Picture;
using screen::StopField;
using screen::Text;

constexpr std::uint8_t kWindow = 0x1B;  // light cyan on blue
constexpr std::uint8_t kFrame = 0x1F;   // white on blue
constexpr std::uint8_t kEntry = 0x1C;   // light red on blue
constexpr std::uint8_t kEdited = 0x1E;  // yellow on blue
constexpr std::uint8_t kShown = 0x1A;   // light green on blue
constexpr std::uint8_t kChosen = 0x30;  // black on cyan

// Numbers follow the order of def.fields from 1, the menu counting as one field whatever its
// items; reordering that list means changing these.
enum Field { kStart = 1, kName, kMenu, kList };
// Indexes into def.displays, from 0.
enum Shown { kReceived, kCode, kItem, kRow };

screen::ScreenDef layout(char (&name)[10], char (&item)[10], std::uint8_t& row) {
    screen::ScreenDef def{kRows, kCols, screen::Position{kTop, kLeft}, kWindow, {}, {}, {}, {}};
    def.elements = screen::double_frame(kRows, kCols, kFrame);
    for (const Text& t : {
             Text{2, 16, "ДЕМОНСТРАЦИЯ ЭКРАНА"_cp, kFrame},
             Text{4, 3, "Имя:"_cp, {}},
             Text{5, 3, "Получено:"_cp, {}},
             Text{6, 3, "Код знака:"_cp, {}},
             Text{8, 3, "Меню:"_cp, {}},
             Text{9, 3, "Выбран пункт:"_cp, {}},
             Text{11, 3, "Список:"_cp, {}},
             Text{11, 15, "Иванов     Москва"_cp, {}},
             Text{12, 15, "Петров     Тверь"_cp, {}},
             Text{13, 15, "Сидоров    Псков"_cp, {}},
             Text{14, 3, "Выбрана строка:"_cp, {}},
             Text{15, 10, "Esc, F10 - выход"_cp, {}},
         })
        def.elements.push_back(t);
    // Column 19 clears the longest label: "Выбрана строка:" takes columns 3 to 17.
    def.displays = {
        Display{5, 15, Picture::string(10), kShown},
        Display{6, 15, Picture::string(3), kShown},
        Display{9, 19, Picture::string(1), kShown},
        Display{14, 19, Picture::string(1), kShown},
    };
    // The list bar starts on row 11 and spans 3 rows to match the three list lines, which are
    // plain texts; move them together.
    def.fields = {
        StopField{4, 2},
        EntryField{4, 15, Picture::string(10), name, {}, kEntry, kEdited, {}},
        MenuField{item,
                  {MenuItem{8, 15, "Первый"_cp, kWindow, kChosen},
                   MenuItem{8, 23, "Второй"_cp, kWindow, kChosen},
                   MenuItem{8, 31, "Третий"_cp, kWindow, kChosen}}},
        ListBarField{11, 14, 20, 3, row, {}},
    };
    return def;
}

}  // namespace

void run_demo() {
    char name[10];
    char item[10];
    std::uint8_t row = 1;
    // Blanks stand for an empty field; there is no terminating NUL, so the name is passed on with
    // its full size.
    std::fill(std::begin(name), std::end(name), ' ');
    std::fill(std::begin(item), std::end(item), ' ');

    screen::Screen s(layout(name, item, row));
    screen::PLACE_CURSOR();
    s.GO_TO_FIELD(kName);
    for (;;) {
        s.ARM_KEY(key::CTRL_ESC);
        s.ACCEPT();
        if (s.LAST_KEY() == key::CTRL_ESC) return;
        switch (s.ACCEPTED_FIELD()) {
            case kStart:
                if (s.LAST_KEY() == key::ESC) return;
                break;
            case kName:
                s.SET_DISPLAY(kReceived, std::string_view(name, sizeof name));
                // Through uint8_t because CP866 Cyrillic lies above 0x7F: "А" is 0x80 and shows as
                // 128, where a signed char would give -128.
                s.SET_DISPLAY(kCode, std::int64_t{static_cast<std::uint8_t>(name[0])});
                break;
            case kMenu:
                s.SET_DISPLAY(kItem, std::int64_t{s.CHOSEN_ITEM()});
                break;
            case kList:
                s.SET_DISPLAY(kRow, std::int64_t{row});
                // The list is the last field, so the round starts again at the name.
                s.GO_TO_FIELD(kName);
                break;
        }
    }
}

}  // namespace demo
