// Key order: fixed-length byte order with blanks, Latin folding only, LONG as
// signed numbers.

#include <gtest/gtest.h>

#include "tests/runtime/files/fixture.hpp"

namespace files::testing {
namespace {

struct OrderCase {
    const char* what;
    int key;  // 0 NAME (folded, unique), 1 NUM then NAME (not folded), 2 NUM
    std::vector<std::pair<std::string, std::int32_t>> records;  // in the order added
    std::string expected;  // names along the key
};

const OrderCase order_cases[] = {
    {"trailing blanks count", 0, {{"ab!", 0}, {"ab", 0}, {"ab\x10", 0}, {"a b", 0}}, "a b|ab\x10|ab|ab!|"},
    {"Latin folded", 0, {{"bob", 0}, {"ALAN", 0}, {"alice", 0}, {"Bea", 0}}, "ALAN|alice|Bea|bob|"},
    {"Latin not folded where the key says", 1, {{"bob", 0}, {"ALAN", 0}, {"alice", 0}}, "ALAN|alice|bob|"},
    // CP866: 0x80 is capital A, 0x81 capital Be, 0xA0 small a: not folded
    {"Cyrillic not folded", 0, {{"\xA0", 0}, {"\x81", 0}, {"\x80", 0}}, "\x80|\x81|\xA0|"},
    {"LONG signed", 2, {{"p", 5}, {"m", -1}, {"max", 2147483647}, {"min", -2147483647 - 1}, {"z", 0}}, "min|m|z|p|max|"},
    {"equal values by record number", 2, {{"c", 4}, {"a", 4}, {"b", 4}, {"first", -3}}, "first|c|a|b|"},
    {"later component decides", 1, {{"b", 2}, {"a", 2}, {"c", 1}}, "c|a|b|"},
};

TEST(KeyOrder, Table) {
    for (const auto& c : order_cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto s = fresh_station(dir);
        for (const auto& [name, num] : c.records) s->add(name, num);
        const Key keys[] = {s->name, s->numname, s->num_key};
        SET(keys[c.key]);
        std::string got;
        for (NEXT(s->file); ERROR_CODE() == 0; NEXT(s->file)) got += s->name_text() + "|";
        EXPECT_EQ(got, c.expected);
    }
}

TEST(KeyOrder, CaseOnlyDifferenceIsOneValueOnlyForLatin) {
    TempDir dir;
    auto s = fresh_station(dir);
    for (auto [name, other_case] : {std::pair{"smith", "SMITH"}, {"liz", "LIZ"}}) {
        s->add(name);
        s->set(other_case);
        ADD(s->file);
        EXPECT_EQ(ERROR_CODE(), 40) << other_case;
    }
    s->add("\xA0\xA1");  // Cyrillic small
    s->set("\x80\x81");  // the same in capitals: another member
    ADD(s->file);
    EXPECT_EQ(ERROR_CODE(), 0);
}

}  // namespace
}  // namespace files::testing
