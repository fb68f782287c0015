// ACCEPT: works the fields from the current one until one completes going
// forward or an armed key ends it; moving back walks to the field before.

#include "runtime/screen/help.hpp"
#include "runtime/screen/screen_impl.hpp"

namespace screen {

using detail::state;

namespace {

bool is_stop(const FieldState& f) {
    return std::holds_alternative<StopField>(f.def);
}

}  // namespace

int Screen::Impl::next_key(const FieldState& f) {
    for (;;) {
        int k = state().read_key();
        bool help = k == key::F1 || k == key::SHIFT_F1;
        if (!help || is_armed(k) || help_topic(f).empty()) return k;
        detail::show_help(help_topic(f));  // its window gives back what it covered
    }
}

Outcome Screen::Impl::work_pause(FieldState& f) {
    auto& p = std::get<PauseField>(f.def);
    auto& s = state();
    s.put(screen_row(p.row), screen_col(p.col), p.prompt, std::nullopt);
    s.show_cursor_at(screen_row(p.row), screen_col(p.col));
    int key = next_key(f);
    if (is_armed(key)) return {Outcome::Armed, key};
    if (key == key::ESC || key == key::UP) return {Outcome::Back, key};
    return {Outcome::Completed, key};
}

void Screen::ACCEPT() {
    Impl& m = *impl_;
    auto& s = state();
    auto finish = [&] { s.restore_cursor(); };
    auto enabled_from = [&](int from) {
        for (int j = from; j <= m.count(); ++j)
            if (m.field(j).enabled) return j;
        return 0;
    };
    auto input_before = [&](int j) {
        for (int i = 1; i < j; ++i)
            if (!is_stop(m.field(i))) return true;
        return false;
    };
    auto complete = [&](int k, int key) {
        m.accepted = k;
        m.last_key = key;
        int next = enabled_from(k + 1);
        if (next == 0) m.run = false;  // the last field stays current
        m.current = next == 0 ? k : next;
        finish();
    };

    int k = m.count() == 0 ? 0 : enabled_from(std::max(m.current, 1));
    if (k == 0) {
        finish();
        return;
    }
    for (;;) {
        FieldState& f = m.field(k);
        Outcome out{Outcome::Completed, 0};
        if (is_stop(f)) {
            out = {Outcome::Completed, m.run ? 0 : m.last_key};
        } else if (std::holds_alternative<EntryField>(f.def)) {
            if (m.run && !m.complete_entry(f, f.shown)) {
                m.run = false;  // a required blank or unreadable field stops the run
                s.beep();
            }
            out = m.run ? Outcome{Outcome::Completed, 0} : m.work_entry(f);
        } else if (std::holds_alternative<PauseField>(f.def)) {
            out = m.run ? Outcome{Outcome::Completed, 0} : m.work_pause(f);
        } else if (std::holds_alternative<MenuField>(f.def)) {
            out = m.work_menu(f);
        } else {
            out = m.work_list_bar(f);
        }

        switch (out.kind) {
            case Outcome::Completed:
                complete(k, out.key);
                return;
            case Outcome::Armed:
                m.accepted = m.current = k;
                m.last_key = out.key;
                finish();
                return;
            case Outcome::Back: {
                // A stop field with an input field before it is passed over;
                // one with none before it is where the way back ends.
                int j = k - 1;
                for (; j >= 1; --j) {
                    const FieldState& g = m.field(j);
                    if (!g.enabled) continue;
                    if (is_stop(g) && input_before(j)) continue;
                    break;
                }
                if (j < 1) continue;  // nothing before: the field is worked again
                if (is_stop(m.field(j))) {
                    complete(j, out.key);
                    return;
                }
                k = j;
                s.restore_cursor();  // a menu or list bar shows none of the entry's
                continue;
            }
        }
    }
}

}  // namespace screen
