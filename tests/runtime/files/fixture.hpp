#pragma once
// A scratch directory and a small declared file for the data-file tests.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files/files.hpp"

namespace files::testing {

// Whether op ends in the fatal report `code`, its text holding `text`.
template <class Op>
::testing::AssertionResult stops_fatally(Op&& op, int code, std::string_view text = {}) {
    try {
        op();
    } catch (const FatalError& e) {
        if (e.code == code && std::string_view(e.what()).find(text) != std::string_view::npos)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "fatal " << e.code << ": " << e.what();
    }
    return ::testing::AssertionFailure() << "no fatal report (error code " << ERROR_CODE() << ")";
}

// The bytes of a file.
inline std::vector<char> bytes_of(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class TempDir {
public:
    TempDir() {
        const char* root = std::getenv("LOANDEX_TEST_TMP");
        std::filesystem::path base = root && *root ? root : "/tmp";
        std::filesystem::create_directories(base);
        std::string tmpl = (base / "files-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A 24-byte record: NAME STRING(10) at 0, NUM LONG at 10, NOTE STRING(10) at 14.
struct Rec {
    char name[10];
    unsigned char num[4];
    char note[10];
};
static_assert(sizeof(Rec) == 24);

// Key 0: NAME, unique, folded. Key 1: NUM then NAME, not folded. Key 2: NUM,
// equal values allowed.
inline FileDecl test_decl(const std::string& path, std::string owner = "TEST") {
    return FileDecl{
        .label = "T",
        .file_name = path,
        .record_length = sizeof(Rec),
        .keys = {{.label = "NAME",
                  .parts = {{0, 10, PartType::String}},
                  .unique = true,
                  .fold_latin = true},
                 {.label = "NUMNAME",
                  .parts = {{10, 4, PartType::Long}, {0, 10, PartType::String}},
                  .unique = false,
                  .fold_latin = false},
                 {.label = "NUM", .parts = {{10, 4, PartType::Long}}, .unique = false}},
        .may_create = true,
        .reuse_deleted = true,
        .owner = std::move(owner),
    };
}

// One station's use of the test file: its own buffer and File.
struct Station {
    explicit Station(const std::string& path, std::string owner = "TEST")
        : file(test_decl(path, std::move(owner)), &rec),
          name(file, 0),
          numname(file, 1),
          num_key(file, 2) {
        clear();
    }
    void clear() {
        std::memset(rec.name, ' ', 10);
        std::memset(rec.num, 0, 4);
        std::memset(rec.note, ' ', 10);
    }
    void set(const std::string& n, std::int32_t num = 0, const std::string& note = "") {
        clear();
        std::memcpy(rec.name, n.data(), std::min<std::size_t>(n.size(), 10));
        auto u = static_cast<std::uint32_t>(num);
        for (int i = 0; i < 4; ++i) rec.num[i] = static_cast<unsigned char>(u >> (8 * i));
        std::memcpy(rec.note, note.data(), std::min<std::size_t>(note.size(), 10));
    }
    std::string name_text() const {
        std::string s(rec.name, 10);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
    std::int32_t num() const {
        std::uint32_t u = 0;
        for (int i = 0; i < 4; ++i) u |= std::uint32_t{rec.num[i]} << (8 * i);
        return static_cast<std::int32_t>(u);
    }
    // Adds a record, expecting success; returns its number.
    std::int32_t add(const std::string& n, std::int32_t num = 0, const std::string& note = "") {
        set(n, num, note);
        ADD(file);
        EXPECT_EQ(ERROR_CODE(), 0) << "ADD " << n;
        return POINTER(file);
    }

    Rec rec{};
    File file;
    Key name, numname, num_key;
};

// Every record along each key, with its number: the whole visible state.
inline std::string dump(Station& s) {
    std::string out;
    for (const Key* k : {&s.name, &s.numname, &s.num_key}) {
        SET(*k);
        for (NEXT(s.file); ERROR_CODE() == 0; NEXT(s.file))
            out += std::to_string(POINTER(s.file)) + ":" + s.name_text() + "/" +
                   std::to_string(s.num()) + "/" + std::string(s.rec.note, 10) + " ";
        out += "| ";
    }
    return out;
}

// A fresh file set in dir, open for shared use by the returned station.
inline std::unique_ptr<Station> fresh_station(const TempDir& dir,
                                              const std::string& name = "T.DAT") {
    auto s = std::make_unique<Station>(dir / name);
    CREATE(s->file);
    EXPECT_EQ(ERROR_CODE(), 0);
    CLOSE(s->file);
    SHARE(s->file);
    EXPECT_EQ(ERROR_CODE(), 0);
    return s;
}

}  // namespace files::testing
