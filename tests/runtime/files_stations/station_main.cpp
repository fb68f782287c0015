// main() of the test binary: the tests, or (with --station) one more station.
//
// A station reads one command a line on fd 3 and answers each on fd 4 with
// "<kind> <code> <ms> <pointer> <rest>": kind "ok" with ERROR_CODE as code,
// "fatal" with FatalError's code and report, or "bad" when the station itself
// found a fault. Commands:
//   owner X                  later commands use a file set of owner X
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
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string_view>

#include "station.hpp"
#include "test_set.hpp"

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
    std::unique_ptr<OpenSet> open_set;

    OpenSet& s() {
        if (!open_set) open_set = std::make_unique<OpenSet>(owner_id);
        return *open_set;
    }

    std::string stress(std::istringstream& in);
    void crash(std::istringstream& in);
    // One command; the answer's kind, code and rest.
    void run(const std::string& verb, std::istringstream& in, std::string& kind, int& code,
             std::string& rest);
};

void Station::run(const std::string& verb, std::istringstream& in, std::string& kind, int& code,
                  std::string& rest) {
    kind = "ok";
    bool reads = false;
    if (verb == "owner") {
        open_set.reset();
        in >> owner_id;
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
        rest = stress(in);
        kind = rest.empty() ? "ok" : "bad";
        code = 0;
        return;
    } else if (verb == "crash") {
        crash(in);
    } else {
        kind = "bad";
        rest = "unknown command " + verb;
        return;
    }
    code = files::ERROR_CODE();
    if (reads && code == 0) rest = record_text(s(), kind);
}

// "<prefix><a>-<b, five digits>": unique per (a, b) and ordered by b.
std::string id_of(char prefix, int a, int b) {
    std::string digits = std::to_string(b);
    return prefix + std::to_string(a) + "-" +
           std::string(5 - std::min<std::size_t>(5, digits.size()), '0') + digits;
}

// Random ADD, PUT, DELETE, GET and key scans among other stations doing the
// same. Each station changes only its own records, so it knows what each of
// them must read back; any record it reads must be whole.
std::string Station::stress(std::istringstream& in) {
    unsigned seed = 0;
    int ops = 0, me = 0, stations = 1;
    in >> seed >> ops >> me >> stations;
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    OpenSet& set = s();
    files::SHARE(set.file);
    if (files::ERROR_CODE() != 0) return "SHARE gave " + std::to_string(files::ERROR_CODE());
    std::map<std::string, Rec> mine;
    int added = 0;
    auto fresh = [&](Rec& r) {
        r.group = pick(9) - 4;
        r.text = "T" + std::to_string(me) + "x" + std::to_string(rng());
    };
    auto get_mine = [&](const Rec& want) -> std::string {
        put_id(want.id, set.buffer);
        files::GET(set.file, set.by_id);
        Rec r;
        if (files::ERROR_CODE() != 0)
            return "own record " + want.id + " not found: " + std::to_string(files::ERROR_CODE());
        if (!set.read(r) || !(r == want))
            return "own record reads " + describe(r) + ", written " + describe(want);
        return "";
    };
    for (int op = 0; op < ops; ++op) {
        int roll = pick(100);
        if (roll < 30 || mine.size() < 2) {
            Rec r;
            r.id = id_of('S', me, added++);
            fresh(r);
            encode(r, set.buffer);
            files::ADD(set.file);
            if (files::ERROR_CODE() != 0) return "ADD gave " + std::to_string(files::ERROR_CODE());
            r.recno = files::POINTER(set.file);
            mine[r.id] = r;
            files::GET(set.file, r.recno);
            Rec back;
            if (files::ERROR_CODE() != 0 || !set.read(back) || !(back == r))
                return "GET by number after ADD: " + describe(back) + ", added " + describe(r);
        } else if (roll < 60) {
            auto it = std::next(mine.begin(), pick(static_cast<int>(mine.size())));
            if (auto fault = get_mine(it->second); !fault.empty()) return fault;
            Rec r = it->second;
            fresh(r);
            encode(r, set.buffer);
            files::PUT(set.file);
            if (files::ERROR_CODE() != 0) return "PUT gave " + std::to_string(files::ERROR_CODE());
            it->second = r;
        } else if (roll < 70) {
            auto it = std::next(mine.begin(), pick(static_cast<int>(mine.size())));
            if (auto fault = get_mine(it->second); !fault.empty()) return fault;
            files::DELETE(set.file);
            if (files::ERROR_CODE() != 0)
                return "DELETE gave " + std::to_string(files::ERROR_CODE());
            std::string id = it->first;
            mine.erase(it);
            put_id(id, set.buffer);
            files::GET(set.file, set.by_id);
            if (files::ERROR_CODE() != 35) return "deleted " + id + " still found";
        } else if (roll < 85) {
            int owner = pick(stations);
            std::string id = id_of('S', owner, pick(std::max(1, ops / 3)));
            put_id(id, set.buffer);
            files::GET(set.file, set.by_id);
            Rec r;
            auto own = mine.find(id);
            if (files::ERROR_CODE() == 0) {
                if (!set.read(r) || folded(r.id) != folded(id))
                    return "GET " + id + " read " + describe(r);
                if (owner == me && (own == mine.end() || !(own->second == r)))
                    return "GET of own " + id + " read " + describe(r);
            } else if (files::ERROR_CODE() != 35 || own != mine.end()) {
                return "GET " + id + " gave " + std::to_string(files::ERROR_CODE());
            }
        } else {
            bool by_id = pick(2) == 0;
            bool forwards = pick(2) == 0;
            files::SET(by_id ? set.by_id : set.by_group);
            Rec last;
            bool first = true;
            for (int i = 0; i < 40; ++i) {
                forwards ? files::NEXT(set.file) : files::PREVIOUS(set.file);
                if (files::ERROR_CODE() == 33) break;
                Rec r;
                if (files::ERROR_CODE() != 0)
                    return "scan gave " + std::to_string(files::ERROR_CODE());
                if (!set.read(r)) return "scan read a broken record " + describe(r);
                if (!first) {
                    bool ordered =
                        by_id ? folded(last.id) < folded(r.id)
                              : std::pair{last.group, last.recno} < std::pair{r.group, r.recno};
                    if (ordered != forwards)
                        return "scan out of order: " + describe(last) + " then " + describe(r);
                }
                if (auto own = mine.find(r.id); own != mine.end() && !(own->second == r))
                    return "scan read own " + describe(r) + ", written " + describe(own->second);
                last = r;
                first = false;
            }
        }
    }
    std::ofstream out("stress." + std::to_string(me));
    for (const auto& [id, r] : mine)
        out << r.recno << ' ' << id << ' ' << r.group << ' ' << r.text << '\n';
    files::CLOSE(set.file);
    return out ? "" : "cannot write the station's records";
}

// Writes until killed, telling the test before and after every write.
void Station::crash(std::istringstream& in) {
    unsigned seed = 0;
    std::string marker;
    in >> seed >> marker;
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    OpenSet& set = s();
    files::SHARE(set.file);
    std::map<std::string, Rec> model;
    std::string fault = files::ERROR_CODE() == 0
                            ? check_set(set, &model)
                            : "SHARE gave " + std::to_string(files::ERROR_CODE());
    if (!fault.empty()) {
        write_all("X " + fault + "\n");
        return;
    }
    for (int n = 0;; ++n) {
        int roll = pick(100);
        Rec r;
        std::string what;
        if (model.size() < 4 || (roll < 40 && model.size() < 16)) {
            r.id = id_of(marker[0], static_cast<int>(seed % 100000), n);
            r.group = pick(7) - 3;
            r.text = marker + std::to_string(rng());
            what = "add";
        } else {
            auto it = std::next(model.begin(), pick(static_cast<int>(model.size())));
            put_id(it->first, set.buffer);
            files::GET(set.file, set.by_id);
            if (files::ERROR_CODE() != 0) {
                write_all("X GET " + it->first + " gave " + std::to_string(files::ERROR_CODE()) +
                          "\n");
                return;
            }
            r = it->second;
            if (roll < 75) {
                r.group = pick(7) - 3;
                r.text = marker + std::to_string(rng());
                what = "put";
            } else {
                what = "del";
            }
        }
        write_all("B " + what + " " + r.id + " " + std::to_string(r.group) + " " + r.text + "\n");
        if (what == "del") {
            files::DELETE(set.file);
            model.erase(r.id);
        } else {
            encode(r, set.buffer);
            what == "add" ? files::ADD(set.file) : files::PUT(set.file);
            r.recno = files::POINTER(set.file);
            model[r.id] = r;
        }
        write_all("A " + std::to_string(files::ERROR_CODE()) + " " +
                  std::to_string(files::POINTER(set.file)) + "\n");
    }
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
