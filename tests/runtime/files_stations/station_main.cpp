// main() of the test binary: the tests, or (with --station) one more station.
//
// A station reads one command a line and answers each with one line
// (test_support::serve, tests/support/station.hpp). Commands:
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
//   begin | commit           a batch begins / is committed (its code)
//   wholes K                 one scan along the group key, each group of K
//                            records; answers the number of groups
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

// The streaming commands' lines go straight to the answers' pipe.
void write_all(const std::string& s) {
    const char* p = s.data();
    std::size_t left = s.size();
    while (left > 0) {
        ssize_t n = write(test_support::kAnswerFd, p, left);
        if (n <= 0) _exit(3);  // the test is gone
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::string record_text(OpenSet& set, std::string& kind) {
    Rec r;
    if (!set.read(r)) kind = "bad";
    return r.id + " " + std::to_string(r.group) + " " + r.text;
}

struct SetCommands final : test_support::Commands {
    std::string owner_id = kOwner;
    std::unique_ptr<files::FaultEnv> env;
    std::unique_ptr<OpenSet> open_set;
    std::optional<files::ReadScope> scope;  // ends before its file
    std::optional<files::Batch> batch;      // so too

    OpenSet& s() {
        if (!open_set) open_set = std::make_unique<OpenSet>(owner_id);
        return *open_set;
    }

    test_support::Answer run(const std::string& verb, std::istringstream& in) override {
        test_support::Answer a;
        try {
            run(verb, in, a.kind, a.code, a.rest);
        } catch (const files::FatalError& e) {
            a = {"fatal", e.code, 0, e.what()};
        }
        a.pointer = open_set ? files::POINTER(open_set->file) : 0;
        return a;
    }
    // One command; the answer's kind, code and rest.
    void run(const std::string& verb, std::istringstream& in, std::string& kind, int& code,
             std::string& rest);
};

void SetCommands::run(const std::string& verb, std::istringstream& in, std::string& kind, int& code,
                      std::string& rest) {
    kind = "ok";
    bool reads = false;
    if (verb == "owner") {
        batch.reset();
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
    } else if (verb == "begin") {
        batch.emplace(s().file);
    } else if (verb == "commit") {
        if (!batch) {
            kind = "bad";
            rest = "no batch";
            return;
        }
        batch->commit();
        code = files::ERROR_CODE();
        batch.reset();
        return;
    } else if (verb == "wholes") {
        std::string seen;
        const std::string fault = wholes(s(), in, seen);
        kind = fault.empty() ? "ok" : "bad";
        rest = fault.empty() ? seen : fault;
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

}  // namespace

}  // namespace stations

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "--station") {
        stations::SetCommands commands;
        return test_support::serve(commands, test_support::kCommandFd, test_support::kAnswerFd);
    }
    signal(SIGPIPE, SIG_IGN);  // a station that died must not take the test with it
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
