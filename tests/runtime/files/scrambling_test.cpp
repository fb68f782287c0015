// Scrambled storage: nothing readable in any file, damage always detected.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "runtime/files/file_state.hpp"
#include "runtime/files/integrity.hpp"
#include "runtime/files/keeper.hpp"
#include "runtime/files/record_file.hpp"
#include "tests/runtime/files/fixture.hpp"

namespace files::testing {
namespace {

namespace fs = std::filesystem;

bool contains(const std::vector<char>& hay, const std::string& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

TEST(Scrambling, NoRecordKeyOrHeaderTextInAnyFile) {
    TempDir dir;
    {
        auto s = fresh_station(dir);
        s->add("plainname", 0x5A5A5A5A, "plainnote");
        s->add("othername", 7, "othernote");
        GET(s->file, 2);
        DELETE(s->file);  // the journal now holds earlier pages too
    }
    const std::string needles[] = {"plainname", "PLAINNAME", "plainnote", "othername", "OTHERNAME",
                                   "othernote", "ZZZZ",      "TEST",      "NUMNAME"};
    int files_seen = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        auto raw = bytes_of(entry.path());
        ++files_seen;
        for (const auto& n : needles) EXPECT_FALSE(contains(raw, n)) << n << " in " << entry.path();
    }
    EXPECT_EQ(files_seen, 5);  // data file, three key files, journal
}

// Damage is found where it is read, by the units of a page that are read:
// operations either report it or return only sound data, writing the page
// reports it, and the integrity check, which authenticates every byte of
// every page, always does.
TEST(Scrambling, FlippedByteAnywhereIsReportedNeverUsed) {
    TempDir dir;
    {
        auto s = fresh_station(dir);
        for (int i = 0; i < 40; ++i) s->add("name" + std::to_string(i), i);
    }
    auto original_dat = bytes_of(dir / "T.DAT");
    auto original_key = bytes_of(dir / "T.K01");
    struct Case {
        const char* file;
        std::size_t offset;
    };
    const Case cases[] = {
        {"T.DAT", 20},           // set id in the plain prefix
        {"T.DAT", 33},           // salt
        {"T.DAT", 64},           // change counter in the plain prefix
        {"T.DAT", 104},          // Argon2id's memory
        {"T.DAT", 108},          // the same, beyond what opening accepts
        {"T.DAT", 200},          // header body
        {"T.DAT", 3000},         // the zeros after it
        {"T.DAT", 4096 + 10},    // nonce of the first record page
        {"T.DAT", 4096 + 1000},  // record bytes
        {"T.DAT", 4096 + 3900},  // past the records, read by no operation
        {"T.DAT", 8191},         // the last tag, of free slots
        {"T.K01", 4096 + 100},   // a node
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.offset));
        fs::path p = dir / c.file;
        auto raw = bytes_of(p);
        raw[c.offset] = static_cast<char>(raw[c.offset] ^ 0x01);
        std::ofstream(p, std::ios::binary | std::ios::trunc)
            .write(raw.data(), static_cast<std::streamsize>(raw.size()));
        Station s(dir / "T.DAT");
        bool noticed = false;
        try {
            SHARE(s.file);
            if (ERROR_CODE() != 0) {
                // a set id that no longer matches the key files' ids
                EXPECT_EQ(ERROR_CODE(), kInvalidKeyFile);
                noticed = true;
            } else {
                int seen = 0;
                SET(s.name);
                for (NEXT(s.file); ERROR_CODE() == 0; NEXT(s.file)) ++seen;
                EXPECT_EQ(seen, 40);
                for (int n = 1; n <= 40; ++n) {
                    GET(s.file, n);
                    EXPECT_EQ(s.name_text(), "name" + std::to_string(n - 1));
                }
                // not read so far: writing the page reports it
                s.set("name40", 40);
                ADD(s.file);
            }
        } catch (const FatalError& e) {
            EXPECT_TRUE(e.code == kDamaged || e.code == kNotDataFile || e.code == kWrongOwner)
                << e.what();
            noticed = true;
        }
        EXPECT_TRUE(noticed) << "damage went unnoticed";
        CLOSE(s.file);
        EXPECT_FALSE(check_integrity(test_decl(dir / "T.DAT")).empty());
        auto& orig = std::string(c.file) == "T.DAT" ? original_dat : original_key;
        std::ofstream(p, std::ios::binary | std::ios::trunc)
            .write(orig.data(), static_cast<std::streamsize>(orig.size()));
    }
    EXPECT_EQ(check_integrity(test_decl(dir / "T.DAT")), std::vector<std::string>{});
}

}  // namespace
}  // namespace files::testing

namespace files::testing {
namespace {

// The benchmarks' plain sets work like any other.
TEST(Scrambling, PlainSetsForBenchmarksOnly) {
    TempDir dir;
    set_scrambling_for_benchmarks(false);
    {
        auto s = fresh_station(dir);
        s->add("plainname", 1, "plainnote");
    }
    set_scrambling_for_benchmarks(true);
    EXPECT_TRUE(contains(bytes_of(dir / "T.DAT"), "plainnote"));
    Station s(dir / "T.DAT");
    SHARE(s.file);
    ASSERT_EQ(ERROR_CODE(), 0);
    s.set("PLAINNAME");
    GET(s.file, s.name);
    EXPECT_EQ(ERROR_CODE(), 0);
    EXPECT_EQ(std::string(s.rec.note, 9), "plainnote");
}

// A station at work (a process that never turned scrambling off) reads no
// unchecked page: a set stored plain is no data file of ours to it.
TEST(Scrambling, AStationAtWorkRefusesASetStoredPlain) {
    TempDir dir;
    set_scrambling_for_benchmarks(false);
    { fresh_station(dir)->add("plainname", 1, "plainnote"); }
    set_scrambling_for_benchmarks(true);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        settings().plain_allowed = false;  // as in a process that never turned it off
        Station s(dir / "T.DAT");
        try {
            SHARE(s.file);
        } catch (const FatalError& e) {
            _exit(e.code == kNotDataFile &&
                          std::string(e.what()).find("stored plain") != std::string::npos
                      ? 0
                      : 2);
        }
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child's exit: " << WEXITSTATUS(status) << " (1: it opened, 2: another error)";
}

}  // namespace
}  // namespace files::testing

namespace files::testing {
namespace {

// A record read from a page not cached opens its own unit and no other:
// with one unit of a page damaged, the records of its other units still read.
TEST(Scrambling, ARecordReadOpensItsOwnUnitAlone) {
    TempDir dir;
    constexpr std::size_t kSlot = kSlotHeader + sizeof(Rec),
                          kUnit = sealing_unit(kSlot, kFormatVersion);
    constexpr int kPerUnit = kUnit / kSlot, kRecords = 3 * kPerUnit;
    {
        auto s = fresh_station(dir);
        for (int i = 1; i <= kRecords; ++i) s->add("name" + std::to_string(i), i);
    }
    // the last byte of unit 1, in the slot of its last record
    {
        std::fstream f(dir / "T.DAT", std::ios::binary | std::ios::in | std::ios::out);
        const auto at = static_cast<std::streamoff>(kPageSize + kNonceBytes + 2 * kUnit - 1);
        f.seekg(at);
        const char byte = static_cast<char>(f.get() ^ 0x01);
        f.seekp(at);
        f.put(byte);
    }
    for (int n = 1; n <= kRecords; ++n) {
        SCOPED_TRACE(n);
        const bool damaged = (n - 1) / kPerUnit == 1;
        Station s(dir / "T.DAT");  // a cold cache: the page comes from disk
        SHARE(s.file);
        ASSERT_EQ(ERROR_CODE(), 0);
        try {
            GET(s.file, n);
            EXPECT_FALSE(damaged) << "a damaged unit was used";
            EXPECT_EQ(ERROR_CODE(), 0);
            EXPECT_EQ(s.name_text(), "name" + std::to_string(n));
        } catch (const FatalError& e) {
            EXPECT_TRUE(damaged) << e.what();
            EXPECT_EQ(e.code, kDamaged);
        }
        CLOSE(s.file);
    }
}

// Reads decipher only the bytes they look at; a page changed after such a
// read is written back whole, every neighbour intact, in the data file and
// in the key files.
TEST(Scrambling, PageReadInPartThenChangedKeepsEveryByte) {
    TempDir dir;
    {
        auto s = fresh_station(dir);
        for (int i = 0; i < 40; ++i)
            s->add("name" + std::to_string(i), i, "note" + std::to_string(i));
    }
    for (int changed : {1, 20, 40}) {
        SCOPED_TRACE(changed);
        {
            Station s(dir / "T.DAT");  // a cold cache: every page comes from disk
            SHARE(s.file);
            s.set("name" + std::to_string(changed - 1));
            GET(s.file, s.name);
            ASSERT_EQ(POINTER(s.file), changed);
            s.rec.num[0] = static_cast<unsigned char>(s.rec.num[0] + 100);
            PUT(s.file);
            ASSERT_EQ(ERROR_CODE(), 0);
        }
        Station s(dir / "T.DAT");
        SHARE(s.file);
        for (int i = 0; i < 40; ++i) {
            GET(s.file, i + 1);
            ASSERT_EQ(ERROR_CODE(), 0);
            EXPECT_EQ(s.name_text(), "name" + std::to_string(i));
            EXPECT_EQ(std::string(s.rec.note, 6).substr(0, 4), "note");
        }
        SET(s.num_key);
        int seen = 0;
        for (NEXT(s.file); ERROR_CODE() == 0; NEXT(s.file)) ++seen;
        EXPECT_EQ(seen, 40);
    }
}

}  // namespace
}  // namespace files::testing

namespace files::testing {
namespace {

// What opening a set with another owner secret ends in.
int fatal_code_of_sharing(const std::string& path, const std::string& owner) {
    Station s(path, owner);
    try {
        SHARE(s.file);
        return ERROR_CODE();
    } catch (const FatalError& e) {
        return e.code;
    }
}

TEST(Scrambling, ASetMadeWithAPassphraseOpensWithItAndNoOther) {
    TempDir dir;
    const std::string path = dir / "T.DAT", passphrase = "correct horse battery staple";
    {
        Station s(path, passphrase);
        CREATE(s.file);
        ASSERT_EQ(ERROR_CODE(), 0);
        s.add("alice", 1);
    }
    for (const std::string& other :
         {std::string("correct horse battery stapl"), passphrase + " ", std::string("TEST")}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(fatal_code_of_sharing(path, other), kWrongOwner);
    }
    Station s(path, passphrase);
    SHARE(s.file);
    ASSERT_EQ(ERROR_CODE(), 0);
    GET(s.file, 1);
    EXPECT_EQ(s.name_text(), "alice");
}

std::vector<unsigned char> prefix_of(const std::string& path) {
    std::vector<char> raw = bytes_of(path);
    return {raw.begin(), raw.begin() + 128};
}

// A set created beside another takes its salt and cost, so that a station
// opening both derives one key; each set stays a set of its own. A set that
// would make the new one cheaper to attack is not followed.
TEST(Scrambling, ASetMadeBesideAnotherSharesItsSaltAndCost) {
    TempDir dir;
    fresh_station(dir, "A.DAT")->add("in a", 1);
    fresh_station(dir, "B.DAT")->add("in b", 2);
    const auto a = prefix_of(dir / "A.DAT"), b = prefix_of(dir / "B.DAT");
    auto field = [](const std::vector<unsigned char>& p, std::size_t at, std::size_t size) {
        return std::vector<unsigned char>(p.begin() + static_cast<long>(at),
                                          p.begin() + static_cast<long>(at + size));
    };
    EXPECT_EQ(field(a, 32, 16), field(b, 32, 16)) << "salt";
    EXPECT_EQ(field(a, 96, 16), field(b, 96, 16)) << "key derivation and its cost";
    EXPECT_NE(field(a, 16, 16), field(b, 16, 16)) << "set id";
    // either opens with the other gone
    fs::remove(dir / "A.DAT");
    Station s(dir / "B.DAT");
    SHARE(s.file);
    ASSERT_EQ(ERROR_CODE(), 0);
    GET(s.file, 1);
    EXPECT_EQ(s.name_text(), "in b");
    CLOSE(s.file);

    // a set of a lower cost than new sets are made with is passed over
    set_key_cost_for_tests(1, 16384);
    fresh_station(dir, "C.DAT")->add("in c", 3);
    set_key_cost_for_tests(1, 8192);  // every test binary's (cheap_keys.cpp)
    const auto c = prefix_of(dir / "C.DAT");
    EXPECT_NE(field(c, 32, 16), field(b, 32, 16)) << "salt";
    EXPECT_EQ(c[104], 0x00);
    EXPECT_EQ(c[105], 0x40) << "16384 bytes of memory";
}

TEST(Scrambling, FilesOfAnotherFormatAreRefusedNamingIt) {
    TempDir dir;
    fresh_station(dir)->add("alice", 1);
    const struct {
        unsigned char version;
        const char* report;
    } cases[] = {{2, "made by an older LOANDEX (format 2)"},
                 {6, "made by a newer LOANDEX (format 6), this one reads formats 3 to 5"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        std::fstream f(dir / "T.DAT", std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(8);
        f.put(static_cast<char>(c.version));
        f.close();
        Station s(dir / "T.DAT");
        EXPECT_TRUE(stops_fatally([&] { SHARE(s.file); }, kNotDataFile, c.report));
    }
}

// A set of the previous format, with its narrower sealing units, is read and
// written as it is: every record where it was, the additions and changes on
// the pages its own layout gives them, the files still of that format.
TEST(Scrambling, ASetOfFormatThreeIsReadAndWrittenInItsOwnFormat) {
    TempDir dir;
    for (const char* f : {"T.DAT", "T.K01", "T.K02", "T.K03"})
        fs::copy_file(fs::path(LOANDEX_FIXTURE_SETS) / "format3" / f, dir / f);
    auto expect_records = [&](Station& s, int count) {
        for (int n = 1; n <= count; ++n) {
            SCOPED_TRACE(n);
            GET(s.file, n);
            ASSERT_EQ(ERROR_CODE(), 0);
            const std::string name = n == 71 ? "changed" : "name" + std::to_string(n);
            EXPECT_EQ(s.name_text(), name);
            EXPECT_EQ(s.num(), n);
        }
    };
    {
        Station s(dir / "T.DAT");
        SHARE(s.file);
        ASSERT_EQ(ERROR_CODE(), 0);
        GET(s.file, 71);  // the first record of page 2 in format 3
        ASSERT_EQ(ERROR_CODE(), 0);
        s.set("changed", 71, "n71");
        PUT(s.file);
        ASSERT_EQ(ERROR_CODE(), 0);
        EXPECT_EQ(s.add("name101", 101), 101);
        CLOSE(s.file);
    }
    Station s(dir / "T.DAT");
    SHARE(s.file);
    ASSERT_EQ(ERROR_CODE(), 0);
    expect_records(s, 101);
    s.set("changed");
    GET(s.file, s.name);
    EXPECT_EQ(ERROR_CODE(), 0);
    EXPECT_EQ(POINTER(s.file), 71) << "the changed key";
    CLOSE(s.file);
    EXPECT_EQ(check_integrity(test_decl(dir / "T.DAT")), std::vector<std::string>{});
    for (const char* f : {"T.DAT", "T.K01"}) EXPECT_EQ(bytes_of(dir / f)[8], 3) << f;
}

// Sets of format 4 keep their journal of that format: one left idle is
// written on in it, and one left hot by a station of the build before is
// rolled back.
TEST(Scrambling, ASetOfFormatFourKeepsItsJournalAndIsRolledBack) {
    for (const char* fixture : {"format4", "format4-hot"}) {
        SCOPED_TRACE(fixture);
        TempDir dir;
        for (const char* f : {"T.DAT", "T.K01", "T.K02", "T.K03", "T.JNL"})
            fs::copy_file(fs::path(LOANDEX_FIXTURE_SETS) / fixture / f, dir / f);
        {
            Station s(dir / "T.DAT");
            SHARE(s.file);
            ASSERT_EQ(ERROR_CODE(), 0);
            for (int n : {1, 71, 100}) {
                GET(s.file, n);
                ASSERT_EQ(ERROR_CODE(), 0);
                EXPECT_EQ(s.name_text(), "name" + std::to_string(n)) << "the stopped PUT undone";
            }
            EXPECT_EQ(s.add("name101", 101), 101);
            CLOSE(s.file);
        }
        EXPECT_EQ(check_integrity(test_decl(dir / "T.DAT")), std::vector<std::string>{});
        for (const char* f : {"T.DAT", "T.K01"}) EXPECT_EQ(bytes_of(dir / f)[8], 4) << f;
        const auto journal = bytes_of(dir / "T.JNL");
        EXPECT_EQ(std::string(journal.begin(), journal.begin() + 8), "LXJIDLE1");
    }
}

// A rekey brings a set of format 4 forward: every file of format 5, the
// records as they were, and its journal from then on of that format.
TEST(Scrambling, ARekeyMovesASetOfFormatFourForward) {
    TempDir dir;
    for (const char* f : {"T.DAT", "T.K01", "T.K02", "T.K03", "T.JNL"})
        fs::copy_file(fs::path(LOANDEX_FIXTURE_SETS) / "format4" / f, dir / f);
    const std::string secret = "a passphrase of the club";
    rekey_sets({test_decl(dir / "T.DAT")}, secret, {});
    for (const char* f : {"T.DAT", "T.K01", "T.K02", "T.K03"})
        EXPECT_EQ(bytes_of(dir / f)[8], 5) << f;
    {
        Station s(dir / "T.DAT", secret);
        SHARE(s.file);
        ASSERT_EQ(ERROR_CODE(), 0);
        s.set("name71");
        GET(s.file, s.name);
        EXPECT_EQ(POINTER(s.file), 71);
        EXPECT_EQ(s.add("name101", 101), 101);
    }
    EXPECT_EQ(check_integrity(test_decl(dir / "T.DAT", secret)), std::vector<std::string>{});
    const auto journal = bytes_of(dir / "T.JNL");
    EXPECT_EQ(std::string(journal.begin(), journal.begin() + 8), "LXJIDLE2");
}

}  // namespace
}  // namespace files::testing
