#pragma once
// A report's table for people: headings, a rule of dashes, then one line a
// row, each column as wide as its widest cell (in characters, not UTF-8
// bytes), two blanks apart, no trailing blanks.

#include <iosfwd>
#include <string>
#include <vector>

namespace admin {

struct Column {
    std::string heading;
    bool right = false;  // numbers: aligned right
};

void print_table(std::ostream& out, const std::vector<Column>& columns,
                 const std::vector<std::vector<std::string>>& rows);

// Characters in a UTF-8 text.
std::size_t characters(const std::string& utf8);

}  // namespace admin
