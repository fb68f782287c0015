/*
 * Runs the member list by user name and turns a typed user name into a member's. The engine works
 * through kList: it has a page row built from the CST record buffer, shows it by the columns bound
 * to `row`, and finds the record again from the user name the row carries. pick_member tries a
 * direct read first and falls back on the same list in lookup mode, the two passing the request
 * and the outcome through ACTION and CST::USRNAM.
 */
#include "browse/friends.hpp"

#include <cstdint>
#include <cstring>
#include <string>

#include "browse/engine.hpp"
#include "browse/friends_list.hpp"
#include "browse/window.hpp"
#include "data/fields.hpp"
#include "data/globals.hpp"
#include "data/lx_cust.hpp"
#include "forms/fri_up.hpp"
#include "runtime/files/files.hpp"
#include "runtime/text/cp866.hpp"

namespace {

using screen::Picture;

// One row of the page: the member's user name and phone as shown.
struct Row {
    char ROW_NAME[10];
    char ROW_PHONE[11];
    std::int32_t ROW_PTR;
};

Row row{};
std::uint8_t SEL_ROW = 1;

void row_from_record() {
    std::memcpy(row.ROW_NAME, CST::USRNAM, sizeof row.ROW_NAME);
    std::int64_t phone = CST::PHONE.get();
    // The word shown for phone 0 has eleven letters, one CP866 byte each, and so fills ROW_PHONE
    // exactly. The string from to_string lives until put_text returns, which keeps the view on it
    // valid.
    data::put_text(row.ROW_PHONE,
                   phone == 0 ? "отсутствует"_cp : std::string_view(std::to_string(phone)));
}

void key_from_row() {
    std::memcpy(CST::USRNAM, row.ROW_NAME, sizeof CST::USRNAM);
}

void key_from_text(std::string_view text) {
    data::put_text(CST::USRNAM, text);
}

const browse::Legend kLegend{
    .row = 11,
    .cols = 57,
    .dividers = {22, 40},
    .keys = {{{.area = 5, .area_cols = 3, .name = 5, .does = 9, .does_cols = 10, .dash = 9},
              {.area = 25, .area_cols = 3, .name = 25, .does = 29, .does_cols = 9, .dash = 29},
              {.area = 43, .area_cols = 6, .name = 43, .does = 49, .does_cols = 8, .dash = 49}}},
    .inserts = "Добавить"_cp,
};

// The locator's ten characters take columns 40 to 49, so both stop fields sit on the cell just
// after them. The bar covers rows 8 to 10, directly above the legend at row 11.
const screen::ScreenDef kScreen{
    .rows = 14,
    .cols = 61,
    .at = screen::Position{11, 10},
    .colour = 0x1b,
    .help = {},
    .elements = browse::Window(14, 61)
                    .area(3, 20, 1, 22, 0x1c)
                    .text(3, 22, "Члены клуба проката"_cp)
                    .text(4, 34, "Имя"_cp)
                    .text(4, 38, ":")
                    .text(6, 18, "Имя"_cp)
                    .text(6, 41, "Телефон"_cp)
                    .area(7, 15, 1, 27, 0x1e)
                    .area(8, 14, 1, 29, 0x1e)
                    .legend(kLegend)
                    .elements(),
    .displays = {screen::Display{4, 40, Picture::string(10), 0x1f}},  // the locator
    .fields =
        {
            screen::StopField{4, 50},
            screen::StopField{4, 50},
            screen::ListBarField{
                .row = 8,
                .col = 14,
                .width = 37,
                .rows = 3,
                .var = screen::Var(SEL_ROW),
                .columns = {{15, Picture::string(10), screen::Var(row.ROW_NAME), std::nullopt},
                            {39, Picture::string(11), screen::Var(row.ROW_PHONE), std::nullopt}},
            },
        },
};

// page_size and area_rows repeat the bar's 3 rows and area_cols its width of 37, so the three must
// change together with kScreen.
const browse::ListDef kList{
    .file = LX_CUST,
    .key = CST::NAME,
    .clear_record = &CST::clear,
    .form = &FRI_UP,
    .screen = kScreen,
    .page_size = 3,
    .area_rows = 3,
    .area_cols = 37,
    .sel_row = SEL_ROW,
    .row = browse::row_buffer(row),
    .row_ptr = row.ROW_PTR,
    .row_from_record = &row_from_record,
    .key_from_row = &key_from_row,
    .locator = browse::Locator{.display = 0, .length = 10, .key_from_text = &key_from_text},
};

}  // namespace

const browse::ListDef& browse::friends_list() {
    return kList;
}

void FRIENDS() {
    browse::run(kList);
}

bool pick_member(char (&name)[10]) {
    std::memcpy(CST::USRNAM, name, sizeof CST::USRNAM);
    files::GET(LX_CUST, CST::NAME);
    if (files::ERROR_TEXT().empty()) return true;
    const std::int16_t kept = ACTION;
    ACTION = action::kPickMember;
    FRIENDS();  // opens at the first member not below CST::USRNAM
    // Read before the caller's ACTION is put back. Leaving the list without a choice leaves
    // kPickMember here, so the test fails and `name` is not touched.
    const bool picked = ACTION == action::kDone;
    ACTION = kept;
    if (picked) std::memcpy(name, CST::USRNAM, sizeof name);
    return picked;
}
