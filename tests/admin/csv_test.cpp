// The CSV reader against RFC 4180's cases, and the writer read back.

#include "admin/csv.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace admin::csv {
namespace {

// One record as the reader should report it; line is the line it begins on, counted from 1.
struct Expected {
    int line;
    std::vector<std::string> fields;
    std::string error;
};

struct Case {
    const char* name;
    std::string text;
    std::vector<Expected> records;
};

// A text handed over a few bytes at a time, so that every record and field
// is cut somewhere.
class Trickle final : public Source {
public:
    Trickle(std::string_view text, std::size_t step) : text_(text), step_(step) {}
    std::size_t read(std::string& out, std::size_t most) override {
        const std::size_t n = std::min({step_, most, text_.size() - at_});
        out.append(text_.substr(at_, n));
        at_ += n;
        return n;
    }

private:
    std::string_view text_;
    std::size_t step_, at_ = 0;
};

std::vector<Expected> read_all(Reader& reader) {
    std::vector<Expected> got;
    for (Record r; reader.next(r);) {
        got.push_back({r.line, r.error.empty() ? r.fields : std::vector<std::string>{}, r.error});
    }
    return got;
}

std::vector<Expected> read_all(const std::string& text) {
    Reader reader(text);
    return read_all(reader);
}

bool operator==(const Expected& a, const Expected& b) {
    return a.line == b.line && a.fields == b.fields && a.error == b.error;
}

TEST(CsvReader, ReadsRfc4180Records) {
    const Case cases[] = {
        {"CRLF", "a,b,c\r\n1,2,3\r\n", {{1, {"a", "b", "c"}, ""}, {2, {"1", "2", "3"}, ""}}},
        {"LF, no last line end", "a,b\n1,2", {{1, {"a", "b"}, ""}, {2, {"1", "2"}, ""}}},
        {"quoted comma, doubled quote, line end inside",
         "\"a,b\",\"c\"\"d\",\"e\r\nf\"\r\nx,y\r\n",
         {{1, {"a,b", "c\"d", "e\r\nf"}, ""}, {3, {"x", "y"}, ""}}},
        {"empty fields", ",,\r\n\"\"\r\n", {{1, {"", "", ""}, ""}, {2, {""}, ""}}},
        {"an empty line is one empty field",
         "a\r\n\r\nb",
         {{1, {"a"}, ""}, {2, {""}, ""}, {3, {"b"}, ""}}},
        {"byte order mark", "\xEF\xBB\xBFname\r\n", {{1, {"name"}, ""}}},
        {"a lone CR is data", "a\rb\n", {{1, {"a\rb"}, ""}}},
        {"nothing", "", {}},
        {"quote inside an unquoted field",
         "a\"b,c\nd\n",
         {{1, {}, "a quote inside a field that is not quoted"}, {2, {"d"}, ""}}},
        {"text after a closing quote",
         "\"a\"b,c\r\nd\r\n",
         {{1, {}, "text after a closing quote"}, {2, {"d"}, ""}}},
        // refused on the line it opened on, not as one field to the end
        {"a quote that never closes",
         "x\n\"abc\nd\n",
         {{1, {"x"}, ""}, {2, {}, "a quote opened on this line is never closed"}, {3, {"d"}, ""}}},
        {"a quote that never closes, in a record's second line",
         "\"a\nb\",\"c\nd\r\ne,f",
         {{2, {}, "a quote opened on this line is never closed"},
          {3, {"d"}, ""},
          {4, {"e", "f"}, ""}}},
        {"a quote closed by another line's quote",
         "a,\"b\nc,\"d\",e\n",
         {{1, {}, "a quote opened on this line is never closed"}, {2, {"c", "d", "e"}, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Expected> got = read_all(c.text);
        ASSERT_EQ(got.size(), c.records.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].line, c.records[i].line) << "record " << i;
            EXPECT_EQ(got[i].fields, c.records[i].fields) << "record " << i;
            EXPECT_EQ(got[i].error, c.records[i].error) << "record " << i;
        }
        // the same from a source that hands the text over in pieces
        for (std::size_t step : {1, 2, 3, 7}) {
            Trickle source(c.text, step);
            Reader reader(source);
            EXPECT_TRUE(read_all(reader) == got) << "in pieces of " << step;
        }
    }
}

// As spreadsheets save CSV under other locales: the separator is the one the
// header line holds most often outside quotes, a comma when it holds none.
TEST(CsvReader, TakesTheSeparatorOfTheFirstLine) {
    const struct {
        const char* name;
        std::string text;
        char separator;
        std::vector<std::string> second;
    } cases[] = {
        {"semicolon", "a;b;c\r\n1;\"2;3\";x,y\r\n", ';', {"1", "2;3", "x,y"}},
        {"tab",
         "\xEF\xBB\xBF"
         "a\tb\n1\t2;3\n",
         '\t',
         {"1", "2;3"}},
        {"comma beside a quoted semicolon", "\"a;b\",c\n1;2,3\n", ',', {"1;2", "3"}},
        {"one column", "name\nx;y\n", ',', {"x;y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Trickle source(c.text, 2);
        Reader reader(source);
        EXPECT_EQ(reader.find_separator(), c.separator);
        Record r;
        ASSERT_TRUE(reader.next(r));
        ASSERT_TRUE(reader.next(r));
        EXPECT_EQ(r.fields, c.second);
    }
}

// A quote that is still open a long way on is taken as never closed, so a
// stray quote costs a bounded piece of text in hand, not the file.
TEST(CsvReader, AQuoteOpenPastTheLongestRecordNeverCloses) {
    std::string text = "a,b\n\"x,y\n";
    for (std::size_t i = 0; text.size() < Reader::kLongestRecord + 100; ++i)
        text += "line " + std::to_string(i) + "\n";
    text += "\"\n";
    Trickle source(text, 1 << 16);
    Reader reader(source);
    Record r;
    ASSERT_TRUE(reader.next(r));
    ASSERT_TRUE(reader.next(r));
    EXPECT_EQ(r.line, 2);
    EXPECT_EQ(r.error, "a quote opened on this line is never closed");
    ASSERT_TRUE(reader.next(r));
    EXPECT_EQ(r.line, 3);
    EXPECT_EQ(r.fields, std::vector<std::string>{"line 0"});
}

// Blank and Cyrillic fields stay bare; a comma, a quote or a line end brings quotes.
TEST(CsvWriter, QuotesWhatNeedsItAndReadsBackTheSame) {
    const std::vector<std::string> fields = {"plain",        "",   "a,b", "say \"hi\"",
                                             "two\r\nlines", "\n", "Ёж"};
    std::string text;
    append_record(text, fields);
    append_record(text, {"x"});
    EXPECT_EQ(text, "plain,,\"a,b\",\"say \"\"hi\"\"\",\"two\r\nlines\",\"\n\",Ёж\r\nx\r\n");
    const std::vector<Expected> back = read_all(text);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].fields, fields);
    EXPECT_EQ(back[1].line, 4);
}

}  // namespace
}  // namespace admin::csv
