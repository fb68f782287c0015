/*
 * Prints UTF-8 rows as aligned columns: a first pass measures the widths, a second pads and writes
 * the lines.
 */
#include "admin/table.hpp"

#include <algorithm>
#include <ostream>

namespace admin {

// Counts the bytes that are not continuation bytes (10xxxxxx), so a two-byte Cyrillic letter
// counts once.
std::size_t characters(const std::string& utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

void print_table(std::ostream& out, const std::vector<Column>& columns,
                 const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const Column& c : columns) widths.push_back(characters(c.heading));
    // Cells beyond the last column are neither measured nor printed; cells a short row lacks come
    // out blank.
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], characters(row[i]));
    auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const std::string& cell = i < cells.size() ? cells[i] : std::string();
            // Cannot wrap below zero, since widths[i] is the largest count among the heading and
            // these cells.
            const std::string pad(widths[i] - characters(cell), ' ');
            text += (i ? "  " : "") + (columns[i].right ? pad + cell : cell + pad);
        }
        // On an all-blank line the search gives npos, and npos + 1 is 0, so the whole text is
        // erased.
        text.erase(text.find_last_not_of(' ') + 1);
        out << text << '\n';
    };
    std::vector<std::string> headings, rule;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        headings.push_back(columns[i].heading);
        rule.push_back(std::string(widths[i], '-'));
    }
    line(headings);
    line(rule);
    for (const auto& row : rows) line(row);
}

}  // namespace admin
