// Writes the seed inputs of every fuzz target under DIR/<target>/: key
// sequences of each protocol the decoder speaks, help files, field texts, and
// file sets made by the services themselves (the pages are authenticated, so
// only sets the services wrote get past the first check): empty and filled,
// with deep key trees, sealed and plain (as benchmark sets are: the
// structures behind the cipher are reached only through these), one missing
// a key file, and ones a station left in the middle of a commit with its
// journal hot.
//
// Usage: fuzz_seeds DIR

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/file_set.hpp"
#include "runtime/files/env.hpp"
#include "runtime/files/fault_env.hpp"
#include "runtime/files/files.hpp"
#include "runtime/files/key_tree.hpp"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& file, std::string_view bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string with_choices(std::uint8_t choices, std::string_view rest) {
    return std::string(1, static_cast<char>(choices)) + std::string(rest);
}

void decoder_seeds(const fs::path& dir) {
    struct Seed {
        const char* name;
        std::uint8_t choices;  // bit 0 CP866; bits 1-2 the console's modifiers
        std::string_view bytes;
    };
    static const Seed seeds[] = {
        {"csi-ss3", 0, "\x1b[A\x1b[1;5D\x1bOP\x1bOQ\x1b[15~\x1b[5;5~\x1b[H\x1b[4~"},
        {"rxvt", 0, "\x1b[5^\x1b[6$\x1b[2@\x1b[a\x1bOd\x1b[11~"},
        {"kitty", 0, "\x1b[13;5u\x1b[27;5u\x1b[1089::99;5u\x1b[57399u\x1b[97;1u\x1b[1103u"},
        {"modify-other-keys", 0, "\x1b[27;5;13~\x1b[27;5;27~\x1b[27;2;65~"},
        {"paste", 0, "\x1b[200~pasted\x1b[A\r\tтекст\x1b[201~a"},
        {"paste-unended", 0, "\x1b[200~no end"},
        {"utf8", 0, "Привет ☃ \xd0\x28 \xe2\x82 \xf0\x9f\x98\x80 \xc0\xaf"},
        {"cp866", 1, "\x8f\xe0\xa8\xa2\xa5\xe2\xff\x80"},
        {"stray-esc", 0, "\x1b\x1b[A\x1bx\x1b\x1b\x1b"},
        {"strings", 0, "\x1b]11;rgb:0000/0000/0000\x07\x1bP1$r0m\x1b\\\x1b_x\x1b\\z"},
        {"replies", 0, "\x1b[12;40R\x1b[?1;2c\x1b[>0;1u\x1b[?2004;1$y"},
        {"linux-console", 4, "\x1b[[A\x1b[[E\r\n\x1b\x1b[23~\x1b[5~"},
        {"console-shift", 2, "\x1b[23~\x1b[[A\t"},
        {"long-params", 0, "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17~x\x1b[99999999999999u"},
        {"controls", 0, "\r\n\n\x7f\x08\x01\x1a\x18\x1b[1\x7f;5A"},
    };
    for (const Seed& s : seeds) write(dir / s.name, with_choices(s.choices, s.bytes));
}

void help_seeds(const fs::path& dir) {
    struct Seed {
        const char* name;
        std::string_view topic;
        std::string_view file;
    };
    static const Seed seeds[] = {
        {"plain", "MAIN",
         "LOANDEX HELP 1\n[MAIN]\n\n  The main menu.\n  Second line.\n\n[OTHER]\nx\n"},
        {"crlf", "B", "LOANDEX HELP 1\r\n[A]\r\na\r\n[B]\r\n b \r\n"},
        {"last", "END", "LOANDEX HELP 1\n[END]\nno line break at the end"},
        {"empty-topic", "", "LOANDEX HELP 1\n[]\n[x]\n"},
        {"blank-topic", "T", "LOANDEX HELP 1\n[T]\n   \n\n[U]\n"},
        {"wide", "W",
         "LOANDEX HELP 1\n[W]\n"
         "a line far wider than the screen of eighty columns, so the window has to "
         "be cut to fit it\n"},
        {"tall", "H",
         "LOANDEX HELP 1\n[H]\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n"
         "18\n19\n20\n21\n22\n23\n24\n25\n26\n27\n28\n"},
        {"no-header", "MAIN", "LOANDEX HELP 2\n[MAIN]\nx\n"},
    };
    for (const Seed& s : seeds) {
        std::string input(1, static_cast<char>(s.topic.size()));
        input += s.topic;
        input += s.file;
        write(dir / s.name, input);
    }
}

void picture_seeds(const fs::path& dir) {
    struct Seed {
        const char* name;
        std::uint8_t choices;  // bits 0-2 the picture and variable; bits 3-7 width - 1
        std::string_view text;
    };
    static const Seed seeds[] = {
        {"date", 0, " 1-01-72"},
        {"date-2071", 0, "31-12-71"},
        {"date-leap", 1, "29-02-00"},
        {"date-blank", 0, "  -  -  "},
        {"date-spaces", 1, " 5  3 99"},
        {"phone", 2, "12-34-56"},
        {"phone-blank", 2, " 1- 2-  "},
        {"text", 3 | (9 << 3), "\x0aPetrov    "},
        {"number", 4 | (5 << 3), "  -12 "},
        {"number-plus", 4 | (2 << 3), "+5"},
        {"number-wide", 4 | (10 << 3), "2147483647"},
        {"short", 5 | (4 << 3), "32767"},
    };
    for (const Seed& s : seeds) write(dir / s.name, with_choices(s.choices, s.text));
}

// ---- File sets ---------------------------------------------------------------

struct SetSeed {
    const char* name;
    std::uint8_t choices;
    int records;
    bool plain;
    int deletes;  // of the first records, so free slots are chained
};

void fill_record(unsigned char* buffer, std::uint8_t choices, int i) {
    const bool loans = choices & fuzz::kLoans;
    std::memset(buffer, ' ', loans ? 58 : 94);
    const std::string name = "member" + std::to_string(i);
    if (loans) {
        const std::string subject = "thing " + std::to_string(i);
        std::memcpy(buffer, subject.data(), subject.size());
        std::memcpy(buffer + 30, i % 2 ? "ann" : "BOB", 3);
        std::memcpy(buffer + 40, name.data(), name.size());
        const std::int32_t due = 80000 + (i * 37) % 11;
        std::memcpy(buffer + 50, &due, 4);
        std::memcpy(buffer + 54, &due, 4);
    } else {
        std::memcpy(buffer, name.data(), name.size());
        std::memcpy(buffer + 10, "Full Name", 9);
        buffer[90] = static_cast<unsigned char>(i);
    }
}

// Makes the set in DIR with the services, small nodes for deep trees.
void make_set(const fs::path& data_file, const SetSeed& s) {
    files::set_scrambling_for_benchmarks(!s.plain);
    files::set_max_node_entries(3);
    unsigned char buffer[128] = {};
    files::File file(fuzz::decl_for(s.choices, data_file), buffer);
    files::CREATE(file);
    for (int i = 0; i < s.records; ++i) {
        fill_record(buffer, s.choices, i);
        files::ADD(file);
    }
    for (int i = 1; i <= s.deletes; ++i) {
        files::GET(file, i);
        if (files::ERROR_CODE() == 0) files::DELETE(file);
    }
    files::CLOSE(file);
    files::set_max_node_entries(0);
    files::set_scrambling_for_benchmarks(true);
}

// A station that stops after `writes` writes of one more ADD, as a station
// killed there: its journal is left hot for the next one to roll back.
void stop_in_commit(const fs::path& data_file, std::uint8_t choices, int writes) {
    files::FaultEnv env;
    files::set_env(&env);
    files::set_max_node_entries(3);  // the ADD splits a leaf
    {
        unsigned char buffer[128] = {};
        files::File file(fuzz::decl_for(choices, data_file), buffer);
        files::SHARE(file);
        env.stop_after(writes);
        fill_record(buffer, choices, 99);
        try {
            files::ADD(file);
        } catch (const files::FatalError&) {
            // the station died here
        }
    }
    files::set_max_node_entries(0);
    files::set_env(nullptr);
}

void file_set_seeds(const fs::path& dir) {
    files::set_sync_commits(false);
    static const SetSeed seeds[] = {
        {"members-empty", 0, 0, false, 0},
        {"members", fuzz::kCheck, 7, false, 2},
        {"members-plain", fuzz::kBuild, 7, true, 2},
        {"loans", fuzz::kLoans, 6, false, 1},
        {"loans-plain", fuzz::kLoans | fuzz::kCheck, 6, true, 1},
        {"loans-plain-build", fuzz::kLoans | fuzz::kBuild, 4, true, 0},
    };
    const fs::path work =
        fs::temp_directory_path() / ("loandex-seeds-" + std::to_string(::getpid()));
    auto fresh = [&] {
        fs::remove_all(work);
        fs::create_directories(work);
        return work / "F.DAT";
    };
    for (const SetSeed& s : seeds) {
        const fs::path data = fresh();
        make_set(data, s);
        // A journal that is not hot only holds pages of commits done.
        write(dir / s.name, fuzz::join_parts(s.choices, data, false));
    }
    {
        const fs::path data = fresh();
        make_set(data, {"", 0, 3, true, 0});
        fs::remove(fs::path(data).replace_extension(".K01"));
        // Without its key file the set needs rebuilding.
        write(dir / "members-no-key-file", fuzz::join_parts(0, data));
    }
    for (bool plain : {true, false}) {
        for (int writes : {1, 2, 4}) {
            const fs::path data = fresh();
            const std::uint8_t choices = fuzz::kLoans | fuzz::kCheck;
            make_set(data, {"", choices, 3, plain, 0});
            stop_in_commit(data, choices, writes);
            write(dir / ("loans-hot-journal-" + std::string(plain ? "plain-" : "") +
                         std::to_string(writes)),
                  fuzz::join_parts(choices, data));
        }
    }
    fs::remove_all(work);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const fs::path dir = argv[1];
    decoder_seeds(dir / "decoder");
    help_seeds(dir / "help");
    picture_seeds(dir / "pictures");
    file_set_seeds(dir / "files");
    return 0;
}
