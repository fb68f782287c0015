#pragma once
// What every file of a set shares on disk (FORMAT.md): 4096-byte pages, and
// page 0's 128-byte plain prefix (magic, format version, file index, set id,
// salt, owner check, change counter, flags, key derivation cost), which is
// the associated data of the rest of that page. The data file's page 0 also
// has two plain bytes outside the prefix that commits and rollbacks move: the
// commit mark and the epoch.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "runtime/files/cipher.hpp"
#include "runtime/files/env.hpp"
#include "runtime/files/owner_key.hpp"

namespace files {

inline constexpr std::size_t kPageSize = 4096;
inline constexpr std::size_t kPrefixSize = 128;
// New sets are made in kFormatVersion; sets of every version from
// kOldestFormat on are read and written in their own. Format 3 differs from
// 4 only in the sealing units of data pages (record_file.hpp); 4 from 5 in
// its journal and its key files' stamps.
inline constexpr std::uint32_t kFormatVersion = 5;
inline constexpr std::uint32_t kOldestFormat = 3;
// From format 5 on, a set's journal is authenticated under the set's key and
// bound to the data file's state (journal.hpp), and its key files carry the
// stamp of the state they were made for (pager.hpp).
inline constexpr std::uint32_t kBoundFormat = 5;

using SetId = std::array<unsigned char, 16>;

inline constexpr std::uint32_t kPlainPages = 1;
inline constexpr std::uint64_t kNoEpoch = ~std::uint64_t{0};
inline constexpr std::size_t kCounter = 64;  // the change counter in the prefix (8 bytes)
// Plain bytes of the data file's page 0 outside its associated data:
inline constexpr std::size_t kCommitMark = 80;  // a commit's or rollback's stage (below)
inline constexpr std::size_t kEpoch = 88;       // 8 bytes, up by one at every commit and
                                                // every rollback: never repeats
// The same 8 bytes of a key file's page 0 hold its stamp (format 5): the
// state of its data file it was last written for (pager.hpp).
inline constexpr std::size_t kKeyStamp = kEpoch;
// The commit mark. A commit or a rollback sets it to kMarkUnderWay as it
// writes the data file's page 0 (its first page), to kMarkWritten once every
// page is written (synced with them), and clears it after the journal's
// commit point. While it is kMarkUnderWay the files may be between two
// states and only the journal can undo that; any other value than the three
// counts as kMarkUnderWay.
inline constexpr unsigned char kMarkClear = 0;
inline constexpr unsigned char kMarkUnderWay = 1;
inline constexpr unsigned char kMarkWritten = 2;

// Pages are sealed in units (cipher.hpp): page 0 of every file and the key
// files' pages whole, the data file's pages 1.. in units of a few slots
// (record_file.hpp), so that reading a record opens little more.
inline constexpr std::size_t kWholePage = kPageSize;  // as a unit: one for the page
// Page 0: the prefix, a sealed area of kHeadSealed bytes, then zeros (a
// header needs little room, and a commit seals the data file's page 0 again).
inline constexpr std::size_t kHeadSealed = 896;
inline constexpr std::size_t kBodySize = Cipher::text_room(kHeadSealed, kWholePage);
inline constexpr std::size_t kPayloadSize =
    Cipher::text_room(kPageSize, kWholePage);  // key pages 1..
// From format 5 on, stamps tie each key file to the state of its data file
// it was written for: every commit that changes a key file draws a new
// stamp, kept in the data file's body at stamp_at(k) for key file k (sealed
// with it) and in the key file's prefix at kKeyStamp (plain, outside the
// page's associated data, so that a commit writes it as 8 bytes rather than
// sealing and writing the page again). A key file whose stamp is not the
// data file's for it (a copy from another moment) is never used.
// Declarations stay below kStampArea.
inline constexpr std::size_t kMaxStampedKeys = 48;
inline constexpr std::size_t kStampArea = 8 * kMaxStampedKeys;
constexpr std::size_t stamp_at(std::uint32_t key_file) {
    return kBodySize - 8 * key_file;
}

// The plain size of pages 1.. sealed in units of `unit` bytes.
constexpr std::size_t payload_size(std::size_t unit) {
    return Cipher::text_room(kPageSize, unit);
}

// The plain prefix of page 0.
struct Prefix {
    std::uint32_t version = kFormatVersion;
    std::uint32_t file_index = 0;  // 0 data file, k key file k
    SetId set_id{};
    Salt salt{};
    OwnerCheck owner_check{};
    std::uint64_t counter = 0;  // data file only
    std::uint32_t flags = 0;    // kPlainPages: stored without scrambling
    KeyCost cost;               // of deriving the key (owner_key.hpp)

    void encode(unsigned char* out) const;
    // False when out is not the prefix of a file of ours in a format read here.
    bool decode(const unsigned char* in);
};

// The format version of a prefix of ours of any version; none when the bytes
// are not ours at all.
std::optional<std::uint32_t> format_version(const unsigned char* prefix);

// The prefix of the file's page 0: none when the file holds fewer than
// `least` bytes (kPageSize: a page 0 whole), or its first bytes are not the
// prefix of a file of ours in a format read here.
std::optional<Prefix> read_prefix(OsFile& file, std::uint64_t least = kPrefixSize);

}  // namespace files
