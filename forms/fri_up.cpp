#include "forms/fri_up.hpp"

#include "data/lx_cust.hpp"
#include "data/member_rules.hpp"
#include "forms/form_frame.hpp"
#include "runtime/text/cp866.hpp"

namespace {

using screen::EntryField;
using screen::EntryOptions;
using screen::Picture;
using screen::Text;

using namespace forms::colour;

// Fields count from 1 with the leave field first, so this must follow the name entry's place in
// def.fields.
constexpr int kUserName = 2;  // the field number of the user name

// A text field's entry at column 20 of `row`, taking the text by the
// member's rule for that field (the keeper's import takes it by the same).
template <std::size_t N>
EntryField text_entry(int row, char (&field)[N], const CST::TextRule& rule, std::uint8_t colour,
                      bool num_lock) {
    return EntryField{
        row,
        20,
        Picture::string(rule.width),
        field,
        EntryOptions{
            .required = rule.required, .upper = rule.upper, .left = true, .num_lock = num_lock},
        colour,
        kEditing,
        {}};
}

screen::ScreenDef member_screen() {
    screen::ScreenDef def = forms::window(
        9, 37,
        {Text{3, 3, "Пользов"_cp, {}}, Text{3, 10, "."_cp, {}}, Text{3, 12, "имя"_cp, {}},
         Text{4, 3, "Полное имя"_cp, {}}, Text{5, 3, "Адрес"_cp, {}}, Text{6, 3, "Телефон"_cp, {}}},
        17, 8, 5);

    def.fields = {
        text_entry(3, CST::USRNAM, CST::kUserNameRule, kLightRed, /*num_lock=*/false),
        text_entry(4, CST::FULLNAM, CST::kFullNameRule, kEntry, /*num_lock=*/true),
        text_entry(5, CST::ADDR, CST::kAddressRule, kEntry, /*num_lock=*/true),
        EntryField{6,
                   20,
                   Picture::phone(),
                   CST::PHONE,
                   EntryOptions{.overwrite = true, .num_lock = true},
                   kEntry,
                   kEditing,
                   {}},
    };
    return def;
}

// The user name must be no other member's (the key folds Latin case).
void check_field(screen::Screen& form, int field) {
    // Field 3, the full name, returns at the first test without a key lookup.
    if (field != kUserName || !files::DUPLICATE(CST::NAME)) return;
    forms::set_message("Это имя уже занято"_cp);
    form.GO_TO_FIELD(kUserName);
    screen::BEEP_SOUND();
}

}  // namespace

void FRI_UP() {
    // Built on the first call and reused, so it can hold nothing that differs between calls; the
    // mode reaches run_form through ACTION.
    static const forms::FormTable table{
        .file = LX_CUST,
        .screen = member_screen(),
        .message_display = 0,
        .on_message = nullptr,
        .check_field = check_field,
    };
    forms::run_form(table);
}
