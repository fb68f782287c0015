#include "runtime/files/ranges.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "runtime/files/key_codec.hpp"

namespace files {

namespace {

std::size_t encoded_size(const KeyPart& part) {
    return part.type == PartType::Long ? 4 : part.size;
}

// The leading components of a value laid out in a record of their own, so
// that the key's own encoding (folding, LONG order) makes the prefix.
RangePrefix prefix_of_value(const KeyDecl& key, std::string_view value) {
    std::size_t record_size = 0;
    for (const KeyPart& part : key.parts)
        record_size = std::max(record_size, part.offset + encoded_size(part));
    std::vector<unsigned char> record(record_size, 0);
    std::size_t taken = 0;
    for (const KeyPart& part : key.parts) {
        if (taken == value.size()) break;
        const std::size_t n = std::min(encoded_size(part), value.size() - taken);
        assert((part.type == PartType::String || n == 4) && "a range ends inside a LONG component");
        if (part.type == PartType::Long && n < 4) break;
        std::memcpy(record.data() + part.offset, value.data() + taken, n);
        taken += n;
    }
    assert(taken == value.size() && "a range runs past its key");
    RangePrefix encoded(key_length(key));
    encode_key(key, record.data(), encoded.data());
    encoded.resize(taken);
    return encoded;
}

RangePrefix prefix_of_buffer(const KeyDecl& key, std::size_t components,
                             const unsigned char* record) {
    assert(components >= 1 && components <= key.parts.size());
    std::size_t length = 0;
    for (std::size_t i = 0; i < std::min(components, key.parts.size()); ++i)
        length += encoded_size(key.parts[i]);
    RangePrefix encoded(key_length(key));
    encode_key(key, record, encoded.data());
    encoded.resize(length);
    return encoded;
}

// An entry-sized target: the prefix, then zeros (no entry of the range is
// below it).
std::vector<unsigned char> lowest_entry(const KeyTree& t, const RangePrefix& prefix) {
    std::vector<unsigned char> target(t.entry_size(), 0);
    std::copy(prefix.begin(), prefix.end(), target.begin());
    return target;
}

}  // namespace

RangePrefix range_prefix(const KeyDecl& key, const Range& range, const unsigned char* record) {
    switch (range.kind()) {
        case Range::Kind::Whole:
            return {};
        case Range::Kind::BufferComponents:
            return prefix_of_buffer(key, range.components(), record);
        case Range::Kind::Prefix:
            return prefix_of_value(key, range.value());
    }
    return {};
}

int range_side(const RangePrefix& prefix, const unsigned char* e) {
    return prefix.empty() ? 0 : std::memcmp(e, prefix.data(), prefix.size());
}

bool range_first(const KeyTree& t, const RangePrefix& prefix, KeyTree::Cursor& c) {
    if (prefix.empty()) return t.first(c);
    return t.seek(lowest_entry(t, prefix).data(), c) && range_side(prefix, t.entry(c)) == 0;
}

bool range_last(const KeyTree& t, const RangePrefix& prefix, KeyTree::Cursor& c) {
    if (prefix.empty()) return t.last(c);
    // The first prefix above every entry of the range: the last byte below
    // 0xFF raised by one, the bytes after it dropped. A prefix of 0xFF bytes
    // alone has none, and its range runs to the key's end.
    RangePrefix above = prefix;
    while (!above.empty() && above.back() == 0xFF) above.pop_back();
    bool found;
    if (above.empty()) {
        found = t.last(c);
    } else {
        ++above.back();
        found = t.seek(lowest_entry(t, above).data(), c) ? t.prev(c) : t.last(c);
    }
    return found && range_side(prefix, t.entry(c)) == 0;
}

}  // namespace files
