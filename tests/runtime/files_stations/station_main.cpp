// main() of the test binary: the tests, or (with --station) one more station.
//
// A station reads one command a line on fd 3 and answers each on fd 4 with
// "<kind> <code> <ms> <pointer> <rest>": kind "ok" with ERROR_CODE as code,
// "fatal" with FatalError's code and report, or "bad" when the station itself
// found a fault. Commands:
//   owner X                  later commands use a file set of owner X
//   nomap                    files opened from now on are not mapped, as on a
//                            network file system: every read locks
//   scope | unscope          a ReadScope on the set begins / ends
//   share | create | close | build
//   startup                  SHARE; on 2: CREATE, CLOSE, SHARE (as start-up does)
//   expiry MS | sharewait MS | hold | release
//   add ID GROUP TEXT        ADD of that record
//   get ID | getn N | next | prev | set K (1: id key, 2: group key)
//                            reads answer with the record: "ID GROUP TEXT"
//   put GROUP TEXT           PUT of the current record with new fields
//   delete | check           check: the set walked through both keys
//   stress SEED OPS ME N     random work as station ME of N; leaves its
//                            records in "stress.ME"
//   crash SEED MARKER        endless writes, each told by "B add|put|del ..."
//                            before and "A CODE POINTER" after; never answers
//   quit

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include "runtime/files/fault_env.hpp"
#include "station.hpp"
#include "test_set.hpp"
#include "workloads.hpp"

namespace stations {

namespace {

void write_all(const std::string& s) {
    const char* p = s.data();
    std::size_t left = s.size();
    while (left > 0) {
        ssize_t n = write(4, p, left);
        if (n <= 0) _exit(3);  // the test is gone
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::string answer(const std::string& kind, int code, long ms, int pointer,
                   const std::string& rest) {
    return kind + " " + std::to_string(code) + " " + std::to_string(ms) + " " +
           std::to_string(pointer) + " " + rest + "\n";
}

std::string record_text(OpenSet& set, std::string& kind) {
    Rec r;
    if (!set.read(r)) kind = "bad";
    return r.id + " " + std::to_string(r.group) + " " + r.text;
}

struct Station {
    std::string owner_id = kOwner;
    std::unique_ptr<files::FaultEnv> env;
    std::unique_ptr<OpenSet> open_set;
    std::optional<files::ReadScope> scope;  // ends before its file

    OpenSet& s() {
        if (!open_set) open_set = std::make_unique<OpenSet>(owner_id);
        return *open_set;
    }

    // One command; the answer's kind, code and rest.
    void run(const std::string& verb, std::istringstream& in, std::string& kind, int& code,
             std::string& rest);
};

void Station::run(const std::string& verb, std::istringstream& in, std::string& kind, int& code,
                  std::string& rest) {
    kind = "ok";
    bool reads = false;
    if (verb == "owner") {
        scope.reset();
        open_set.reset();
        in >> owner_id;
    } else if (verb == "nomap") {
        env = std::make_unique<files::FaultEnv>();
        env->set_mapping(false);
        files::set_env(env.get());
    } else if (verb == "scope") {
        scope.emplace(s().file);
    } else if (verb == "unscope") {
        scope.reset();
    } else if (verb == "share") {
        files::SHARE(s().file);
    } else if (verb == "create") {
        files::CREATE(s().file);
    } else if (verb == "close") {
        files::CLOSE(s().file);
    } else if (verb == "build") {
        files::BUILD(s().file);
    } else if (verb == "startup") {
        files::SHARE(s().file);
        if (files::ERROR_CODE() == 2) {
            files::CREATE(s().file);
            files::CLOSE(s().file);
            files::SHARE(s().file);
        }
    } else if (verb == "expiry") {
        int ms = 0;
        in >> ms;
        files::set_hold_expiry_ms(ms);
    } else if (verb == "sharewait") {
        int ms = 0;
        in >> ms;
        files::set_share_wait_ms(ms);
    } else if (verb == "hold") {
        files::HOLD(s().file);
    } else if (verb == "release") {
        files::RELEASE(s().file);
    } else if (verb == "add") {
        Rec r;
        in >> r.id >> r.group >> r.text;
        encode(r, s().buffer);
        files::ADD(s().file);
    } else if (verb == "get") {
        std::string id;
        in >> id;
        put_id(id, s().buffer);
        files::GET(s().file, s().by_id);
        reads = true;
    } else if (verb == "getn") {
        std::int32_t n = 0;
        in >> n;
        files::GET(s().file, n);
        reads = true;
    } else if (verb == "next" || verb == "prev") {
        verb == "next" ? files::NEXT(s().file) : files::PREVIOUS(s().file);
        reads = true;
    } else if (verb == "set") {
        int k = 1;
        in >> k;
        files::SET(k == 1 ? s().by_id : s().by_group);
    } else if (verb == "put") {
        Rec r;
        decode(s().buffer, r);
        in >> r.group >> r.text;
        encode(r, s().buffer);
        files::PUT(s().file);
    } else if (verb == "delete") {
        files::DELETE(s().file);
    } else if (verb == "check") {
        std::map<std::string, Rec> records;
        rest = check_set(s(), &records);
        code = files::ERROR_CODE();
        if (!rest.empty()) {
            kind = "bad";
        } else {
            code = 0;
            rest = std::to_string(records.size());
        }
        return;
    } else if (verb == "stress") {
        rest = stress(s(), in);
        kind = rest.empty() ? "ok" : "bad";
        code = 0;
        return;
    } else if (verb == "crash") {
        crash(s(), in, write_all);
    } else {
        kind = "bad";
        rest = "unknown command " + verb;
        return;
    }
    code = files::ERROR_CODE();
    if (reads && code == 0) rest = record_text(s(), kind);
}

int serve() {
    Station station;
    FILE* commands = fdopen(3, "r");
    if (!commands) return 2;
    char* line = nullptr;
    std::size_t capacity = 0;
    while (getline(&line, &capacity, commands) > 0) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "quit") break;
        auto start = std::chrono::steady_clock::now();
        std::string kind, rest;
        int code = 0;
        try {
            station.run(verb, in, kind, code, rest);
        } catch (const files::FatalError& e) {
            kind = "fatal";
            code = e.code;
            rest = e.what();
        }
        long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
        int pointer = station.open_set ? files::POINTER(station.open_set->file) : 0;
        for (char& c : rest)
            if (c == '\n') c = ' ';
        write_all(answer(kind, code, ms, pointer, rest));
    }
    std::free(line);
    fclose(commands);
    return 0;
}

}  // namespace

int run_station() {
    return serve();
}

}  // namespace stations

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "--station") return stations::run_station();
    signal(SIGPIPE, SIG_IGN);  // a station that died must not take the test with it
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
