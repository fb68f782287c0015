// Read scopes between processes where every read locks (no mapping, as on a
// network file system): inside a scope a station sees one state, another
// station's write waits for the scope to end and the next scope sees it.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "station.hpp"
#include "test_set.hpp"

namespace stations {
namespace {

using namespace std::chrono_literals;

// Records ID1.. with group i and text "before".
void make_set(int records) {
    OpenSet set;
    files::CREATE(set.file);
    ASSERT_EQ(files::ERROR_CODE(), 0);
    for (int i = 1; i <= records; ++i) {
        encode({.id = "ID" + std::to_string(i), .group = i, .text = "before"}, set.buffer);
        files::ADD(set.file);
        ASSERT_EQ(files::ERROR_CODE(), 0);
    }
    files::CLOSE(set.file);
}

void open_unmapped(Station& s) {
    ASSERT_TRUE(s.call("nomap").ok());
    Reply r = s.call("share");
    ASSERT_TRUE(r.ok()) << to_string(r);
}

TEST(StationScopes, AScopeSeesOneStateAndTheNextOneSeesTheWriteThatWaited) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(make_set(4));
    Station reader, writer;
    ASSERT_NO_FATAL_FAILURE(open_unmapped(reader));
    ASSERT_TRUE(writer.call("share").ok());

    ASSERT_TRUE(reader.call("scope").ok());
    ASSERT_TRUE(reader.call("set 1").ok());
    EXPECT_EQ(reader.call("next").rest, "ID1 1 before");
    ASSERT_EQ(writer.call("get ID3").rest, "ID3 3 before");
    writer.send("put 3 after");
    EXPECT_FALSE(writer.answers_within(300ms)) << "a write went on inside another station's scope";
    EXPECT_EQ(reader.call("next").rest, "ID2 2 before");
    EXPECT_EQ(reader.call("next").rest, "ID3 3 before");
    ASSERT_TRUE(reader.call("unscope").ok());
    Reply put = writer.reply(10s);
    EXPECT_TRUE(put.ok()) << to_string(put);

    ASSERT_TRUE(reader.call("scope").ok());
    ASSERT_TRUE(reader.call("set 1").ok());
    for (const char* want : {"ID1 1 before", "ID2 2 before", "ID3 3 after", "ID4 4 before"})
        EXPECT_EQ(reader.call("next").rest, want);
    Reply past = reader.call("next");
    EXPECT_TRUE(past.ok(33)) << to_string(past);
    ASSERT_EQ(reader.call("unscope").kind, "ok");
    Reply check = writer.call("check");
    EXPECT_TRUE(check.ok()) << to_string(check);
}

// Each station's write gives its scope's shared lock up before it waits for
// the exclusive one: two scopes that both write never wait on each other.
TEST(StationScopes, TwoStationsWritingFromTheirScopesBothGoOn) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(make_set(2));
    Station a, b;
    for (Station* s : {&a, &b}) {
        ASSERT_NO_FATAL_FAILURE(open_unmapped(*s));
        ASSERT_TRUE(s->call("scope").ok());
        ASSERT_TRUE(s->call("set 1").ok());
    }
    EXPECT_EQ(a.call("next").rest, "ID1 1 before");
    b.call("next");
    EXPECT_EQ(b.call("next").rest, "ID2 2 before");
    a.send("put 1 froma");
    EXPECT_FALSE(a.answers_within(200ms)) << "a wrote while b's scope read";
    b.send("put 2 fromb");
    Reply ra = a.reply(10s), rb = b.reply(10s);
    EXPECT_TRUE(ra.ok()) << to_string(ra);
    EXPECT_TRUE(rb.ok()) << to_string(rb);
    EXPECT_EQ(a.call("get ID2").rest, "ID2 2 fromb");
    EXPECT_EQ(b.call("get ID1").rest, "ID1 1 froma");
    for (Station* s : {&a, &b}) ASSERT_TRUE(s->call("unscope").ok());
    Reply check = a.call("check");
    EXPECT_TRUE(check.ok()) << to_string(check);
}

}  // namespace
}  // namespace stations
