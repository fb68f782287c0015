#pragma once
// The frame every update form runs on: the three modes and their messages,
// the message line, the stop fields around the entries, Ctrl+Esc and the
// run-through on Ctrl+Enter, the delete confirmation, the guarded write and
// leaving. A form is a FormTable: its file, its window and entries, and its
// field checks.
//
// A form gives only its entries; the frame puts its own fields around them:
//   1 leave (a stop field just past the end of the message line),
//   2... the entries,
//   then write (a stop field) and confirm (a pause field), both just past
//   the end of the last entry, where the cursor goes on from it.
// Completing `leave` with Esc leaves; completing `write` writes the record;
// `confirm` is where delete mode waits for Enter. In delete mode the entries
// are disabled, so going back from the confirmation reaches `leave`. After
// another station's change or a refused write the cursor goes back to the
// first entry.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "runtime/files/files.hpp"
#include "runtime/screen/screen.hpp"

namespace forms {

// The colours of the forms' windows.
namespace colour {
inline constexpr std::uint8_t kWindow = 0x1B;    // light cyan on blue: the window and its texts
inline constexpr std::uint8_t kWhite = 0x1F;     // white on blue: the frame and fixed values
inline constexpr std::uint8_t kLightRed = 0x1C;  // light red on blue: an entry that names a record
inline constexpr std::uint8_t kEntry = 0x1A;     // light green on blue: the other entries
inline constexpr std::uint8_t kEditing = 0x1E;   // yellow on blue: the entry being edited
inline constexpr std::uint8_t kMessage = 0x17;   // light grey on blue: the message line
}  // namespace colour

struct FormTable {
    // The record's file; its record buffer is the record the form edits and
    // the whole of it (decl().record_length bytes) is compared against the
    // file before a change or delete is written.
    files::File& file;
    // The window (see window()) with the entries as its fields, numbered
    // from 2 as the form will have them. REQUIRES: the last is an entry.
    screen::ScreenDef screen;
    int message_display = 0;  // index of the message line in screen.displays
    // Runs each time the message line is shown (not during a run-through).
    std::function<void(screen::Screen& form)> on_message;
    // Runs when an entry completes going forward. It may set MESSAGE
    // (set_message), GO_TO_FIELD and beep.
    std::function<void(screen::Screen& form, int field)> check_field;
};

// A form's window, its fields still to add: a floating window of `rows` by
// `cols` in the window's colour with a white double frame, the labels, a
// colon at `colon_col` on each row that has a label, and the message line as
// display 0 (a 30-character text at `message_row`, `message_col`).
screen::ScreenDef window(int rows, int cols, std::initializer_list<screen::Text> labels,
                         int colon_col, int message_row, int message_col);

// Runs a form in the mode ACTION gives: insert, change or delete.
// REQUIRES: for change and delete the file's record buffer holds the record
// last read from the file, which is its current record.
// ENSURES: ACTION done when the record was added, changed or deleted (for
// insert and change the written record is then the file's current record and
// in the buffer); ACTION unchanged when the user left without writing or the
// write failed. MESSAGE keeps the form's last text.
void run_form(const FormTable& table);

// MESSAGE := text, blank-padded or cut to its 30 characters.
void set_message(std::string_view cp866_text);

// The frame's messages.
std::string_view mode_message(int request);
std::string_view conflict_message();

}  // namespace forms
