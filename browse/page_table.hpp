#pragma once
// The rows of a list's page, top row first, as copies of one row buffer: a
// row is built in the buffer and stored, or fetched back into it by number.

#include <cstddef>
#include <string>
#include <vector>

#include "browse/engine.hpp"

namespace browse {

class PageTable {
public:
    // REQUIRES: the row buffer outlives the table.
    explicit PageTable(RowBuffer row);

    void empty();            // no entries, no current entry
    void append();           // a copy of the row buffer after the last entry
    void insert_at_front();  // a copy of the row buffer before entry 1
    // Entry n (from 1) into the row buffer, and it becomes the current entry.
    // Out of range: false, the row buffer unchanged, no current entry.
    bool fetch(int n);
    void remove_current();  // nothing without a current entry
    int count() const { return static_cast<int>(entries_.size()); }

private:
    std::string copy() const;

    RowBuffer row_;
    std::vector<std::string> entries_;
    int current_ = 0;  // 0: none
};

}  // namespace browse
