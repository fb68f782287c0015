/*
 * Runs the two lists of the current user's loans, one for things lent and one for things borrowed,
 * from a single set of row and key functions. A DAT::Sides value fixed at compile time says which
 * loan field is the user and which the friend, and loan_list joins it to a key, a form and a
 * screen. Both lists share `row` and SEL_ROW, so one must not be run from inside the other. The
 * forms are given pick_member, which may open the member list on top.
 */
#include "browse/loans.hpp"

#include <cstdint>
#include <cstring>

#include "browse/engine.hpp"
#include "browse/friends.hpp"
#include "browse/loan_lists.hpp"
#include "browse/window.hpp"
#include "data/globals.hpp"
#include "data/lx_data.hpp"
#include "forms/loan_forms.hpp"
#include "runtime/text/cp866.hpp"

namespace {

using screen::Picture;

// One row of the page. ROW_SELF is always the current user, ROW_PARTNER the
// friend; which loan field each copies is the list's Sides.
struct Row {
    char ROW_SUBJ[30];
    char ROW_PARTNER[10];
    std::int32_t ROW_DUE;
    // No column shows this; it is kept because the user is a component of the key, which
    // key_from_row must restore in full.
    char ROW_SELF[10];
    std::int32_t ROW_PTR;
};

Row row{};
std::uint8_t SEL_ROW = 1;

// ListDef holds plain function pointers, which can carry no state, so the Sides come in as a
// template argument and each list gets its own instance. S.partner and S.self are pointers to
// members, applied to the one shared record.
template <DAT::Sides S>
void row_from_record() {
    std::memcpy(row.ROW_SUBJ, DAT::SUBJ, sizeof row.ROW_SUBJ);
    std::memcpy(row.ROW_PARTNER, DAT::RECORD.*S.partner, sizeof row.ROW_PARTNER);
    row.ROW_DUE = DAT::ENDTIME.get();
    std::memcpy(row.ROW_SELF, DAT::RECORD.*S.self, sizeof row.ROW_SELF);
}

// The key's components: the user, the due date, the friend.
template <DAT::Sides S>
void key_from_row() {
    std::memcpy(DAT::RECORD.*S.self, row.ROW_SELF, sizeof row.ROW_SELF);
    DAT::ENDTIME.set(row.ROW_DUE);
    std::memcpy(DAT::RECORD.*S.partner, row.ROW_PARTNER, sizeof row.ROW_PARTNER);
}

// The list bar over five rows: the thing's first 15 characters, the friend,
// the due date.
screen::ListBarField rows(int width, int due_col) {
    // Columns are counted on the window, not from the bar's corner: the bar starts at 6, the thing
    // takes 7 to 21 and the friend 27 to 36. Five rows from 7 end at 11, just above the legends at
    // row 12.
    return {.row = 7,
            .col = 6,
            .width = width,
            .rows = 5,
            .var = screen::Var(SEL_ROW),
            .columns = {{7, Picture::string(15), screen::Var(row.ROW_SUBJ), std::nullopt},
                        {27, Picture::string(10), screen::Var(row.ROW_PARTNER), std::nullopt},
                        {due_col, Picture::date(), screen::Var(row.ROW_DUE), std::nullopt}}};
}

const browse::Legend kLentLegend{
    .row = 12,
    .cols = 56,
    .dividers = {21, 39},
    .keys = {{{.area = 5, .area_cols = 4, .name = 5, .does = 9, .does_cols = 10, .dash = 9},
              {.area = 23, .area_cols = 4, .name = 24, .does = 27, .does_cols = 10, .dash = 28},
              {.area = 41, .area_cols = 6, .name = 42, .does = 48, .does_cols = 8, .dash = 48}}},
    .inserts = "Добавить"_cp,
};

const browse::Legend kBorrowedLegend{
    .row = 12,
    .cols = 57,
    .dividers = {22, 40},
    .keys = {{{.area = 5, .area_cols = 5, .name = 6, .does = 10, .does_cols = 10, .dash = 10},
              {.area = 24, .area_cols = 5, .name = 25, .does = 29, .does_cols = 10, .dash = 29},
              {.area = 42, .area_cols = 6, .name = 43, .does = 49, .does_cols = 9, .dash = 49}}},
    .inserts = "Вставить"_cp,
};

// Built after kLentLegend, whose contents are copied into the elements during start-up; the
// definitions must stay in this order. The width of 49 given to rows() is also the area_cols of
// kLentList.
const screen::ScreenDef kLentScreen{
    .rows = 15,
    .cols = 60,
    .at = screen::Position{10, 10},
    .colour = 0x1b,
    .help = {},
    .elements = browse::Window(15, 60)
                    .area(3, 18, 1, 23, 0x1c)
                    .text(3, 20, "Мои вещи у друзей"_cp)
                    .text(3, 38, ":")
                    .text(5, 12, "Вещь"_cp)
                    .text(5, 28, "Кто взял"_cp)
                    .text(5, 44, "Когда вернет"_cp)
                    .area(7, 5, 1, 37, 0x1e)
                    .area(7, 44, 1, 6, 0x1f)
                    .legend(kLentLegend)
                    .elements(),
    .displays = {},
    .fields = {screen::StopField{13, 49}, screen::StopField{13, 49}, rows(49, 46)},
};

const screen::ScreenDef kBorrowedScreen{
    .rows = 15,
    .cols = 61,
    .at = screen::Position{10, 11},
    .colour = 0x1b,
    .help = {},
    .elements = browse::Window(15, 61)
                    .area(3, 16, 1, 23, 0x1c)
                    .text(3, 19, "Вещи друзей у меня"_cp)
                    .text(5, 11, "Вещь"_cp)
                    .text(5, 28, "Владелец"_cp)
                    .text(5, 42, "Когда вернуть"_cp)
                    .area(7, 5, 1, 34, 0x1e)
                    .area(7, 43, 1, 11, 0x1f)
                    .legend(kBorrowedLegend)
                    .elements(),
    .displays = {},
    .fields = {screen::StopField{13, 50}, screen::StopField{13, 50}, rows(47, 44)},
};

// Each list's form, handed the member list's pick for the friend.
void give_up() {
    // ListDef::form takes no arguments, so this wrapper supplies the picker. The member list has a
    // row buffer of its own and pick_member restores ACTION, so this list's row and the form's
    // mode survive the detour.
    GIVE_UP(&pick_member);
}
void take_up() {
    TAKE_UP(&pick_member);
}

// The lists differ in their key, their Sides, their form and their screen.
template <DAT::Sides S>
browse::ListDef loan_list(const files::Key& key, void (*form)(), const screen::ScreenDef& screen,
                          int area_cols) {
    // The table keeps references to `key` and `screen`, so both must be objects that outlive it,
    // as the namespace-scope ones passed below do. The range looks at MY_NAME itself, not at a
    // copy, so a table built at start-up follows the user set later. It works as a prefix because
    // the user is the key's first component.
    return {.file = LX_DATA,
            .key = key,
            .clear_record = &DAT::clear,
            .form = form,
            .screen = screen,
            .page_size = 5,
            .area_rows = 5,
            .area_cols = area_cols,
            .sel_row = SEL_ROW,
            .row = browse::row_buffer(row),
            .row_ptr = row.ROW_PTR,
            .row_from_record = &row_from_record<S>,
            .key_from_row = &key_from_row<S>,
            .range = files::Range::prefix(std::string_view(MY_NAME, sizeof MY_NAME))};
}

// The key and the Sides must agree on who is the user. If they were crossed, the range would still
// select by the key, but the friend's column would show the current user's own name.
const browse::ListDef kLentList = loan_list<DAT::kLent>(DAT::GTK, &give_up, kLentScreen, 49);
const browse::ListDef kBorrowedList =
    loan_list<DAT::kBorrowed>(DAT::TFK, &take_up, kBorrowedScreen, 47);

}  // namespace

const browse::ListDef& browse::lent_list() {
    return kLentList;
}

const browse::ListDef& browse::borrowed_list() {
    return kBorrowedList;
}

void GIVE_TO() {
    browse::run(kLentList);
}

void TAKE_FROM() {
    browse::run(kBorrowedList);
}
