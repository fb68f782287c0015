#pragma once
// The file set the station tests share: records that carry a checksum over
// the rest, so a half-written record shows, with a unique text key and a
// signed LONG key whose equal values follow record numbers.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/files/files.hpp"

namespace stations {

constexpr std::size_t kIdSize = 12;
constexpr std::size_t kGroupOffset = 12;
constexpr std::size_t kTextOffset = 16;
constexpr std::size_t kTextSize = 44;
constexpr std::size_t kSumOffset = 60;
constexpr std::size_t kRecordLength = 64;
constexpr const char* kOwner = "QAST";
constexpr const char* kDataFile = "ST.DAT";

struct Rec {
    std::int32_t recno = 0;
    std::string id;  // no blanks, at most kIdSize
    std::int32_t group = 0;
    std::string text;  // no blanks, at most kTextSize
    bool operator==(const Rec&) const = default;
};

files::FileDecl set_decl(const std::string& owner = kOwner);

// The record image of r, blank-padded, with its checksum.
void encode(const Rec& r, unsigned char* image);
// False when the checksum does not match the rest of the image.
bool decode(const unsigned char* image, Rec& r);
// The id field of the image set to id, the rest left alone (for GET by key).
void put_id(const std::string& id, unsigned char* image);

// One station's view of the set: its record buffer, file and keys.
struct OpenSet {
    explicit OpenSet(const std::string& owner = kOwner);
    unsigned char buffer[kRecordLength] = {};
    files::File file;
    files::Key by_id;
    files::Key by_group;
    // The current buffer as a record (recno: POINTER); false on a bad checksum.
    bool read(Rec& r);
};

// Walks an open set through the services: both keys forwards in key order,
// the id key backwards too, every record's checksum, the keys agreeing with
// each other and with reading by record number; then the engine's integrity
// check of the files. Returns "" when all holds, else the first fault; fills
// records (by id) when given.
std::string check_set(OpenSet& set, std::map<std::string, Rec>* records = nullptr);

// Latin a-z folded, as the keys compare.
std::string folded(const std::string& text);

std::string describe(const Rec& r);

}  // namespace stations
