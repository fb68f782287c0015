#pragma once
// The data file (file 0 of the pager): numbered fixed-length slots, record
// numbers from 1, packed into pages 1.. after the header page. Each slot has
// its state (free or live), a generation that changes whenever the slot gets
// a new record, and its hold mark (holding station's id and time). Free slots
// are chained from the header and reused before the file grows.
//
// Invariants: live_count is the number of live slots; with reuse, the free
// chain holds every free slot exactly once (without, it is empty).

#include <cstdint>
#include <vector>

#include "runtime/files/declarations.hpp"
#include "runtime/files/pager.hpp"

namespace files {

inline constexpr std::size_t kSlotHeader = 28;

// Pages 1.. are sealed in units of whole slots (one slot at least), so that
// reading a record opens its unit alone: in format 4 the fewest slots that
// make Cipher::kWideText bytes, so that a page is sealed in a few messages;
// in format 3 as many as fit in 192 bytes.
constexpr std::size_t sealing_unit(std::size_t slot_size, std::uint32_t format) {
    if (format == 3) return (slot_size < 192 ? 192 / slot_size : 1) * slot_size;
    return (Cipher::kWideText + slot_size - 1) / slot_size * slot_size;
}

struct Slot {
    bool live = false;
    std::uint32_t generation = 0;
    std::uint64_t holder = 0;  // 0: not held
    std::int64_t hold_ms = 0;
    std::uint32_t next_free = 0;
    const unsigned char* record = nullptr;
};

struct DataHeader {
    std::uint32_t slot_size = 0;
    std::uint32_t slots_per_page = 0;
    std::uint32_t slot_count = 0;
    std::uint32_t free_head = 0;
    std::uint32_t live_count = 0;
    std::vector<unsigned char> decl;  // encode_file_decl of the creator's declaration
};

// The header body of a new data file (of kFormatVersion).
void format_data_header(const FileDecl& decl, unsigned char* body);
DataHeader read_data_header(const unsigned char* body, bool with_decl = true);

// Reading without the lock the pager may refuse a page (Pager::stale()):
// then the header reads as empty (no slots) and a slot as free, with no
// record, and the read they serve is made again under the lock.
class RecordFile {
public:
    RecordFile(Pager& pager, std::size_t record_length);

    DataHeader header() const {
        const unsigned char* body = pager_.read(0, 0);
        return body ? read_data_header(body, false) : DataHeader{};
    }
    std::uint32_t slot_count() const { return header().slot_count; }
    // The most records the data file's pages can hold.
    std::uint32_t capacity() const {
        const std::uint32_t pages = pager_.pages(0);
        return pages > 1 ? (pages - 1) * per_page_ : 0;
    }
    // REQUIRES: 1 <= n <= slot_count().
    Slot slot(std::uint32_t n) const;
    // For a pass over every record: opens all slots of record n's page at
    // once (one cipher call for the page, not one per slot).
    void open_page_of(std::uint32_t n) const { pager_.read(0, page_of(n)); }

    // A live slot for a new record (generation moved on, not held).
    std::uint32_t allocate(bool reuse, const unsigned char* record);
    void store(std::uint32_t n, const unsigned char* record);
    void set_hold(std::uint32_t n, std::uint64_t holder, std::int64_t ms);
    void free(std::uint32_t n, bool reuse);

private:
    unsigned char* writable(std::uint32_t n);
    std::uint32_t page_of(std::uint32_t n) const { return 1 + (n - 1) / per_page_; }
    std::size_t offset_of(std::uint32_t n) const { return ((n - 1) % per_page_) * slot_size_; }

    Pager& pager_;
    std::size_t record_length_;
    std::uint32_t slot_size_;
    std::uint32_t per_page_;  // slots
};

}  // namespace files
