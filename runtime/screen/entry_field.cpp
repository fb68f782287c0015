// The entry field editor. A string picture edits its text in place (insert
// or overwrite); date and phone pictures edit six digit slots over
// "nn-nn-nn", the cursor passing over the hyphens.

#include <array>

#include "runtime/screen/screen_impl.hpp"
#include "runtime/text/fit.hpp"
#include "runtime/text/latin.hpp"

namespace screen {

using detail::state;

namespace {

// Offsets of the six digits in the text; 2 and 5 hold the separators, so slot 2 is the character
// at offset 3.
constexpr std::array<std::size_t, 6> kSlots = {0, 1, 3, 4, 6, 7};

// Holds the text being typed and the cursor, and neither draws nor stores: work_entry passes it
// keys and shows text() and cursor() after each. pos_ counts characters for a string picture but
// slots for a date or phone, and every edit keeps the text's length.
class Editor {
public:
    Editor(const EntryField& e, const std::string& text) : e_(e) { reset(text); }

    // Also serves Esc, which puts the original text back with the cursor at the start.
    void reset(const std::string& text) {
        text_ = cp866::fit(text, static_cast<int>(width()));
        pos_ = 0;
    }
    const std::string& text() const { return text_; }
    // The cell the cursor stands on, from the field's first: past the last
    // cell when everything is typed, so Left is seen to move and Backspace
    // takes what is left of the cursor.
    int cursor() const {
        // pos_ 2 stands on cell 3, past the hyphen; after the sixth slot the cursor is on cell 8.
        if (slotted()) return pos_ < kSlots.size() ? static_cast<int>(kSlots[pos_]) : 8;
        return static_cast<int>(pos_);
    }
    // Applies an editing key; false when the key does nothing here.
    bool key(int k) {
        // pos_ may equal end, one past the last position, so edits at the cursor must test for it
        // before indexing.
        const std::size_t end = slotted() ? kSlots.size() : width();
        switch (k) {
            case key::LEFT:
                if (pos_ > 0) --pos_;
                return true;
            case key::RIGHT:
                if (pos_ < end) ++pos_;
                return true;
            case key::HOME:
                pos_ = 0;
                return true;
            default:
                return slotted() ? slot_key(k) : string_key(k);
        }
    }

private:
    // At least 1, so that text_.back() in string_key has a character to look at.
    std::size_t width() const { return static_cast<std::size_t>(std::max(e_.picture.width, 1)); }
    bool slotted() const { return e_.picture.kind != Picture::Kind::String; }

    bool string_key(int k) {
        std::size_t w = width();
        if (k >= 32 && k <= 255) {
            char c = static_cast<char>(k);
            if (e_.options.upper) c = cp866::latin_upper(c);
            if (e_.options.overwrite) {
                if (pos_ >= w) return false;
                text_[pos_++] = c;
                return true;
            }
            // Inserting needs a blank in the last cell, which pop_back then drops: in width 4, X
            // typed at 1 turns "AB  " into "AXB ".
            if (pos_ >= w || text_.back() != ' ') return false;  // full
            text_.insert(text_.begin() + static_cast<std::ptrdiff_t>(pos_), c);
            text_.pop_back();
            ++pos_;
            return true;
        }
        switch (k) {
            case key::END: {
                std::size_t last = text_.find_last_not_of(' ');
                // Just after the last non-blank: 2 for "AB  ", w for a full text, 0 for a blank
                // one.
                pos_ = last == std::string::npos ? 0 : std::min(last + 1, w);
                return true;
            }
            case key::BACKSPACE:
                if (pos_ == 0) return false;
                text_.erase(--pos_, 1);
                text_.push_back(' ');
                return true;
            case key::DEL:
                if (pos_ >= w) return false;
                text_.erase(pos_, 1);
                text_.push_back(' ');
                return true;
            default:
                return false;
        }
    }

    // Digits never shift here: typing overwrites a slot and deleting blanks it, so day, month and
    // year keep their places.
    bool slot_key(int k) {
        if (k == ' ' || (k >= '0' && k <= '9')) {
            if (pos_ >= kSlots.size()) return false;
            set_slot(pos_++, static_cast<char>(k));
            return true;
        }
        switch (k) {
            case key::END:
                // Steps back over blank slots at the end only: "01-0 -  " leaves pos_ at 3.
                pos_ = kSlots.size();
                while (pos_ > 0 && text_[kSlots[pos_ - 1]] == ' ') --pos_;
                return true;
            case key::BACKSPACE:
                if (pos_ == 0) return false;
                set_slot(--pos_, ' ');
                return true;
            case key::DEL:
                if (pos_ >= kSlots.size()) return false;
                set_slot(pos_, ' ');
                return true;
            default:
                return false;
        }
    }

    // A date shows its hyphens once any slot is filled; a phone always.
    void set_slot(std::size_t i, char c) {
        // The slot is written before the scan, so clearing a date's last digit blanks its hyphens
        // as well.
        text_[kSlots[i]] = c;
        bool any = false;
        for (std::size_t s : kSlots) any = any || text_[s] != ' ';
        char sep = any || e_.picture.kind == Picture::Kind::Phone ? '-' : ' ';
        text_[2] = text_[5] = sep;
    }

    // Refers to the field's own definition, which must outlive the editor.
    const EntryField& e_;
    std::string text_;
    std::size_t pos_ = 0;
};

}  // namespace

// Checks, stores and redraws what was typed. On false f.shown is unchanged, so the caller can go
// on editing or stop the run; ACCEPT passes f.shown itself as typed, which works because text is a
// separate string.
bool Screen::Impl::complete_entry(FieldState& f, const std::string& typed) {
    auto& e = std::get<EntryField>(f.def);
    std::string text = entry_text_to_store(e, typed);
    if (e.options.required && text.find_first_not_of(' ') == std::string::npos) return false;
    if (!e.var.empty()) {
        if (!store(e.picture, text, e.var)) return false;
        // Formats the variable again, so the field shows the value as stored and not as typed.
        text = cp866::fit(format(e.picture, e.var), e.picture.width);
    }
    f.shown = text;
    draw_entry(e, f.shown, false);
    return true;
}

// Edits the field until a key leaves it. Only complete_entry stores to the variable; going back
// restores the original text, and an armed key keeps the typed one.
Outcome Screen::Impl::work_entry(FieldState& f) {
    auto& e = std::get<EntryField>(f.def);
    auto& s = state();
    const std::string original = f.shown;
    Editor ed(e, f.shown);
    auto leave = [&](const std::string& text) {
        f.shown = text;
        draw_entry(e, f.shown, false);
    };
    for (;;) {
        draw_entry(e, ed.text(), true);
        s.show_cursor_at(screen_row(e.row), screen_col(e.col) + ed.cursor());
        int k = next_key(f);
        // Tested before the switch, so an armed key ends the field even if it has a meaning below.
        if (is_armed(k)) {
            leave(ed.text());  // shown, not stored: STORE_FIELDS takes it
            return {Outcome::Armed, k};
        }
        switch (k) {
            case key::ENTER:
            case key::DOWN:
            case key::TAB:
                // When refused, the loop goes on with the same editor, keeping text and cursor.
                if (complete_entry(f, ed.text())) return {Outcome::Completed, k};
                s.beep();
                break;
            case key::ESC:
                // The first Esc after a change only undoes it; the next, with nothing changed,
                // goes back.
                if (ed.text() != original) {
                    ed.reset(original);
                    continue;
                }
                leave(original);
                return {Outcome::Back, k};
            case key::UP:
            case key::SHIFT_TAB:
                // Unlike Esc, these drop the changes and leave at one press.
                leave(original);
                return {Outcome::Back, k};
            default:
                if (!ed.key(k)) s.beep();
        }
    }
}

}  // namespace screen
