// The CSV reader against RFC 4180's cases, and the writer read back.

#include "admin/csv.hpp"

#include <gtest/gtest.h>

namespace admin::csv {
namespace {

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

std::vector<Expected> read_all(const std::string& text) {
    Reader reader(text);
    std::vector<Expected> got;
    for (Record r; reader.next(r);) {
        got.push_back({r.line, r.error.empty() ? r.fields : std::vector<std::string>{}, r.error});
    }
    return got;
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
    }
}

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
