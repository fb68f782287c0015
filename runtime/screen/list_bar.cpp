// The list bar: a one-row highlight over a repeat group of rows. It never
// rests on a blank row; the list tells it which rows hold one
// (SET_BAR_ROWS): rows 1..held, the rest blank.

#include <vector>

#include "runtime/screen/screen_impl.hpp"

namespace screen {

using detail::state;

namespace {

class Bar {
public:
    Bar(const ListBarField& def, int held, int top, int left)
        : def_(def), held_(held), top_(top), left_(left) {}

    bool blank(int r) const { return r > held_; }
    // The first row holding one; 0 when all are blank.
    int first() const { return held_ >= 1 ? 1 : 0; }
    // A move by d; a move that runs off the group over blank rows starts
    // again from the top.
    int moved(int r, int d) const {
        int j = r + d;
        return j >= 1 && j <= held_ ? j : first();
    }
    int last_held() const { return held_; }

    void draw(int r) {
        auto& s = state();
        saved_.clear();
        row_ = r;
        for (int x = left_; x < left_ + def_.width; ++x) {
            if (!s.on_screen(row_of(r), x)) continue;
            term::Cell& c = s.cell(row_of(r), x);
            saved_.push_back(c.attr);
            c.attr = s.forced ? detail::reverse(s.colour) : detail::reverse(c.attr);
        }
        s.dirty = true;
        s.last_area = detail::Rect{row_of(r), left_, 1, def_.width};
    }
    void undraw() {
        if (row_ == 0) return;
        auto& s = state();
        std::size_t i = 0;
        for (int x = left_; x < left_ + def_.width; ++x)
            if (s.on_screen(row_of(row_), x)) s.cell(row_of(row_), x).attr = saved_[i++];
        s.dirty = true;
        row_ = 0;
    }

private:
    int row_of(int r) const { return top_ + r - 1; }

    const ListBarField& def_;
    int held_;
    int top_, left_;
    int row_ = 0;  // where the bar is drawn, 0: not drawn
    std::vector<std::uint8_t> saved_;
};

bool completes(int k) {
    switch (k) {
        case key::ENTER:
        case key::BACKSPACE:
        case key::PGUP:
        case key::PGDN:
        case key::INS:
        case key::DEL:
        case key::CTRL_PGUP:
        case key::CTRL_PGDN:
            return true;
        default:
            return k >= 32 && k <= 255;
    }
}

}  // namespace

Outcome Screen::Impl::work_list_bar(FieldState& f) {
    auto& lb = std::get<ListBarField>(f.def);
    auto& s = state();
    Bar bar(lb, f.bar_rows, screen_row(lb.row), screen_col(lb.col));
    int r = lb.var.empty() ? 1 : static_cast<int>(lb.var.number());
    if (r < 1 || r > lb.rows) r = 1;
    if (bar.blank(r)) r = bar.first();
    if (r == 0) return {Outcome::Completed, run ? 0 : last_key};  // nothing to stand on

    auto complete = [&](Outcome::Kind kind, int k) -> Outcome {
        bar.undraw();
        if (!lb.var.empty()) lb.var.set_number(r);
        return {kind, k};
    };
    auto back = [&](int k) -> Outcome {
        bar.undraw();
        return {Outcome::Back, k};
    };
    if (run) {
        bar.draw(r);
        return complete(Outcome::Completed, 0);
    }
    for (;;) {
        bar.undraw();
        bar.draw(r);
        int k = next_key(f);
        if (is_armed(k)) return complete(Outcome::Armed, k);
        switch (k) {
            case key::UP:
                if (r == 1) return complete(Outcome::Completed, k);
                r = bar.moved(r, -1);
                break;
            case key::DOWN:
            case key::TAB:
            case key::RIGHT:
                if (r == lb.rows) return complete(Outcome::Completed, k);
                r = bar.moved(r, +1);
                break;
            case key::SHIFT_TAB:
            case key::LEFT:
                if (r == 1) return back(k);
                r = bar.moved(r, -1);
                break;
            case key::ESC:
                return back(k);
            case key::HOME:
                r = bar.first();
                break;
            case key::END:
                r = bar.last_held();
                break;
            default:
                if (completes(k)) return complete(Outcome::Completed, k);
                s.beep();
        }
    }
}

}  // namespace screen
