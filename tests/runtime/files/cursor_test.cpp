// Positioning and sequential reading along a key, as scripts over a small
// file: a, b, c (records 1, 2, 3). A second station changes the file between
// steps, so the position must be found again by key and record number.

#include <gtest/gtest.h>

#include <sstream>

#include "runtime/files/fault_env.hpp"
#include "runtime/files/integrity.hpp"
#include "tests/runtime/files/fixture.hpp"

namespace files::testing {
namespace {

struct Script {
    const char* name;
    std::vector<std::string> records;
    const char* steps;
};

// Steps: set | set:V | setp:V:N (SET with value V and record number N) |
// n=X, p=X (NEXT/PREVIOUS reads X) | n!, p! (33, buffer unchanged) |
// skip:K | eof=0/1 | bof=0/1 | oadd:X, odel:X (the other station) | mdel,
// mput:X (this station deletes its current record, renames it X).
void run(const Script& sc) {
    TempDir dir;
    auto me = fresh_station(dir);
    Station other(dir / "T.DAT");
    SHARE(other.file);
    ASSERT_EQ(ERROR_CODE(), 0);
    for (const auto& r : sc.records) other.add(r);
    std::istringstream in(sc.steps);
    std::string step;
    while (in >> step) {
        SCOPED_TRACE(std::string(sc.name) + ": " + step);
        auto arg = [&](std::size_t at) { return step.substr(at); };
        if (step == "set") {
            SET(me->name);
            ASSERT_EQ(ERROR_CODE(), 0);
        } else if (step.rfind("setp:", 0) == 0) {
            auto colon = step.find(':', 5);
            me->set(step.substr(5, colon - 5));
            SET(me->name, me->name, std::stoi(step.substr(colon + 1)));
        } else if (step.rfind("set:", 0) == 0) {
            me->set(arg(4));
            SET(me->name, me->name);
        } else if (step[0] == 'n' || step[0] == 'p') {
            me->set("unchanged");
            step[0] == 'n' ? NEXT(me->file) : PREVIOUS(me->file);
            if (step[1] == '!') {
                EXPECT_EQ(ERROR_CODE(), 33);
                EXPECT_EQ(me->name_text(), "unchanged");
            } else {
                EXPECT_EQ(ERROR_CODE(), 0);
                EXPECT_EQ(me->name_text(), arg(2));
            }
        } else if (step.rfind("skip:", 0) == 0) {
            SKIP(me->file, std::stoi(arg(5)));
        } else if (step.rfind("eof=", 0) == 0) {
            EXPECT_EQ(EOF_(me->file), step[4] == '1');
        } else if (step.rfind("bof=", 0) == 0) {
            EXPECT_EQ(BOF(me->file), step[4] == '1');
        } else if (step.rfind("oadd:", 0) == 0) {
            other.add(arg(5));
        } else if (step == "mdel") {
            DELETE(me->file);
            ASSERT_EQ(ERROR_CODE(), 0);
        } else if (step.rfind("mput:", 0) == 0) {
            me->set(arg(5));
            PUT(me->file);
            ASSERT_EQ(ERROR_CODE(), 0);
        } else if (step.rfind("odel:", 0) == 0) {
            other.set(arg(5));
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

TEST(Cursor, Scripts) {
    for (const auto& sc : scripts) run(sc);
}

// The same where no station may read without the lock (a network file
// system): every operation revalidates under the lock.
TEST(Cursor, ScriptsWithEveryOperationLocked) {
    FaultEnv env;
    env.set_mapping(false);
    set_env(&env);
    for (const auto& sc : scripts) run(sc);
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
