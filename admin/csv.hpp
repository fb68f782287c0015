#pragma once
// CSV as RFC 4180 has it: fields separated by commas, records by line ends;
// a field holding a comma, a quote or a line end is quoted, its quotes
// doubled. Written with CRLF; read with CRLF or LF, the last line end
// optional, a UTF-8 byte order mark at the start skipped, and the separator
// one of comma, semicolon or tab (as spreadsheets save it under different
// locales).

#include <cstddef>
#include <cstdint>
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

// The text a Reader reads, in pieces.
class Source {
public:
    virtual ~Source() = default;
    // Appends up to `most` more bytes of the text to `out`; 0 at its end.
    virtual std::size_t read(std::string& out, std::size_t most) = 0;
};

class Reader {
public:
    // The whole text at once.
    explicit Reader(std::string_view text);
    // The text read from `source` as the records need it: the Reader keeps
    // the record it reads and a piece of text beyond it, not the text.
    explicit Reader(Source& source);

    // The separator of the first line: of comma, semicolon and tab the one it
    // holds most often outside quotes (a comma when it holds none). Used by
    // next() from then on; before it is called, a comma. REQUIRES: before
    // the first next().
    char find_separator();
    char separator() const { return separator_; }

    // The next record; false at the end of the text. A broken record (text
    // after a closing quote, a quote inside an unquoted field) comes with its
    // error and reading goes on at the next line. A quote that never closes,
    // or is closed on a later line with text after it, breaks the record up
    // to the end of the line it opened on, which is the record's line then,
    // and reading goes on at the line after it. A quote still open
    // kLongestRecord bytes on never closes.
    bool next(Record& record);
    // Bytes of the text read so far, through the last record given.
    std::uint64_t consumed() const { return base_ + at_; }

    static constexpr std::size_t kLongestRecord = 1 << 20;

private:
    enum class Parsed { Record, End, More };
    // One record from at_, as far as the text in hand goes; More when it
    // needs text beyond it (then the position is as before).
    Parsed parse(Record& record);
    // Reads more of the source behind what is in hand, dropping what lies
    // before at_; false when it had ended already.
    bool more();
    // Skips a byte order mark at the start.
    void start();
    // To the next line; false when it needs text beyond what is in hand.
    bool skip_line();

    Source* source_ = nullptr;
    std::string text_;  // the text in hand, from base_ on
    std::uint64_t base_ = 0;
    std::size_t at_ = 0;
    // what the record being read may use of the text in hand, and whether
    // the text ends there (the source's end, or kLongestRecord reached)
    std::size_t end_ = 0;
    bool final_ = false;
    bool exhausted_ = false;
    bool started_ = false;  // the byte order mark is behind
    int line_ = 1;
    char separator_ = ',';
};

}  // namespace admin::csv
