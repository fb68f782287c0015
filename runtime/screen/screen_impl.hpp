#pragma once
// The state of an open screen: its window, its fields' state and the
// outcome of the last ACCEPT.

#include <optional>
#include <string>
#include <vector>

#include "runtime/screen/screen.hpp"
#include "runtime/screen/state.hpp"
#include "runtime/screen/window.hpp"

namespace screen {

struct FieldState {
    FieldDef def;
    bool enabled = true;
    std::string shown;       // an entry: the text it shows now
    int item = 0;            // a menu: the highlighted item, 0-based
    bool keep_item = false;  // a menu left by an armed key: worked again from its highlight
    int bar_rows = 0;        // a list bar: rows 1..bar_rows hold a row (SET_BAR_ROWS)
};

// How working one field ended.
struct Outcome {
    enum Kind { Completed, Back, Armed } kind;
    int key;
};

struct Screen::Impl {
    explicit Impl(const ScreenDef& d);

    ScreenDef def;
    detail::Rect rect;  // the window on the screen
    std::optional<detail::SavedArea> covered;
    std::vector<FieldState> fields;
    std::vector<std::string> display_texts;
    std::vector<int> armed;

    int current = 1;
    int accepted = 0;
    int last_key = 0;
    int chosen = 0;
    bool run = false;  // a run-through is going on

    // Window-relative position to screen position.
    int screen_row(int row) const { return rect.row + row - 1; }
    int screen_col(int col) const { return rect.col + col - 1; }
    bool is_armed(int key) const;

    FieldState& field(int n) { return fields[static_cast<std::size_t>(n - 1)]; }
    // Field n when it is a list bar; null otherwise (or out of range).
    const ListBarField* list_bar(int n) const {
        return n >= 1 && n <= count() ? std::get_if<ListBarField>(&field(n).def) : nullptr;
    }
    const FieldState& field(int n) const { return fields[static_cast<std::size_t>(n - 1)]; }
    int count() const { return static_cast<int>(fields.size()); }

    void show_field(int n);
    void store_field(int n);
    void draw_display(int d);
    // Draws an entry's text at its place, in its colour or highlighted.
    void draw_entry(const EntryField& e, const std::string& text, bool editing);
    void draw_menu(const MenuField& m, int highlighted);  // -1: none highlighted

    // The help topic of a field: its own, else the screen's.
    std::string_view help_topic(const FieldState& f) const;
    // The next key for field f. F1 and Shift+F1 show its help topic on the
    // way when it has one and they are not armed; they are not returned.
    int next_key(const FieldState& f);

    // Working fields (accept.cpp and one file per kind).
    Outcome work_entry(FieldState& f);
    Outcome work_pause(FieldState& f);
    Outcome work_menu(FieldState& f);
    Outcome work_list_bar(FieldState& f);
    // Completes an entry with the text typed: stored through its picture and
    // shown as stored. False, with nothing stored, when it refuses: a
    // required entry left blank, or a text its picture cannot read.
    bool complete_entry(FieldState& f, const std::string& typed);
};

// Texts of an entry: `left` drops leading blanks before storing.
std::string entry_text_to_store(const EntryField& e, const std::string& shown);

}  // namespace screen
