// Opening and closing a screen, its fields' values and positions.

#include <algorithm>
#include <cassert>

#include "runtime/screen/dates.hpp"
#include "runtime/screen/decimal.hpp"
#include "runtime/screen/screen_impl.hpp"
#include "runtime/text/fit.hpp"

namespace screen {

using cp866::fit;
using detail::Rect;
using detail::state;

namespace {

// Joins several lambdas into one visitor for std::visit. An alternative that no lambda accepts
// fails to compile, so a new field type cannot be forgotten in the visits below.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// For compilers that deduce no arguments of an aggregate (clang before 17).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// A number held for a picture to format or read.
struct Number {
    std::int64_t value = 0;
    std::int64_t get() const { return value; }
    void set(std::int64_t v) { value = v; }
};

}  // namespace

// Only String pictures are shifted left; other kinds depend on fixed character positions. With
// width 5, "  AB " becomes "AB   ", and an all-blank text stays blank at full width.
std::string entry_text_to_store(const EntryField& e, const std::string& shown) {
    if (!e.options.left || e.picture.kind != Picture::Kind::String) return shown;
    std::size_t first = shown.find_first_not_of(' ');
    return fit(first == std::string::npos ? "" : std::string_view(shown).substr(first),
               e.picture.width);
}

// Draws from the bottom up: window blank, elements, fields, displays. The order matters because a
// text without a colour takes over whatever colour already lies in its cells.
Screen::Impl::Impl(const ScreenDef& d) : def(d) {
    auto& s = state();
    rect = detail::place_window(def.rows, def.cols, def.at);
    // Saves the covered cells, so it has to precede the first write into the window.
    covered.emplace(rect);
    s.blank(rect, s.paint(def.colour));
    // Elements are drawn in list order, so a later one wins where two overlap.
    for (const Element& el : def.elements) {
        std::visit(Overloaded{
                       [&](const Text& t) {
                           std::optional<std::uint8_t> attr;
                           if (t.colour) attr = s.paint(*t.colour);
                           s.put(screen_row(t.row), screen_col(t.col), t.text, attr);
                       },
                       [&](const Area& a) {
                           s.paint_area({screen_row(a.row), screen_col(a.col), a.rows, a.cols},
                                        s.paint(a.colour));
                       },
                   },
                   el);
    }
    for (const FieldDef& f : def.fields) {
        FieldState field_state;
        field_state.def = f;
        // Every row counts as held until SET_BAR_ROWS says otherwise.
        if (auto* bar = std::get_if<ListBarField>(&f)) field_state.bar_rows = bar->rows;
        fields.push_back(std::move(field_state));
    }
    for (int n = 1; n <= count(); ++n) show_field(n);
    // All the texts are created before any is drawn, since draw_display looks its text up by
    // index.
    for (const Display& disp : def.displays) display_texts.push_back(fit("", disp.picture.width));
    for (int i = 0; i < static_cast<int>(def.displays.size()); ++i) draw_display(i);
}

bool Screen::Impl::is_armed(int key) const {
    return std::find(armed.begin(), armed.end(), key) != armed.end();
}

// Also records the entry as the last area, the place a floating window opens at. An entry without
// its own edit colour is edited in the reverse of its normal one.
void Screen::Impl::draw_entry(const EntryField& e, const std::string& text, bool editing) {
    auto& s = state();
    std::uint8_t attr = editing ? s.highlight(e.edit_colour.value_or(detail::reverse(e.colour)))
                                : s.paint(e.colour);
    s.put(screen_row(e.row), screen_col(e.col), text, attr);
    s.last_area = Rect{screen_row(e.row), screen_col(e.col), 1, e.picture.width};
}

// Repaints all items, which also removes the previous highlight. A highlighted index of -1 matches
// no item: the menu is drawn plain and the last area stays where it was.
void Screen::Impl::draw_menu(const MenuField& m, int highlighted) {
    auto& s = state();
    for (int i = 0; i < static_cast<int>(m.items.size()); ++i) {
        const MenuItem& it = m.items[static_cast<std::size_t>(i)];
        std::uint8_t attr = i == highlighted ? s.highlight(it.chosen_colour) : s.paint(it.colour);
        s.put(screen_row(it.row), screen_col(it.col), it.text, attr);
        if (i == highlighted)
            s.last_area =
                Rect{screen_row(it.row), screen_col(it.col), 1, static_cast<int>(it.text.size())};
    }
}

// Refreshes the shown text from the variable, discarding any text in the field that was not
// stored. An entry without a variable turns blank. List bars draw nothing here, as their rows come
// from SHOW_ROW.
void Screen::Impl::show_field(int n) {
    FieldState& f = field(n);
    std::visit(Overloaded{
                   [](const StopField&) {},
                   [&](const EntryField& e) {
                       f.shown = e.var.empty() ? fit("", e.picture.width)
                                               : fit(format(e.picture, e.var), e.picture.width);
                       draw_entry(e, f.shown, false);
                   },
                   [&](const PauseField& p) {
                       state().put(screen_row(p.row), screen_col(p.col), p.prompt, std::nullopt);
                   },
                   [&](const MenuField& m) { draw_menu(m, -1); },
                   [](const ListBarField&) {},
               },
               f.def);
}

// After a successful store the field is shown again from its variable, so the user sees the value
// as the picture formats it. If the text cannot be read, both the variable and the shown text stay
// as they are.
void Screen::Impl::store_field(int n) {
    FieldState& f = field(n);
    auto* e = std::get_if<EntryField>(&f.def);
    if (e == nullptr || e->var.empty()) return;
    if (store(e->picture, entry_text_to_store(*e, f.shown), e->var)) show_field(n);
}

void Screen::Impl::draw_display(int d) {
    auto& s = state();
    const Display& disp = def.displays[static_cast<std::size_t>(d)];
    std::optional<std::uint8_t> attr;
    if (disp.colour) attr = s.paint(*disp.colour);
    const std::string& text = display_texts[static_cast<std::size_t>(d)];
    // A display is the screen's own text, not where the user works, so it
    // does not move the place a floating window opens at (the member form
    // opens under the list's bar even when the locator was just cleared).
    s.put(screen_row(disp.row), screen_col(disp.col), text, attr);
}

// The screen's topic serves fields that are not entries and entries that name none.
std::string_view Screen::Impl::help_topic(const FieldState& f) const {
    if (auto* e = std::get_if<EntryField>(&f.def); e != nullptr && !e->help.empty()) return e->help;
    return def.help;
}

// ---- Screen ---------------------------------------------------------------------

Screen::Screen(const ScreenDef& def) : impl_(new Impl(def)) {}

Screen::~Screen() {
    delete impl_;
}

int Screen::ACCEPTED_FIELD() const {
    return impl_->accepted;
}
int Screen::CURRENT_FIELD() const {
    return impl_->current;
}
int Screen::LAST_KEY() const {
    return impl_->last_key;
}
int Screen::CHOSEN_ITEM() const {
    return impl_->chosen;
}

// Out-of-range numbers are clamped: 0 goes to field 1, and a number past the end to the last
// field. With field 3 accepted during a run-through, going to 2 or 3 stops it, while going to 5
// lets it continue from there.
void Screen::GO_TO_FIELD(int field) {
    Impl& m = *impl_;
    if (m.count() == 0) return;
    int n = field == kFieldJustLeft ? m.accepted : field;
    n = std::clamp(n, 1, m.count());
    // Choosing the field just accepted, or one before it, ends a run-through.
    if (m.run && n <= m.accepted) m.run = false;
    m.current = n;
}

// In this mode a menu or list bar completes without reading a key and reports key 0.
void Screen::GO_TO_FIELD() {
    impl_->run = true;
}

void Screen::ARM_KEY() {
    impl_->armed.clear();
}

// At most 16 different keys are held; a repeated code or a seventeenth key is ignored silently.
void Screen::ARM_KEY(int code) {
    auto& armed = impl_->armed;
    if (armed.size() < 16 && !impl_->is_armed(code)) armed.push_back(code);
}

void Screen::SHOW_FIELDS() {
    for (int n = 1; n <= impl_->count(); ++n) impl_->show_field(n);
}

void Screen::SHOW_FIELDS(int field) {
    if (field < 1 || field > impl_->count()) return;
    impl_->show_field(field);
}

// Goes in field order and does not stop at a text that cannot be read; the other fields are still
// stored.
void Screen::STORE_FIELDS() {
    for (int n = 1; n <= impl_->count(); ++n) impl_->store_field(n);
}

void Screen::STORE_FIELDS(int field) {
    if (field < 1 || field > impl_->count()) return;
    impl_->store_field(field);
}

namespace {

// Positions are relative to the window; callers convert them to the screen. A menu is placed by
// its first item, and one without items falls back to the window's corner.
Position field_position(const FieldDef& def) {
    return std::visit(
        Overloaded{
            [](const StopField& f) {
                return Position{f.row, f.col};
            },
            [](const EntryField& f) {
                return Position{f.row, f.col};
            },
            [](const PauseField& f) {
                return Position{f.row, f.col};
            },
            [](const MenuField& f) {
                return f.items.empty() ? Position{1, 1} : Position{f.items[0].row, f.items[0].col};
            },
            [](const ListBarField& f) {
                return Position{f.row, f.col};
            },
        },
        def);
}

}  // namespace

// Returns 0 for a field that does not exist, which cannot be mistaken for a real row as those
// start at 1.
int Screen::FIELD_ROW(int field) const {
    if (field < 1 || field > impl_->count()) return 0;
    return impl_->screen_row(field_position(impl_->field(field).def).row);
}

int Screen::FIELD_COL(int field) const {
    if (field < 1 || field > impl_->count()) return 0;
    return impl_->screen_col(field_position(impl_->field(field).def).col);
}

int Screen::FIELD_HEIGHT(int field) const {
    if (field < 1 || field > impl_->count()) return 0;
    return 1;
}

// Displays count from 0, unlike fields; an index outside the list is ignored.
void Screen::SET_DISPLAY(int display, std::string_view text) {
    Impl& m = *impl_;
    if (display < 0 || display >= static_cast<int>(m.def.displays.size())) return;
    auto i = static_cast<std::size_t>(display);
    m.display_texts[i] = fit(text, m.def.displays[i].picture.width);
    m.draw_display(display);
}

void Screen::SET_DISPLAY(int display, std::int64_t number) {
    Impl& m = *impl_;
    if (display < 0 || display >= static_cast<int>(m.def.displays.size())) return;
    auto i = static_cast<std::size_t>(display);
    // A local holder lets the number pass through the same formatting as a bound variable. Only
    // the resulting text is kept, so the reference ends with the call.
    Number held{number};
    const Picture& pic = m.def.displays[i].picture;
    m.display_texts[i] = fit(format(pic, Var(held)), pic.width);
    m.draw_display(display);
}

std::string Screen::DISPLAY_TEXT(int display) const {
    if (display < 0 || display >= static_cast<int>(impl_->def.displays.size())) return {};
    return impl_->display_texts[static_cast<std::size_t>(display)];
}

// Reads the shown text, not the number once set, so digits the picture dropped are gone: 1234567
// in a Phone display shows "23-45-67" and reads back as 234567. A result of 0 can also mean that
// the text could not be read.
std::int64_t Screen::DISPLAY_NUMBER(int display) const {
    if (display < 0 || display >= static_cast<int>(impl_->def.displays.size())) return 0;
    auto i = static_cast<std::size_t>(display);
    Number held;
    if (!store(impl_->def.displays[i].picture, impl_->display_texts[i], Var(held))) return 0;
    return held.value;
}

int Screen::DISPLAY_ROW(int display) const {
    if (display < 0 || display >= static_cast<int>(impl_->def.displays.size())) return 0;
    return impl_->screen_row(impl_->def.displays[static_cast<std::size_t>(display)].row);
}

int Screen::DISPLAY_COL(int display) const {
    if (display < 0 || display >= static_cast<int>(impl_->def.displays.size())) return 0;
    return impl_->screen_col(impl_->def.displays[static_cast<std::size_t>(display)].col);
}

// The columns' variables are shared by all rows, so the caller loads one row's values before each
// call. With the group's top at window row 5, list row 3 lands on window row 7.
void Screen::SHOW_ROW(int field, int row) {
    Impl& m = *impl_;
    const ListBarField* bar = m.list_bar(field);
    if (bar == nullptr || row < 1 || row > bar->rows) return;
    auto& s = state();
    int y = m.screen_row(bar->row + row - 1);
    for (const ListColumn& c : bar->columns) {
        std::optional<std::uint8_t> attr;
        if (c.colour) attr = s.paint(*c.colour);
        s.put(y, m.screen_col(c.col), fit(format(c.picture, c.var), c.picture.width), attr);
        // Overwritten for each column, so the last column drawn is what remains as the last area.
        s.last_area = Rect{y, m.screen_col(c.col), 1, c.picture.width};
    }
}

// Changes only where the bar may rest and draws nothing. With 0 rows, work_list_bar completes at
// once without waiting for a key.
void Screen::SET_BAR_ROWS(int field, int rows) {
    if (const ListBarField* bar = impl_->list_bar(field))
        impl_->field(field).bar_rows = std::clamp(rows, 0, bar->rows);
}

void Screen::ENABLE_FIELD(int field, bool enabled) {
    if (field < 1 || field > impl_->count()) return;
    impl_->field(field).enabled = enabled;
}

}  // namespace screen
