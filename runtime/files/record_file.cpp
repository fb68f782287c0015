/*
 * Keeps fixed-length records in numbered slots over the pager's file 0. Slot count, free chain
 * head and live count stay in the header page, not in the object, so each call reads them afresh.
 * Reads go through a view of one slot, changes through writable. Allocating and freeing edit the
 * header and a slot together, so both edits must land in the same commit.
 */
#include "runtime/files/record_file.hpp"

#include <cassert>
#include <cstring>

#include "runtime/files/bytes.hpp"
#include "runtime/files/codes.hpp"
#include "runtime/files/error.hpp"
#include "runtime/files/key_codec.hpp"

namespace files {

// Header body: slot size 4 | slots per page 4 | slot count 4 | free head 4 |
// live count 4 | reserved to kDeclAt | declaration length 4 | declaration.
void format_data_header(const FileDecl& decl, unsigned char* body) {
    std::memset(body, 0, kBodySize);
    auto slot_size = static_cast<std::uint32_t>(kSlotHeader + decl.record_length);
    put32(body, slot_size);
    put32(body + 4, static_cast<std::uint32_t>(
                        payload_size(sealing_unit(slot_size, kFormatVersion)) / slot_size));
    store_decl(encode_file_decl(decl), body);
}

DataHeader read_data_header(const unsigned char* body, bool with_decl) {
    DataHeader h;
    h.slot_size = get32(body);
    h.slots_per_page = get32(body + 4);
    h.slot_count = get32(body + 8);
    h.free_head = get32(body + 12);
    h.live_count = get32(body + 16);
    if (with_decl) h.decl = stored_decl(body);
    return h;
}

RecordFile::RecordFile(Pager& pager, std::size_t record_length)
    : pager_(pager), record_length_(record_length) {
    slot_size_ = static_cast<std::uint32_t>(kSlotHeader + record_length);
    // The division drops the remainder, so no slot straddles two pages: with 10 a page, slot 11 is
    // at offset 0 of page 2.
    per_page_ = static_cast<std::uint32_t>(payload_size(pager.unit(0)) / slot_size_);
}

Slot RecordFile::slot(std::uint32_t n) const {
    assert(n >= 1 && n <= slot_count());
    const unsigned char* p = pager_.view(0, page_of(n)).bytes(offset_of(n), slot_size_);
    Slot s;
    if (!p) return s;  // refused
    s.live = p[0] == 1;
    s.generation = get32(p + 4);
    s.holder = get64(p + 8);
    s.hold_ms = static_cast<std::int64_t>(get64(p + 16));
    s.next_free = get32(p + 24);
    // Points into the pager's page, not at a copy.
    s.record = p + kSlotHeader;
    return s;
}

unsigned char* RecordFile::writable(std::uint32_t n) {
    return pager_.write(0, page_of(n)) + offset_of(n);
}

std::uint32_t RecordFile::allocate(bool reuse, const unsigned char* record) {
    unsigned char* h = pager_.write(0, 0);
    std::uint32_t n = get32(h + 12);
    if (reuse && n != 0) {
        Slot s = slot(n);
        // Checked before the header changes. A next_free of 0 ends the chain and passes.
        if (s.live || s.next_free > get32(h + 8))
            throw Error::fatal(kDamaged,
                               pager_.name(0) + ": free chain broken at " + std::to_string(n));
        put32(h + 12, s.next_free);
    } else {
        n = get32(h + 8) + 1;
        put32(h + 8, n);
    }
    put32(h + 16, get32(h + 16) + 1);
    unsigned char* p = writable(n);
    // Read before the slot is zeroed, so the number carries on from the slot's earlier records.
    std::uint32_t generation = get32(p + 4) + 1;
    std::memset(p, 0, slot_size_);
    p[0] = 1;
    put32(p + 4, generation);
    std::memcpy(p + kSlotHeader, record, record_length_);
    return n;
}

// Leaves generation and hold mark as they are.
void RecordFile::store(std::uint32_t n, const unsigned char* record) {
    std::memcpy(writable(n) + kSlotHeader, record, record_length_);
}

void RecordFile::set_hold(std::uint32_t n, std::uint64_t holder, std::int64_t ms) {
    unsigned char* p = writable(n);
    put64(p + 8, holder);
    put64(p + 16, static_cast<std::uint64_t>(ms));
}

// The slot must be live, which is not checked here. With reuse the chain is last in, first out:
// head 5 and n 9 give head 9 linking to 5. The generation survives for the next allocate to raise.
void RecordFile::free(std::uint32_t n, bool reuse) {
    unsigned char* h = pager_.write(0, 0);
    unsigned char* p = writable(n);
    std::uint32_t generation = get32(p + 4);
    std::memset(p, 0, slot_size_);
    put32(p + 4, generation);
    if (reuse) {
        put32(p + 24, get32(h + 12));
        put32(h + 12, n);
    }
    put32(h + 16, get32(h + 16) - 1);
}

}  // namespace files
