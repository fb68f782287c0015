/*
 * Stores page rows as raw byte copies of one buffer, so the row type must be trivially copyable.
 */
#include "browse/page_table.hpp"

#include <cstring>

namespace browse {

PageTable::PageTable(RowBuffer row) : row_(row) {}

void PageTable::empty() {
    entries_.clear();
    entries_.shrink_to_fit();
    current_ = 0;
}

std::string PageTable::copy() const {
    return {static_cast<const char*>(row_.bytes), row_.size};
}

void PageTable::append() {
    entries_.push_back(copy());
    current_ = count();
}

void PageTable::insert_at_front() {
    entries_.insert(entries_.begin(), copy());
    current_ = 1;
}

bool PageTable::fetch(int n) {
    // A failed fetch also drops the current entry, so a following remove_current does nothing.
    if (n < 1 || n > count()) {
        current_ = 0;
        return false;
    }
    std::memcpy(row_.bytes, entries_[static_cast<std::size_t>(n - 1)].data(), row_.size);
    current_ = n;
    return true;
}

void PageTable::remove_current() {
    if (current_ == 0) return;
    // Entry 3 is at index 2; the entries after it move down one number.
    entries_.erase(entries_.begin() + (current_ - 1));
    current_ = 0;
}

}  // namespace browse
