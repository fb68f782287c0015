/*
 * Packs records into 64-byte images sealed with a checksum, and tests a whole file set for
 * agreement with itself. encode and decode work on a raw image; OpenSet ties one such buffer to
 * the file, so what a service reads lands there and read() turns it into a Rec. check_set scans
 * the keys through walk, compares the scans with one another and with reads by record number, then
 * runs the engine's own integrity check. Results of the services come back through ERROR_CODE,
 * which is looked at before the next service runs.
 */
#include "test_set.hpp"

#include <cstring>
#include <set>
#include <tuple>

#include "runtime/files/integrity.hpp"

namespace stations {

namespace {

// Covers bytes 0 to 59, all that precede the sum, so storing the sum does not change its own
// value. The product is meant to wrap at 32 bits.
std::uint32_t checksum(const unsigned char* image) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (std::size_t i = 0; i < kSumOffset; ++i) h = (h ^ image[i]) * 16777619u;
    return h;
}

// Low byte first on any host: 0x01020304 is stored as 04 03 02 01.
void put_long(unsigned char* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Each byte is widened to 32 unsigned bits before its shift; as a plain int, a high byte of 0x80
// or more would reach the sign bit.
std::uint32_t get_long(const unsigned char* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
           std::uint32_t{at[3]} << 24;
}

std::string trimmed(const unsigned char* at, std::size_t size) {
    std::string s(reinterpret_cast<const char*>(at), size);
    // For "AB  " the last non-blank is at 1 and the erase starts at 2. In an all-blank field the
    // search gives npos, npos + 1 wraps to 0, and the result is empty.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

void put_text(const std::string& text, unsigned char* at, std::size_t size) {
    std::memset(at, ' ', size);
    // Text longer than the field is cut to size.
    std::memcpy(at, text.data(), std::min(size, text.size()));
}

}  // namespace

files::FileDecl set_decl(const std::string& owner) {
    using files::PartType;
    // The place of a key in this list is the number OpenSet opens it by: 0 for IDENTITY, 1 for
    // GROUPING.
    return files::FileDecl{
        .label = "STATIONSET",
        .file_name = kDataFile,
        .record_length = kRecordLength,
        .keys = {{.label = "IDENTITY",
                  .parts = {{0, kIdSize, PartType::String}},
                  .unique = true,
                  .fold_latin = true},
                 {.label = "GROUPING",
                  .parts = {{kGroupOffset, 4, PartType::Long}},
                  .unique = false,
                  .fold_latin = true}},
        .may_create = true,
        .reuse_deleted = true,
        .owner = owner,
    };
}

void encode(const Rec& r, unsigned char* image) {
    put_text(r.id, image, kIdSize);
    put_long(image + kGroupOffset, static_cast<std::uint32_t>(r.group));
    put_text(r.text, image + kTextOffset, kTextSize);
    // Must come last, as it sums the fields written above. They fill 12 + 4 + 44 = 60 bytes
    // without a gap, so no stale byte of the buffer gets into the sum.
    put_long(image + kSumOffset, checksum(image));
}

bool decode(const unsigned char* image, Rec& r) {
    r.id = trimmed(image, kIdSize);
    // The casts keep negative groups: -4 is stored as 0xFFFFFFFC and comes back as -4.
    r.group = static_cast<std::int32_t>(get_long(image + kGroupOffset));
    r.text = trimmed(image + kTextOffset, kTextSize);
    // r is filled even when this is false, so a caller can still describe the broken record.
    return get_long(image + kSumOffset) == checksum(image);
}

void put_id(const std::string& id, unsigned char* image) {
    put_text(id, image, kIdSize);
}

// Members are built in the order they are declared: the buffer, the file that uses it, then the
// keys that use the file.
OpenSet::OpenSet(const std::string& owner)
    : file(set_decl(owner), buffer), by_id(file, 0), by_group(file, 1) {}

bool OpenSet::read(Rec& r) {
    bool sound = decode(buffer, r);
    // The number is not part of the image; it is the file's current position, so read() has to run
    // before another service moves it.
    r.recno = files::POINTER(file);
    return sound;
}

std::string folded(const std::string& text) {
    std::string s = text;
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string describe(const Rec& r) {
    return "#" + std::to_string(r.recno) + " " + r.id + " " + std::to_string(r.group) + " " +
           r.text;
}

namespace {

// Reads the whole of one key in one direction; "" or the first fault.
std::string walk(OpenSet& set, const files::Key& key, bool forwards, std::vector<Rec>& out) {
    files::SET(key);
    if (files::ERROR_CODE() != 0) return "SET gave " + std::to_string(files::ERROR_CODE());
    // The bound turns a key whose entries run in a circle into a fault instead of a hang.
    for (std::size_t guard = 0; guard < 10'000'000; ++guard) {
        forwards ? files::NEXT(set.file) : files::PREVIOUS(set.file);
        // 33 marks the end of the scan in both directions.
        if (files::ERROR_CODE() == 33) return "";
        if (files::ERROR_CODE() != 0)
            return "NEXT/PREVIOUS gave " + std::to_string(files::ERROR_CODE());
        Rec r;
        if (!set.read(r)) return "a record with a bad checksum: " + describe(r);
        out.push_back(r);
    }
    return "a key scan that does not end";
}

using IdOrder = std::tuple<std::string, std::int32_t>;
using GroupOrder = std::tuple<std::int32_t, std::int32_t>;

}  // namespace

// Stops at the first fault, and leaves records untouched unless everything held.
std::string check_set(OpenSet& set, std::map<std::string, Rec>* records) {
    std::vector<Rec> by_id, by_id_back, by_group;
    for (auto [key, forwards, out] :
         {std::tuple{&set.by_id, true, &by_id}, std::tuple{&set.by_id, false, &by_id_back},
          std::tuple{&set.by_group, true, &by_group}}) {
        if (auto fault = walk(set, *key, forwards, *out); !fault.empty()) return fault;
    }
    // The comparison is strict, so ids that differ only in case, such as "s1" and "S1", fail here
    // as duplicates.
    for (std::size_t i = 1; i < by_id.size(); ++i)
        if (!(folded(by_id[i - 1].id) < folded(by_id[i].id)))
            return "id key out of order: " + describe(by_id[i - 1]) + " then " + describe(by_id[i]);
    // Equal groups must follow record numbers: (2, 5) then (2, 7) passes, the reverse fails.
    for (std::size_t i = 1; i < by_group.size(); ++i)
        if (!(GroupOrder{by_group[i - 1].group, by_group[i - 1].recno} <
              GroupOrder{by_group[i].group, by_group[i].recno}))
            return "group key out of order: " + describe(by_group[i - 1]) + " then " +
                   describe(by_group[i]);
    std::vector<Rec> reversed(by_id_back.rbegin(), by_id_back.rend());
    if (reversed != by_id) return "the id key read backwards differs from forwards";

    std::map<std::int32_t, Rec> by_number;
    for (const Rec& r : by_id)
        if (!by_number.emplace(r.recno, r).second)
            return "two id entries lead to record #" + std::to_string(r.recno);
    // With equal sizes, no repeats in the group scan and each group entry found by number below,
    // both keys must hold the same records.
    if (by_group.size() != by_number.size())
        return "the keys disagree: " + std::to_string(by_id.size()) + " id entries, " +
               std::to_string(by_group.size()) + " group entries";
    for (const Rec& r : by_group) {
        auto it = by_number.find(r.recno);
        if (it == by_number.end() || !(it->second == r))
            return "group entry without its id entry: " + describe(r);
    }
    // Reading by record number finds exactly the keyed records.
    std::int32_t top = by_number.empty() ? 0 : by_number.rbegin()->first;
    // Gaps must read as 35, and so must two numbers past the last record: with records 1 and 3,
    // numbers 2, 4 and 5 have to be missing.
    for (std::int32_t n = 1; n <= top + 2; ++n) {
        files::GET(set.file, n);
        auto it = by_number.find(n);
        if (it == by_number.end()) {
            if (files::ERROR_CODE() != 35)
                return "record #" + std::to_string(n) + " is in no key but GET gave " +
                       std::to_string(files::ERROR_CODE());
            continue;
        }
        Rec r;
        if (files::ERROR_CODE() != 0 || !set.read(r) || !(r == it->second))
            return "GET #" + std::to_string(n) + " does not give its keyed record " +
                   describe(it->second);
    }
    // Returns on its first pass, so only the first problem is reported; an empty list falls
    // through.
    for (const std::string& problem : files::check_integrity(set.file.decl()))
        return "integrity check: " + problem;
    if (records) {
        records->clear();
        for (const Rec& r : by_id) (*records)[r.id] = r;
    }
    return "";
}

}  // namespace stations
