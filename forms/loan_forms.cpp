#include "forms/loan_forms.hpp"

#include <cstdint>

#include "data/globals.hpp"
#include "data/lx_data.hpp"
#include "forms/form_frame.hpp"
#include "runtime/text/cp866.hpp"

namespace {

using screen::EntryField;
using screen::EntryOptions;
using screen::Picture;
using screen::Text;

using namespace forms::colour;

// Field numbers.
constexpr int kFriend = 3;
constexpr int kDue = 4;

// Displays, by their index.
constexpr int kMessageLine = 0;
constexpr int kSelf = 1;
constexpr int kStart = 2;

// The due dates a loan may have: from 22-10-72 to 31-12-71 (2071), the last
// day whose two-digit year the date field reads back as itself.
constexpr std::int32_t kFirstDue = 62755;
constexpr std::int32_t kLastDue = 98984;

// The owner stands on the row labelled "Владелец", the user on the one
// labelled "Пользователь", whichever of them is the current user.
int row_of(char (DAT::Record::*name)[10]) {
    return name == &DAT::Record::OWNER ? 4 : 5;
}

screen::ScreenDef loan_screen(DAT::Sides sides, std::uint8_t thing_colour) {
    screen::ScreenDef def =
        forms::window(10, 40,
                      {Text{3, 4, "Предмет"_cp, {}}, Text{4, 4, "Владелец"_cp, {}},
                       Text{5, 4, "Пользователь"_cp, {}}, Text{6, 4, "Начало проката"_cp, {}},
                       Text{7, 4, "Срок возврата"_cp, {}}},
                      20, 9, 6);
    def.displays.push_back({row_of(sides.self), 23, Picture::string(10), kWhite});
    def.displays.push_back({6, 23, Picture::date(), kWhite});

    def.fields = {
        EntryField{3,
                   23,
                   Picture::string(15),
                   DAT::SUBJ,
                   EntryOptions{.required = true, .left = true, .num_lock = true},
                   thing_colour,
                   kEditing,
                   {}},
        EntryField{row_of(sides.partner),
                   23,
                   Picture::string(10),
                   DAT::RECORD.*sides.partner,
                   EntryOptions{.upper = true, .left = true, .num_lock = true},
                   kEntry,
                   kEditing,
                   {}},
        EntryField{7,
                   23,
                   Picture::date(),
                   DAT::ENDTIME,
                   EntryOptions{.overwrite = true, .num_lock = true},
                   kEntry,
                   kEditing,
                   {}},
    };
    return def;
}

// The current user's side of the loan and its start, as shown: every loan
// the form writes is the current user's and starts today, also a change.
template <DAT::Sides S>
void show_self(screen::Screen& form) {
    form.SET_DISPLAY(kSelf, std::string_view(MY_NAME, sizeof MY_NAME));
    form.SET_DISPLAY(kStart, std::int64_t{TODAY_DATE});
    const std::string self = form.DISPLAY_TEXT(kSelf);
    data::put_text(DAT::RECORD.*S.self, self);
    DAT::BEGTIME.set(form.DISPLAY_NUMBER(kStart));
}

// The friend must be a member: one that is none is picked (the member list
// opens at the first member not below the name typed); leaving the pick
// without a choice keeps the name and the cursor on it.
template <DAT::Sides S>
void check_field(screen::Screen& form, int field, PickMember pick_member) {
    if (field == kFriend) {
        if (pick_member(DAT::RECORD.*S.partner))
            form.SHOW_FIELDS(kFriend);
        else
            form.GO_TO_FIELD(kFriend);
    } else if (field == kDue) {
        const std::int32_t due = DAT::ENDTIME.get();
        if (due < kFirstDue || due > kLastDue) {
            screen::BEEP_SOUND();
            form.GO_TO_FIELD(kDue);
        }
    }
}

template <DAT::Sides S, std::uint8_t kThingColour>
void run_loan_form(PickMember pick_member) {
    static const screen::ScreenDef window = loan_screen(S, kThingColour);
    forms::run_form({
        .file = LX_DATA,
        .screen = window,
        .message_display = kMessageLine,
        .on_message = &show_self<S>,
        .check_field = [pick_member](screen::Screen& form,
                                     int field) { check_field<S>(form, field, pick_member); },
    });
}

}  // namespace

void GIVE_UP(PickMember pick_member) {
    run_loan_form<DAT::kLent, kWhite>(pick_member);
}

void TAKE_UP(PickMember pick_member) {
    run_loan_form<DAT::kBorrowed, kLightRed>(pick_member);
}
