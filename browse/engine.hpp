#pragma once
// The browse engine that every list runs on: a keyed list of a data file
// shown a page at a time under a list bar, stepped, paged and located, with
// the list's form called to add, change and delete. The lists differ only in
// their ListDef.
//
// The list's screen: fields 1 and 2 are stop fields, field 3 the list bar over
// `page_size` rows whose columns are bound to the row buffer and whose
// variable is `sel_row`.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

#include "runtime/files/files.hpp"
#include "runtime/screen/screen.hpp"

namespace browse {

// The row buffer: one page-table entry, built from the record buffer and
// shown by the bar's columns.
struct RowBuffer {
    void* bytes;
    std::size_t size;
};

template <class Row>
requires std::is_trivially_copyable_v<Row> RowBuffer row_buffer(Row& row) {
    return {&row, sizeof row};
}

// Typing on the bar finds the first record whose key is not below the text.
struct Locator {
    int display;                                   // the screen's display showing the text (from 0)
    int length;                                    // the most characters kept
    void (*key_from_text)(std::string_view text);  // the record buffer's key := the text
};

struct ListDef {
    files::File& file;
    const files::Key& key;  // the order of the list
    void (*clear_record)();
    void (*form)();  // called with ACTION insert, change or delete
    const screen::ScreenDef& screen;
    int page_size;
    int area_rows, area_cols;  // the rectangle blanked and scrolled, from the bar's corner
    std::uint8_t& sel_row;     // SEL_ROW, the list bar's variable

    RowBuffer row;
    std::int32_t& row_ptr;  // ROW_PTR: the row's record number
    // ROW_FROM_RECORD without ROW_PTR (the engine sets it): row <- record buffer.
    void (*row_from_record)();
    // KEY_FROM_ROW: every component of `key` in the record buffer <- the row.
    void (*key_from_row)();

    // The range of `key` that holds the list's records, which the list never
    // reads beyond (files.hpp: a prefix given may name a global such as
    // MY_NAME, read at every SET). By default the whole key.
    files::Range range = {};
    std::optional<Locator> locator = std::nullopt;
};

// Runs the list until the user leaves it. ACTION pick on entry is lookup
// mode: the list opens at the record the file's current record names, or
// else at the first key not below the record buffer's, and Enter chooses the
// record under the bar: it returns with ACTION done and that record in the
// buffer. Otherwise ACTION is left as on entry.
//
// REQUIRES: a screen Session is alive; the list's file is open.
void run(const ListDef& list);

// Records the engine has read (NEXT, PREVIOUS, GET) since the program began.
std::uint64_t records_read();

}  // namespace browse
