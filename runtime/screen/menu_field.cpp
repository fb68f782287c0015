// A menu: a highlight over its items, found again by the variable's text.

#include "runtime/screen/screen_impl.hpp"

namespace screen {

using detail::state;

namespace {

std::string_view trim_right(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// The item whose text is the variable's; the first when none is.
int item_of(const MenuField& m) {
    std::string value = m.var.empty() ? std::string() : m.var.text();
    std::string_view v = trim_right(value);
    if (v.empty()) return 0;
    for (std::size_t i = 0; i < m.items.size(); ++i)
        if (trim_right(m.items[i].text) == v) return static_cast<int>(i);
    return 0;
}

}  // namespace

Outcome Screen::Impl::work_menu(FieldState& f) {
    auto& m = std::get<MenuField>(f.def);
    auto& s = state();
    const int n = static_cast<int>(m.items.size());
    if (n == 0) return {Outcome::Completed, run ? 0 : last_key};
    // After an armed key (Ctrl+Enter's run-through) the highlight stays where
    // the user left it; otherwise the variable finds it.
    if (!f.keep_item) f.item = item_of(m);
    f.keep_item = false;
    auto choose = [&](int key) -> Outcome {
        if (!m.var.empty()) m.var.set_text(m.items[static_cast<std::size_t>(f.item)].text);
        chosen = f.item + 1;
        draw_menu(m, f.item);
        return {Outcome::Completed, key};
    };
    if (run) return choose(0);
    for (;;) {
        draw_menu(m, f.item);
        int k = next_key(f);
        if (is_armed(k)) {
            f.keep_item = true;
            return {Outcome::Armed, k};
        }
        switch (k) {
            case key::DOWN:
            case key::RIGHT:
            case key::TAB:
                if (f.item < n - 1) ++f.item;
                break;
            case key::UP:
                if (f.item == 0) {
                    draw_menu(m, -1);
                    return {Outcome::Back, k};
                }
                --f.item;
                break;
            case key::LEFT:
                if (f.item > 0) --f.item;
                break;
            case key::ESC:
                draw_menu(m, -1);
                return {Outcome::Back, k};
            case key::HOME:
                f.item = 0;
                break;
            case key::END:
                f.item = n - 1;
                break;
            case key::ENTER:
                return choose(k);
            default:
                s.beep();
        }
    }
}

}  // namespace screen
