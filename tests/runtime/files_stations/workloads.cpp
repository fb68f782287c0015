/*
 * Drives one station's work on a set that several processes may have open at once. The random loop
 * and the endless writer each keep a map of the records they expect, update it beside their own
 * writes and pick later targets from it; the group scan only reads and counts. Random draws come
 * from a generator seeded by the command, so a seed repeats its draws, while other stations may
 * still change what the set holds. The first fault ends the work and is told as text.
 */
#include "workloads.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <random>

#include "runtime/files/files.hpp"

namespace stations {

namespace {

// "<prefix><a>-<b, five digits>": unique per (a, b) and ordered by b.
std::string id_of(char prefix, int a, int b) {
    std::string digits = std::to_string(b);
    // Pads to five digits, so that text order is number order: id_of('S', 3, 42) gives "S3-00042".
    // The min keeps the unsigned subtraction from wrapping once b has more than five digits; such
    // an id is longer and no longer sorts by b.
    return prefix + std::to_string(a) + "-" +
           std::string(5 - std::min<std::size_t>(5, digits.size()), '0') + digits;
}

}  // namespace

std::string stress(OpenSet& set, std::istringstream& in) {
    unsigned seed = 0;
    int ops = 0, me = 0, stations = 1;
    in >> seed >> ops >> me >> stations;
    std::mt19937 rng(seed);
    // Gives 0 to n - 1. n must be above zero, so callers make sure that a map is not empty before
    // they pass its size.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    files::SHARE(set.file);
    if (files::ERROR_CODE() != 0) return "SHARE gave " + std::to_string(files::ERROR_CODE());
    std::map<std::string, Rec> mine;
    int added = 0;
    auto fresh = [&](Rec& r) {
        // Groups run from -4 to 4, so the signed key is tried on both sides of zero and many
        // records share a value.
        r.group = pick(9) - 4;
        r.text = "T" + std::to_string(me) + "x" + std::to_string(rng());
    };
    // Besides comparing, this leaves the wanted record current in the file, which the PUT and
    // DELETE after it rely on. The comparison includes the record number, so a record that turned
    // up under another number is a fault too.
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
        // With fewer than two records the station adds whatever the roll, so the branches that
        // pick from the map never call pick(0).
        if (roll < 30 || mine.size() < 2) {
            Rec r;
            // The counter only grows, so the id of a deleted record is not used again and must
            // stay missing for the rest of the run.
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
            // The copy keeps the id and record number; only group and text change. The whole image
            // is encoded again, which also renews its checksum.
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
            // Copied before the erase, which destroys the key that the iterator refers to.
            std::string id = it->first;
            mine.erase(it);
            put_id(id, set.buffer);
            files::GET(set.file, set.by_id);
            if (files::ERROR_CODE() != 35) return "deleted " + id + " still found";
        } else if (roll < 85) {
            int owner = pick(stations);
            // About three in ten operations add, so ops / 3 roughly covers the numbers in use:
            // with 100 operations it draws 0 to 32, some present and some not. The max keeps pick
            // from getting zero when ops is below 3.
            std::string id = id_of('S', owner, pick(std::max(1, ops / 3)));
            put_id(id, set.buffer);
            files::GET(set.file, set.by_id);
            Rec r;
            auto own = mine.find(id);
            if (files::ERROR_CODE() == 0) {
                if (!set.read(r) || folded(r.id) != folded(id))
                    return "GET " + id + " read " + describe(r);
                // Another station may add, change or delete its record at any moment, so a foreign
                // id may be found or missing and only has to be whole and the right one. An own id
                // must agree with the map both ways.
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
            // At most 40 steps, so one scan stays short on a large set; code 33 means there is
            // nothing further in that direction.
            for (int i = 0; i < 40; ++i) {
                forwards ? files::NEXT(set.file) : files::PREVIOUS(set.file);
                if (files::ERROR_CODE() == 33) break;
                Rec r;
                if (files::ERROR_CODE() != 0)
                    return "scan gave " + std::to_string(files::ERROR_CODE());
                if (!set.read(r)) return "scan read a broken record " + describe(r);
                if (!first) {
                    // Equal groups are ordered by record number: (2, 7) then (2, 9) is right
                    // forwards and wrong backwards. Ids are folded first because the key compares
                    // them that way.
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
    // Reached only when no fault was found. The record numbers go out as well, so the file tells
    // where each record should be.
    std::ofstream out("stress." + std::to_string(me));
    for (const auto& [id, r] : mine)
        out << r.recno << ' ' << id << ' ' << r.group << ' ' << r.text << '\n';
    files::CLOSE(set.file);
    return out ? "" : "cannot write the station's records";
}

std::string wholes(OpenSet& set, std::istringstream& in, std::string& seen) {
    int k = 0;
    in >> k;
    std::map<int, int> groups;
    // The set must be open already; unlike the other two workloads, this one does not SHARE it.
    files::SET(set.by_group);
    for (files::NEXT(set.file); files::ERROR_CODE() == 0; files::NEXT(set.file)) {
        Rec r;
        if (!set.read(r)) return "a record read half written: " + describe(r);
        // Counting in a single scan is what shows a batch seen in part: with K = 5, a group met
        // three times gives "found 3 records of group" and its number.
        ++groups[r.group];
    }
    if (files::ERROR_CODE() != 33) return "NEXT gave " + std::to_string(files::ERROR_CODE());
    for (auto [group, count] : groups)
        if (count != k)
            return "found " + std::to_string(count) + " records of group " + std::to_string(group);
    seen = std::to_string(groups.size());
    return "";
}

void crash(OpenSet& set, std::istringstream& in,
           const std::function<void(const std::string&)>& tell) {
    unsigned seed = 0;
    std::string marker;
    in >> seed >> marker;
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    files::SHARE(set.file);
    std::map<std::string, Rec> model;
    // The walk also fills the model, so a run can carry on from whatever records an earlier one
    // left in the set.
    std::string fault = files::ERROR_CODE() == 0
                            ? check_set(set, &model)
                            : "SHARE gave " + std::to_string(files::ERROR_CODE());
    if (!fault.empty()) {
        tell("X " + fault + "\n");
        return;
    }
    for (int n = 0;; ++n) {
        int roll = pick(100);
        Rec r;
        std::string what;
        // Keeps the set small, so records are often rewritten and deleted. From 4 to 15 records a
        // roll below 40 adds, 40 to 74 puts and the rest deletes; at 16 or more, every roll below
        // 75 puts.
        if (model.size() < 4 || (roll < 40 && model.size() < 16)) {
            // The remainder has at most five digits, so letter, seed, dash and a five-digit n fill
            // at most the 12 characters of an id. n counts every pass, so ids do not repeat within
            // a run.
            r.id = id_of(marker[0], static_cast<int>(seed % 100000), n);
            r.group = pick(7) - 3;
            r.text = marker + std::to_string(rng());
            what = "add";
        } else {
            auto it = std::next(model.begin(), pick(static_cast<int>(model.size())));
            // PUT and DELETE work on the current record, so it is fetched before the write is
            // announced.
            put_id(it->first, set.buffer);
            files::GET(set.file, set.by_id);
            if (files::ERROR_CODE() != 0) {
                tell("X GET " + it->first + " gave " + std::to_string(files::ERROR_CODE()) + "\n");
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
        // Told before the write starts, so after a kill a B line without its A line marks the one
        // write whose outcome is open. For a delete, the group and text are those the record had.
        tell("B " + what + " " + r.id + " " + std::to_string(r.group) + " " + r.text + "\n");
        if (what == "del") {
            files::DELETE(set.file);
            model.erase(r.id);
        } else {
            encode(r, set.buffer);
            what == "add" ? files::ADD(set.file) : files::PUT(set.file);
            r.recno = files::POINTER(set.file);
            model[r.id] = r;
        }
        tell("A " + std::to_string(files::ERROR_CODE()) + " " +
             std::to_string(files::POINTER(set.file)) + "\n");
    }
}

}  // namespace stations
