#pragma once
// CSV as RFC 4180 has it: fields separated by commas, records by line ends;
// a field holding a comma, a quote or a line end is quoted, its quotes
// doubled. Written with CRLF; read with CRLF or LF, the last line end
// optional, a UTF-8 byte order mark at the start skipped.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace admin::csv {

// Appends one record (fields as given, quoted where needed) and its CRLF.
void append_record(std::string& out, const std::vector<std::string>& fields);

struct Record {
    int line = 0;  // the line it starts on, from 1 (see Reader::next)
    std::vector<std::string> fields;
    std::string error;  // not empty: the record is broken, fields incomplete
};

class Reader {
public:
    explicit Reader(std::string_view text);

    // The next record; false at the end of the text. A broken record (text
    // after a closing quote, a quote inside an unquoted field) comes with its
    // error and reading goes on at the next line. A quote that never closes,
    // or is closed on a later line with text after it, breaks the record up
    // to the end of the line it opened on, which is the record's line then,
    // and reading goes on at the line after it.
    bool next(Record& record);
    // Bytes of the text read so far.
    std::size_t consumed() const { return at_; }

private:
    void skip_line();

    std::string_view text_;
    std::size_t at_ = 0;
    int line_ = 1;
};

}  // namespace admin::csv
