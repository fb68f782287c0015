// Positioning and sequential reading along a key, as scripts over a small
// file: a, b, c (records 1, 2, 3). A second station changes the file between
// steps, so the position must be found again by key and record number. The
// same scripts within a range of the key: its ends are the ends of the file.

#include <gtest/gtest.h>

#include <sstream>

#include "runtime/files/fault_env.hpp"
#include "runtime/files/integrity.hpp"
#include "tests/runtime/files/fixture.hpp"

namespace files::testing {
namespace {

struct Script {
    const char* name;
    std::vector<std::string> records;  // "name", or "name#num"
    const char* steps;
    Range range = {};      // given to every SET
    bool numname = false;  // along NUM then NAME (not folded), else NAME (folded)
};

// A record's name and num, from "name" or "name#num".
std::pair<std::string, std::int32_t> parse(const std::string& text) {
    auto hash = text.find('#');
    if (hash == std::string::npos) return {text, 0};
    return {text.substr(0, hash), std::stoi(text.substr(hash + 1))};
}

// Steps: set | set:V | setp:V:N (SET with value V and record number N) |
// n=X, p=X (NEXT/PREVIOUS reads X; "X#N": and its num is N) | n!, p! (33,
// buffer unchanged) | skip:K | eof=0/1 | bof=0/1 | oadd:X, odel:X (the other
// station) | mdel, mput:X (this station deletes its current record, renames
// it X) | whole (a SET without the range, at the key's start).
void run(const Script& sc) {
    TempDir dir;
    auto me = fresh_station(dir);
    Station other(dir / "T.DAT");
    SHARE(other.file);
    ASSERT_EQ(ERROR_CODE(), 0);
    for (const auto& r : sc.records) other.add(parse(r).first, parse(r).second);
    const Key& key = sc.numname ? me->numname : me->name;
    std::istringstream in(sc.steps);
    std::string step;
    while (in >> step) {
        SCOPED_TRACE(std::string(sc.name) + ": " + step);
        auto arg = [&](std::size_t at) { return step.substr(at); };
        auto set_buffer = [&](const std::string& text) {
            me->set(parse(text).first, parse(text).second);
        };
        if (step == "set") {
            SET(key, sc.range);
            ASSERT_EQ(ERROR_CODE(), 0);
        } else if (step == "whole") {
            SET(key);
            ASSERT_EQ(ERROR_CODE(), 0);
        } else if (step.rfind("setp:", 0) == 0) {
            auto colon = step.find(':', 5);
            set_buffer(step.substr(5, colon - 5));
            SET(key, key, std::stoi(step.substr(colon + 1)), sc.range);
        } else if (step.rfind("set:", 0) == 0) {
            set_buffer(arg(4));
            SET(key, key, sc.range);
        } else if (step[0] == 'n' || step[0] == 'p') {
            me->set("unchanged", -1);
            step[0] == 'n' ? NEXT(me->file) : PREVIOUS(me->file);
            if (step[1] == '!') {
                EXPECT_EQ(ERROR_CODE(), 33);
                EXPECT_EQ(me->name_text(), "unchanged");
                EXPECT_EQ(me->num(), -1);
            } else {
                EXPECT_EQ(ERROR_CODE(), 0);
                const bool with_num = arg(2).find('#') != std::string::npos;
                EXPECT_EQ(me->name_text() + (with_num ? "#" + std::to_string(me->num()) : ""),
                          arg(2));
            }
        } else if (step.rfind("skip:", 0) == 0) {
            SKIP(me->file, std::stoi(arg(5)));
        } else if (step.rfind("eof=", 0) == 0) {
            EXPECT_EQ(EOF_(me->file), step[4] == '1');
        } else if (step.rfind("bof=", 0) == 0) {
            EXPECT_EQ(BOF(me->file), step[4] == '1');
        } else if (step.rfind("oadd:", 0) == 0) {
            other.add(parse(arg(5)).first, parse(arg(5)).second);
        } else if (step == "mdel") {
            DELETE(me->file);
            ASSERT_EQ(ERROR_CODE(), 0);
        } else if (step.rfind("mput:", 0) == 0) {
            set_buffer(arg(5));
            PUT(me->file);
            ASSERT_EQ(ERROR_CODE(), 0);
        } else if (step.rfind("odel:", 0) == 0) {
            other.set(parse(arg(5)).first);
            GET(other.file, other.name);
            ASSERT_EQ(ERROR_CODE(), 0);
            DELETE(other.file);
            ASSERT_EQ(ERROR_CODE(), 0);
        } else {
            FAIL() << "unknown step";
        }
    }
    EXPECT_TRUE(check_integrity(me->file.decl()).empty());
}

const std::vector<std::string> abc = {"a", "b", "c"};

const Script scripts[] = {
    {"empty file", {}, "set eof=1 bof=1 n! p! eof=1 bof=1 set:a n! p!"},
    {"one record", {"a"}, "set eof=0 bof=0 n=a eof=1 bof=1 n! eof=1 p=a bof=1 p! n=a"},
    {"forward", abc, "set n=a n=b n=c eof=1 n! eof=1 p=c"},
    {"backward", abc, "set p=c p=b bof=0 p=a bof=1 p! bof=1 n=a"},
    {"turning", abc, "set n=a n=b p=a n=b n=c p=b"},
    {"value found", abc, "set:b n=b n=c set:b p=b p=a"},
    {"value between", abc, "set:bb n=c set:bb p=b set:B n=b"},
    {"value past the end", abc, "set:z eof=1 n! eof=1 set:z p=c"},
    {"value before the start", abc, "set:0 bof=1 p! set:0 n=a"},
    {"value and record number", abc, "setp:b:2 n=b setp:b:2 p=b setp:b:3 p=b setp:b:1 p=a"},
    {"skip back rereads", abc, "set n=a skip:-1 n=a n=b skip:-1 n=b"},
    {"skip moves without reading", abc, "set skip:2 n=c set p=c skip:-2 n=b set skip:5 eof=1 p=c"},
    {"skip off the start", abc, "set n=a n=b skip:-4 bof=1 n=a"},
    {"locate then page", abc, "set:bb n=c skip:-1 eof=0 n=c eof=1"},
    {"deleted ahead", abc, "set n=a odel:b n=c"},
    {"deleted under the position", abc, "set n=a n=b odel:b n=c p=a"},
    {"deleted at the end under the position", abc, "set p=c odel:c p=b"},
    {"last deleted", abc, "set p=c p=b odel:c eof=1 n!"},
    {"all deleted", abc, "set n=a odel:a odel:b odel:c eof=1 bof=1 n! p!"},
    {"insert after the position", abc, "set n=a oadd:aa n=aa n=b"},
    {"insert before the position", abc, "set p=c oadd:bz p=bz p=b"},
    {"insert beyond the end", abc, "set n=a n=b n=c eof=1 oadd:d eof=0 n=d"},
    {"insert before the start", abc, "set n=a bof=1 oadd:0 bof=0 p=0"},
    {"own delete under the position", abc, "set n=a n=b mdel n=c p=a"},
    {"own change moves the entry away", abc, "set n=a n=b mput:d n=c n=d p=c"},
    {"own change moves the entry back", abc, "set p=c mput:0 p=b p=a p=0 bof=1"},
};

// Within the range of names beginning with "b" (or "B": the key folds).
const std::vector<std::string> bs = {"a", "ba", "bb", "bc", "c"};
const Range b = Range::prefix("b");

const Script range_scripts[] = {
    {"range forward", bs, "set n=ba n=bb n=bc eof=1 n! eof=1 p=bc", b},
    {"range backward", bs, "set p=bc p=bb bof=0 p=ba bof=1 p! bof=1 n=ba", b},
    {"range turning", bs, "set n=ba n=bb p=ba n=bb n=bc p=bb", b},
    {"range value inside", bs, "set:bb n=bb n=bc set:bb p=bb p=ba set:bbb n=bc set:bbb p=bb", b},
    {"range value below", bs, "set:a n=ba set:a p! set:0 bof=1 eof=0 n=ba", b},
    {"range value above", bs, "set:c p=bc set:c n! set:z eof=1 bof=0 p=bc", b},
    {"range value and record number", bs,
     "setp:bb:3 n=bb setp:bb:3 p=bb setp:bb:4 p=bb setp:bb:2 p=ba setp:bc:5 n! setp:ba:1 p!", b},
    {"range skip", bs, "set skip:2 n=bc set skip:5 eof=1 p=bc set p=bc skip:-5 bof=1 n=ba", b},
    {"range empty between entries",
     {"a", "c"},
     "set eof=1 bof=1 n! p! eof=1 bof=1 set:b n! set:b p! set:a n! set:c p!",
     b},
    {"range empty past the end", abc, "set eof=1 bof=1 n! p! set:d p!", Range::prefix("d")},
    {"range empty before the start", {"b", "c"}, "set n! p! set:0 n! set:z p!", Range::prefix("a")},
    {"range at the file's start",
     {"aa", "ab", "b", "c"},
     "set p=ab p=aa p! bof=1 n=aa n=ab n!",
     Range::prefix("a")},
    {"range at the file's end",
     {"a", "b", "ca", "cb"},
     "set n=ca n=cb n! eof=1 p=cb set p=cb p=ca p!",
     Range::prefix("c")},
    {"range of the whole file", {"ba", "bb"}, "set n=ba n=bb n! p=bb p=ba p!", b},
    {"range up to 0xFF",
     {"a", "\xFF",
      "\xFF"
      "a",
      "\xFF\xFF"},
     "set p=\xFF\xFF p=\xFF"
     "a p=\xFF p! n=\xFF n=\xFF"
     "a n=\xFF\xFF n!",
     Range::prefix("\xFF")},
    {"range of 0xFF bytes only",
     {"\xFF",
      "\xFF"
      "a",
      "\xFF\xFF"},
     "set p=\xFF\xFF p! n=\xFF\xFF n! set n=\xFF\xFF n!",
     Range::prefix("\xFF\xFF")},
    {"range of a whole field",
     {"ab", "abc", "abd"},
     "set n=ab n! p=ab p!",
     Range::prefix("ab        ")},
    {"range of the field's first characters",
     {"ab", "abc", "b"},
     "set n=ab n=abc n!",
     Range::prefix("ab")},
    {"range folded",
     {"a", "Ba", "bB", "BC", "c"},
     "set n=Ba n=bB n=BC n! set p=BC p=bB p=Ba p!",
     b},
    {"range folded from capitals",
     {"a", "Ba", "bB", "BC", "c"},
     "set n=Ba n=bB n=BC n!",
     Range::prefix("B")},
    {"range folded up to z",
     {"LIZZX", "Lizzy", "LIZZZ"},
     "set n=Lizzy n! set p=Lizzy p! set:lizzy n=Lizzy",
     Range::prefix("lIzZy")},
    {"range added inside", bs, "set n=ba oadd:bab n=bab n=bb set p=bc oadd:bbb p=bbb p=bb", b},
    {"range added beyond its end", bs,
     "set n=ba n=bb n=bc eof=1 oadd:ca eof=1 oadd:bd eof=0 n=bd n!", b},
    {"range added before its start", bs,
     "set p=bc p=bb p=ba bof=1 oadd:a0 bof=1 oadd:b0 bof=0 p=b0 p!", b},
    {"range end deleted under the position", bs, "set n=ba n=bb n=bc odel:bc eof=1 n! p=bb", b},
    {"range start deleted under the position", bs, "set n=ba odel:ba bof=1 p! n=bb", b},
    {"range own change moves the entry out", bs,
     "set n=ba mput:z n=bb n=bc n! set p=bc mput:a0 p=bb p!", b},
    {"range left by a plain SET", bs, "set n=ba whole n=a p!", b},
    // Along NUM then NAME, which does not fold: the range of the buffer's
    // num, or of both components, or a num given as LONG bytes.
    {"range of the buffer's first component",
     {"a#1", "b#2", "Ca#2", "c#2", "e#3"},
     "set:#2 n=Ca#2 n=b#2 n=c#2 n! set:#2 p! set:z#2 p=c#2 p=b#2 p=Ca#2 p! set:#3 n=e#3 n! "
     "set:z#1 p=a#1 p! set:#0 n! set:#4 p!",
     Range::buffer_components(1),
     true},
    {"range of the buffer's two components",
     {"a#1", "b#2", "c#2", "d#2"},
     "set:c#2 n=c#2 n! set:c#2 p=c#2 p! set:cc#2 n!",
     Range::buffer_components(2),
     true},
    {"range of a negative num",
     {"n#-1", "a#1", "b#2"},
     "set:#-1 n=n#-1 n! set:z#-1 p=n#-1 p!",
     Range::buffer_components(1),
     true},
    {"range of a num given",
     {"a#1", "b#2", "Ca#2", "c#2", "e#3"},
     "set n=Ca#2 n=b#2 n=c#2 n! set p=c#2",
     Range::prefix(std::string_view("\x02\0\0\0", 4)),
     true},
    {"range of a num and a name given, not folded",
     {"a#1", "b#2", "Ca#2", "c#2", "e#3"},
     "set n=c#2 n! set p=c#2 p!",
     Range::prefix(std::string_view("\x02\0\0\0c", 5)),
     true},
};

TEST(Cursor, Scripts) {
    for (const auto& sc : scripts) run(sc);
}

TEST(Cursor, ScriptsWithinARange) {
    for (const auto& sc : range_scripts) run(sc);
}

// The same where no station may read without the lock (a network file
// system): every operation revalidates under the lock.
TEST(Cursor, ScriptsWithEveryOperationLocked) {
    FaultEnv env;
    env.set_mapping(false);
    set_env(&env);
    for (const auto& sc : scripts) run(sc);
    for (const auto& sc : range_scripts) run(sc);
    set_env(nullptr);
}

// Equal key values follow record numbers, and a record number as the last
// component of SET finds the exact place among them.
TEST(Cursor, EqualValuesByRecordNumber) {
    TempDir dir;
    auto s = fresh_station(dir);
    for (const char* n : {"r1", "r2", "r3", "r4"}) s->add(n, 7);
    s->add("low", 1);
    s->set("", 7);
    SET(s->num_key, s->num_key, 3);
    NEXT(s->file);
    EXPECT_EQ(s->name_text(), "r3");
    NEXT(s->file);
    EXPECT_EQ(s->name_text(), "r4");
    s->set("", 7);
    SET(s->num_key, s->num_key);
    PREVIOUS(s->file);  // equal: the first of the equal ones
    EXPECT_EQ(s->name_text(), "r1");
    PREVIOUS(s->file);
    EXPECT_EQ(s->name_text(), "low");
    // a freed slot reused keeps the order by record number
    GET(s->file, 1);
    DELETE(s->file);
    EXPECT_EQ(s->add("new", 7), 1);
    SET(s->num_key);
    std::string order;
    for (NEXT(s->file); ERROR_CODE() == 0; NEXT(s->file)) order += s->name_text() + " ";
    EXPECT_EQ(order, "low new r2 r3 r4 ");
}

}  // namespace
}  // namespace files::testing
