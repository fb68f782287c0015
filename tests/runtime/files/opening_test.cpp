// Opening, creating, closing and rebuilding, and what each reports.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "runtime/files/file_state.hpp"
#include "runtime/files/integrity.hpp"
#include "runtime/files/record_file.hpp"
#include "runtime/files/transaction.hpp"
#include "tests/runtime/files/fixture.hpp"

namespace files::testing {
namespace {

namespace fs = std::filesystem;

// Runs fn in a station that may not open the file for shared use any more.
class ShortShareWait : public ::testing::Test {
protected:
    void SetUp() override { set_share_wait_ms(30); }
    void TearDown() override { set_share_wait_ms(5000); }
    TempDir dir;
};

using Opening = ShortShareWait;

TEST(ErrorTexts, EveryCodeOfTheTable) {
    const std::pair<int, const char*> table[] = {
        {0, ""},
        {2, "FILE NOT FOUND"},
        {4, "TOO MANY OPEN FILES"},
        {5, "ACCESS DENIED"},
        {33, "RECORD NOT AVAILABLE"},
        {35, "RECORD NOT FOUND"},
        {37, "FILE NOT OPEN"},
        {38, "INVALID KEY FILE"},
        {40, "CREATES DUPLICATE KEY"},
        {46, "KEY FILE MUST BE REBUILT"},
        {67, "FILE OPENED READ-ONLY"},
    };
    for (auto [code, text] : table) EXPECT_EQ(error_text(code), text) << code;
}

TEST_F(Opening, MissingDataFileGives2AndCreatesNothing) {
    Station s(dir / "T.DAT");
    // test_decl sets may_create, yet SHARE reports the missing file instead of making one; the
    // empty directory below shows that no key file was left behind either.
    SHARE(s.file);
    EXPECT_EQ(ERROR_CODE(), 2);
    EXPECT_EQ(ERROR_TEXT(), "FILE NOT FOUND");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(Opening, CreateMakesEveryFileAndKeepsOthersReading) {
    Station s(dir / "T.DAT");
    CREATE(s.file);
    ASSERT_EQ(ERROR_CODE(), 0);
    for (const char* name : {"T.DAT", "T.K01", "T.K02", "T.K03"})
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    s.add("alice");  // the creator writes
    Station other(dir / "T.DAT");
    SHARE(other.file);
    // 67 comes with an open file: while the creator still has it, other can read, but ADD and HOLD
    // are refused with 5, and the refused HOLD does not spoil the plain GET after it.
    EXPECT_EQ(ERROR_CODE(), 67);
    GET(other.file, 1);
    EXPECT_EQ(ERROR_CODE(), 0);
    EXPECT_EQ(other.name_text(), "alice");
    other.set("bob");
    ADD(other.file);
    EXPECT_EQ(ERROR_CODE(), 5);
    HOLD(other.file);  // a hold would be a mark in the file
    EXPECT_EQ(ERROR_CODE(), 5);
    GET(other.file, 1);
    EXPECT_EQ(ERROR_CODE(), 0);
    CLOSE(other.file);
    CLOSE(s.file);
    SHARE(other.file);
    EXPECT_EQ(ERROR_CODE(), 0);
}

// A file system that makes a link a file of its own to the kernel (FUSE's
// bindfs does: its locks and cached pages apart from the first name's), as
// a copy made under the new name.
class LinksAsCopies final : public Env {
public:
    std::unique_ptr<OsFile> open(const std::string& path, OpenMode mode) override {
        return base_.open(path, mode);
    }
    void remove(const std::string& path) override { base_.remove(path); }
    void rename(const std::string& from, const std::string& to) override { base_.rename(from, to); }
    void link(const std::string& from, const std::string& to) override {
        if (base_.exists(to)) throw Error::os(EEXIST, OsCall::Link, to);
        fs::copy_file(from, to);
    }
    void sync_directory(const std::string& path) override { base_.sync_directory(path); }
    bool exists(const std::string& path) override { return base_.exists(path); }
    std::int64_t monotonic_ms() override { return base_.monotonic_ms(); }
    std::int64_t wall_ms() override { return base_.wall_ms(); }
    void sleep_ms(int ms) override { base_.sleep_ms(ms); }

private:
    Env& base_ = posix_env();
};

TEST_F(Opening, ACreatorHoldsTheSetByItsOwnNameWhereALinkIsAFileOfItsOwn) {
    LinksAsCopies env;
    set_env(&env);
    Station s(dir / "T.DAT");
    CREATE(s.file);
    ASSERT_EQ(ERROR_CODE(), 0);
    Station other(dir / "T.DAT");
    SHARE(other.file);
    EXPECT_EQ(ERROR_CODE(), 67) << "the creator keeps the others reading";
    s.add("alice");
    GET(other.file, 1);
    EXPECT_EQ(ERROR_CODE(), 0);
    EXPECT_EQ(other.name_text(), "alice") << "the creator writes through the set's own name";
    CLOSE(other.file);
    CLOSE(s.file);
    set_env(nullptr);
    EXPECT_TRUE(check_integrity(s.file.decl()).empty());
}

TEST_F(Opening, CreateNeverReplacesADataFile) {
    auto s = fresh_station(dir);
    s->add("alice");
    Station other(dir / "T.DAT");
    CREATE(other.file);
    EXPECT_EQ(ERROR_CODE(), 5);
    GET(s->file, 1);
    EXPECT_EQ(ERROR_CODE(), 0);
    EXPECT_EQ(s->name_text(), "alice");
}

TEST_F(Opening, MissingKeyFileGives46ThenBuildRemakesIt) {
    auto s = fresh_station(dir);
    // The numbers run against the order of adding: n0 gets 300 and n299 gets 1. Along NUMNAME the
    // rebuilt key must therefore start with n299, the record added last.
    for (int i = 0; i < 300; ++i) s->add("n" + std::to_string(i), 300 - i);
    CLOSE(s->file);
    fs::remove(dir / "T.K02");
    SHARE(s->file);
    EXPECT_EQ(ERROR_CODE(), 46);
    EXPECT_EQ(ERROR_TEXT(), "KEY FILE MUST BE REBUILT");
    CLOSE(s->file);
    EXPECT_EQ(ERROR_CODE(), 37);
    BUILD(s->file);
    EXPECT_EQ(ERROR_CODE(), 0);
    // BUILD leaves the file open with others limited to reading, so it is closed before SHARE
    // opens it for common use.
    CLOSE(s->file);
    SHARE(s->file);
    ASSERT_EQ(ERROR_CODE(), 0);
    EXPECT_TRUE(check_integrity(s->file.decl()).empty());
    SET(s->numname);
    NEXT(s->file);
    EXPECT_EQ(s->name_text(), "n299");
}

// A key file copied back from an earlier moment (after records were added)
// is not used: where no other station has the set open the opening asks for
// it to be rebuilt, as for a missing one; else it stops naming the file. The
// integrity check names it too.
TEST_F(Opening, AKeyFileFromAnotherMomentIsNotUsed) {
    auto s = fresh_station(dir);
    for (int i = 0; i < 20; ++i) s->add("n" + std::to_string(i), i);
    CLOSE(s->file);
    fs::copy_file(dir / "T.K01", dir / "old.K01");
    SHARE(s->file);
    ASSERT_EQ(ERROR_CODE(), 0);
    s->add("alice", 99);
    Station other(dir / "T.DAT");
    SHARE(other.file);
    ASSERT_EQ(ERROR_CODE(), 0);
    CLOSE(s->file);
    fs::copy_file(dir / "old.K01", dir / "T.K01", fs::copy_options::overwrite_existing);
    fs::remove(dir / "old.K01");

    // the other station has the set open: this one cannot rebuild it
    EXPECT_TRUE(stops_fatally([&] { SHARE(s->file); }, kInvalidKeyFile,
                              "T.K01: made for another state of its data file"));
    const auto problems = check_integrity(s->file.decl());
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems[0].find("T.K01: made for another state of its data file"), std::string::npos)
        << problems[0];
    CLOSE(other.file);

    SHARE(s->file);
    EXPECT_EQ(ERROR_CODE(), 46);
    CLOSE(s->file);
    BUILD(s->file);
    ASSERT_EQ(ERROR_CODE(), 0);
    CLOSE(s->file);
    SHARE(s->file);
    ASSERT_EQ(ERROR_CODE(), 0);
    s->set("alice");
    GET(s->file, s->name);
    EXPECT_EQ(ERROR_CODE(), 0) << "the record added after the copy is in the rebuilt key";
    s->set("alice", 5);
    ADD(s->file);
    EXPECT_EQ(ERROR_CODE(), 40) << "the name is taken";
    EXPECT_TRUE(check_integrity(s->file.decl()).empty());
}

// BUILD does not make a unique key that holds one value twice: it names the
// records and leaves the key file as it was.
TEST_F(Opening, BuildRefusesEqualValuesOfAUniqueKey) {
    auto s = fresh_station(dir);
    s->add("alice", 1);
    s->add("bob", 2);
    {
        // record 2 renamed behind its keys' back, as no operation would
        FileState& st = s->file.state();
        Transaction t(st, Transaction::Mode::Write);
        RecordFile records(*st.pager, sizeof(Rec));
        std::vector<unsigned char> record(records.slot(1).record,
                                          records.slot(1).record + sizeof(Rec));
        records.store(2, record.data());
        t.commit();
    }
    CLOSE(s->file);
    const auto key_before = bytes_of(dir / "T.K01");
    EXPECT_TRUE(stops_fatally([&] { BUILD(s->file); }, kDuplicateKey,
                              "T.K01: records 1 and 2 have the same value of the unique key NAME"));
    EXPECT_EQ(bytes_of(dir / "T.K01"), key_before);
}

TEST_F(Opening, BuildLeavesOthersReadingAndFailsWhileAnotherHasItOpen) {
    auto s = fresh_station(dir);
    s->add("alice");
    Station other(dir / "T.DAT");
    SHARE(other.file);
    ASSERT_EQ(ERROR_CODE(), 0);
    // The shared opening of other is enough to stop BUILD, which throws here and does not report
    // through ERROR_CODE. The later BUILD uses the same File with no CLOSE in between and succeeds
    // once other has closed.
    EXPECT_TRUE(stops_fatally([&] { BUILD(s->file); }, kFileInUse, "ERROR IN BUILD"));
    CLOSE(other.file);
    BUILD(s->file);
    ASSERT_EQ(ERROR_CODE(), 0);
    SHARE(other.file);
    EXPECT_EQ(ERROR_CODE(), 67);
}

TEST_F(Opening, ClosedFileRows) {
    {
        auto s = fresh_station(dir);
        s->add("alice");
    }
    struct Row {
        const char* op;
        std::function<void(Station&)> call;
        int code;    // ERROR_CODE afterwards
        bool opens;  // the file is open afterwards (others only reading)
    };
    const Row rows[] = {
        {"GET", [](Station& s) { GET(s.file, 1); }, 0, true},
        {"SET", [](Station& s) { SET(s.name); }, 0, true},
        {"ADD",
         [](Station& s) {
             s.set("bob");
             ADD(s.file);
         },
         0, true},
        {"HOLD", [](Station& s) { HOLD(s.file); }, 0, true},
        {"DUPLICATE",
         [](Station& s) {
             s.set("zed");
             EXPECT_FALSE(DUPLICATE(s.name));
         },
         0, true},
        {"NEXT", [](Station& s) { NEXT(s.file); }, 33, false},
        {"PREVIOUS", [](Station& s) { PREVIOUS(s.file); }, 33, false},
        {"PUT", [](Station& s) { PUT(s.file); }, 33, false},
        {"DELETE", [](Station& s) { DELETE(s.file); }, 33, false},
        {"RELEASE", [](Station& s) { RELEASE(s.file); }, 33, false},
        {"CLOSE", [](Station& s) { CLOSE(s.file); }, 37, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.op);
        Station s(dir / "T.DAT");
        row.call(s);
        EXPECT_EQ(ERROR_CODE(), row.code);
        Station other(dir / "T.DAT");
        SHARE(other.file);
        EXPECT_EQ(ERROR_CODE(), row.opens ? 67 : 0);
        CLOSE(s.file);
        EXPECT_EQ(ERROR_CODE(), row.opens ? 0 : 37);
    }
}

TEST_F(Opening, FatalReportsForFilesThatDoNotFit) {
    {
        auto s = fresh_station(dir);
        s->add("alice");
    }
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::function<FileDecl()> decl;
        int code;
    };
    const std::string path = dir / "T.DAT";
    // The files on disk stay as created; each declaration differs from theirs in one point. A
    // wrong owner has its own code, while record length, key attributes and file attributes share
    // kNotDeclared.
    const Case cases[] = {
        {"other owner", [] {}, [&] { return test_decl(path, "XXXX"); }, kWrongOwner},
        {"other record length", [] {},
         [&] {
             auto d = test_decl(path);
             d.record_length = 30;
             return d;
         },
         kNotDeclared},
        {"key not unique", [] {},
         [&] {
             auto d = test_decl(path);
             d.keys[0].unique = false;
             return d;
         },
         kNotDeclared},
        {"key not folded", [] {},
         [&] {
             auto d = test_decl(path);
             d.keys[0].fold_latin = false;
             return d;
         },
         kNotDeclared},
        {"other attributes", [] {},
         [&] {
             auto d = test_decl(path);
             d.reuse_deleted = false;
             return d;
         },
         kNotDeclared},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        // A Station would not do here, since it builds its own declaration and its Rec has 24
        // bytes; one case declares 30, which the 64 bytes hold.
        std::vector<unsigned char> buffer(64);
        File f(c.decl(), buffer.data());
        try {
            SHARE(f);
            FAIL() << "opened";
        } catch (const FatalError& e) {
            EXPECT_EQ(e.code, c.code);
            std::string report = e.what();
            EXPECT_NE(report.find("T.DAT"), std::string::npos) << report;
            EXPECT_NE(report.find(std::to_string(c.code)), std::string::npos) << report;
        }
    }
}

TEST_F(Opening, NoDataFileAtAll) {
    std::ofstream(dir / "T.DAT") << std::string(8192, 'x');
    Station s(dir / "T.DAT");
    EXPECT_THROW(SHARE(s.file), FatalError);
}

struct Stranger {
    const char* what;
    std::size_t keys;                 // of the declaration
    std::vector<const char*> copied;  // from a set of the same owner beside it
    bool journal_names_none;          // the journal is emptied (a set of an older program)
    int code;                         // 38 reported, or 95 fatal naming the data file
};

// Files of two sets mixed: the file that does not belong is named. The data
// file is the odd one out when nothing else of the set names its set and two
// others agree on another; otherwise the key files that differ from it are.
TEST_F(Opening, AFileOfAnotherSetIsTheOneReported) {
    // With one key and an emptied journal, only T.K01 speaks against the data file, one short of
    // the two needed, so the key file is reported. With the journal intact, T.K01 and T.JNL agree
    // and the data file is named. A journal copied along with T.DAT sides with it, and then even
    // three key files cannot outvote it.
    const Stranger cases[] = {
        {"a key file", 3, {"T.K02"}, false, kInvalidKeyFile},
        {"the data file", 3, {"T.DAT"}, false, kNotDataFile},
        {"the data file, the journal naming none", 3, {"T.DAT"}, true, kNotDataFile},
        {"the data file and the journal", 3, {"T.DAT", "T.JNL"}, false, kInvalidKeyFile},
        {"the data file beside one key file", 1, {"T.DAT"}, true, kInvalidKeyFile},
        {"the data file beside one key file and the journal", 1, {"T.DAT"}, false, kNotDataFile},
    };
    for (const Stranger& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir ours, theirs;
        // Both sets have the same owner and the same keys, so neither can explain a refusal. Each
        // File ends with its pass of the loop, before files are copied between the sets.
        for (const TempDir* d : {&ours, &theirs}) {
            FileDecl decl = test_decl(*d / "T.DAT");
            decl.keys.resize(c.keys);
            Rec rec{};
            File f(decl, &rec);
            CREATE(f);
            ASSERT_EQ(ERROR_CODE(), 0);
        }
        for (const char* name : c.copied)
            fs::copy_file(theirs / name, ours / name, fs::copy_options::overwrite_existing);
        if (c.journal_names_none) fs::resize_file(ours / "T.JNL", 0);
        FileDecl decl = test_decl(ours / "T.DAT");
        decl.keys.resize(c.keys);
        Rec rec{};
        File f(decl, &rec);
        if (c.code == kInvalidKeyFile) {
            SHARE(f);
            EXPECT_EQ(ERROR_CODE(), kInvalidKeyFile);
            EXPECT_EQ(ERROR_TEXT(), "INVALID KEY FILE");
            continue;
        }
        EXPECT_TRUE(
            stops_fatally([&] { SHARE(f); }, kNotDataFile, "T.DAT: not the data file of this set"));
    }
}

// A station whose system lets it only read the files. The permission bits do
// not stop root, so as root the check runs in a child process that has given
// up root.
TEST_F(Opening, ReadOnlyFileGives67AndStaysReadable) {
    {
        auto s = fresh_station(dir);
        s->add("alice");
    }
    for (const auto& entry : fs::directory_iterator(dir.path()))
        fs::permissions(entry.path(), fs::perms(0444));
    fs::permissions(dir.path(), fs::perms(0555));
    auto check = [&]() -> int {
        Station s(dir / "T.DAT");
        SHARE(s.file);
        if (ERROR_CODE() != 67) return 10 + ERROR_CODE() % 100;
        GET(s.file, 1);
        if (ERROR_CODE() != 0 || s.name_text() != "alice") return 2;
        s.set("bob");
        ADD(s.file);
        if (ERROR_CODE() != 5) return 3;
        return 0;
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(check(), 0);
    } else {
        for (fs::path p = dir.path(); p != p.root_path(); p = p.parent_path())
            if (::access(p.c_str(), X_OK) != 0 ||
                (fs::status(p).permissions() & fs::perms::others_exec) == fs::perms::none)
                GTEST_SKIP() << "as root, and " << p << " is closed to an ordinary user";
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
            ::_exit(check());
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    fs::permissions(dir.path(), fs::perms(0755));
}

}  // namespace
}  // namespace files::testing

namespace files::testing {
namespace {

// A file open before fork() is closed in the child, which opens it for
// itself: sharing the parent's descriptors would share its locks.
TEST(Fork, ChildStartsWithTheFileClosed) {
    TempDir dir;
    auto s = fresh_station(dir);
    s->add("parent");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // NEXT serves as the probe because it does not open a closed file, as GET would; its code
        // is saved since SHARE sets a new one.
        NEXT(s->file);
        int code = ERROR_CODE();  // 33: not open here
        SHARE(s->file);
        if (code != 33 || ERROR_CODE() != 0) ::_exit(1);
        s->set("child");
        ADD(s->file);
        ::_exit(ERROR_CODE() == 0 ? 0 : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent kept its file open across the fork; finding this name by key shows that it sees
    // what another process added.
    s->set("child");
    GET(s->file, s->name);
    EXPECT_EQ(ERROR_CODE(), 0);
}

}  // namespace
}  // namespace files::testing
