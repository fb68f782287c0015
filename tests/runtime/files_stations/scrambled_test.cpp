// What the stations write cannot be read in any file of the set, and a
// station with another owner identifier is refused.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "station.hpp"
#include "test_set.hpp"

namespace stations {
namespace {

std::string little_endian(std::int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i));
    return s;
}

// Each needle found in a file of the current directory, as "file: needle".
std::vector<std::string> readable(const std::vector<std::string>& needles) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        std::string bytes(std::filesystem::file_size(entry.path()), '\0');
        std::ifstream(entry.path(), std::ios::binary)
            .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        for (const auto& needle : needles)
            if (bytes.find(needle) != std::string::npos)
                found.push_back(entry.path().filename().string() + ": " + needle);
    }
    return found;
}

// Needles are at least 8 bytes long, so that random ciphertext does not hold
// one by chance (a 4-byte needle turns up once in about 4 GiB); the 4-byte
// owner identifier is looked for once, in the set before the kills.
TEST(StationScrambled, NoTextKeyValueOrDeclarationCanBeReadInAnyFileOfTheSet) {
    TempDir dir;
    std::vector<std::string> needles = {"STATIONSET", "IDENTITY", "GROUPING"};
    {
        OpenSet set;
        files::CREATE(set.file);
        ASSERT_EQ(files::ERROR_CODE(), 0);
        for (int i = 0; i < 40; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "QUOKKA%04d", i);
            Rec r{
                .id = id, .group = 0x5EC0DE00 + i, .text = "ZEBRAFINCH" + std::to_string(i * 7919)};
            encode(r, set.buffer);
            files::ADD(set.file);
            ASSERT_EQ(files::ERROR_CODE(), 0);
            // The LONG as the record holds it, with the text that follows it.
            needles.insert(needles.end(),
                           {r.id, r.text, little_endian(r.group) + r.text.substr(0, 4)});
        }
        files::CLOSE(set.file);
    }
    EXPECT_THAT(readable({kOwner}), testing::IsEmpty());
    EXPECT_THAT(readable(needles), testing::IsEmpty());

    // A station killed inside its writes leaves whatever it was writing
    // (a journal too, when it had one) just as unreadable.
    for (int kill = 0; kill < 10; ++kill) {
        Station writer;
        writer.send("crash " + std::to_string(kill) + " PELICAN");
        for (int acks = 0; acks < 3;) {
            auto line = writer.line();
            ASSERT_TRUE(line) << "the writer stopped writing";
            std::istringstream in(*line);
            std::string tag, what, id, group, text;
            in >> tag >> what >> id >> group >> text;
            if (tag == "A") ++acks;
            if (tag == "B") needles.insert(needles.end(), {id, text});  // its groups are small
        }
        writer.kill();
        EXPECT_THAT(readable(needles), testing::IsEmpty()) << "after kill " << kill;
    }
}

TEST(StationScrambled, AStationWithAnotherOwnerIdentifierIsRefusedWithTheFatalReport) {
    TempDir dir;
    {
        OpenSet set;
        files::CREATE(set.file);
        encode(Rec{.id = "OWNED", .group = 1, .text = "secret"}, set.buffer);
        files::ADD(set.file);
        ASSERT_EQ(files::ERROR_CODE(), 0);
        files::CLOSE(set.file);
    }
    // SHARE, and GET that opens a closed file itself.
    for (const char* open : {"share", "get OWNED"}) {
        Station other;
        ASSERT_TRUE(other.call("owner QAXX").ok());
        Reply r = other.call(open);
        EXPECT_EQ(r.kind, "fatal") << open << ": " << to_string(r);
        EXPECT_EQ(r.rest.find("secret"), std::string::npos);
    }
    Station same;
    Reply r = same.call("get OWNED");
    EXPECT_TRUE(r.ok()) << to_string(r);
    EXPECT_EQ(r.rest, "OWNED 1 secret");
}

}  // namespace
}  // namespace stations
