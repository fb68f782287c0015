#pragma once
// A range of a key file (files.hpp's Range) as its entries see it: the bytes
// every entry of the range begins with, encoded as the key encodes a value
// (key_codec.hpp), so that the range is one run of the tree's byte order.

#include <cstddef>
#include <vector>

#include "runtime/files/files.hpp"
#include "runtime/files/key_tree.hpp"

namespace files {

using RangePrefix = std::vector<unsigned char>;  // empty: the whole key

// The prefix of `range` along `key`, whose components the record buffer
// `record` holds (read by Range::buffer_components only).
RangePrefix range_prefix(const KeyDecl& key, const Range& range, const unsigned char* record);

// Where the entry e lies against the range: below it (< 0), in it (0) or
// above it (> 0).
int range_side(const RangePrefix& prefix, const unsigned char* e);

// The range's first (last) entry of t under c; false when the range has none.
bool range_first(const KeyTree& t, const RangePrefix& prefix, KeyTree::Cursor& c);
bool range_last(const KeyTree& t, const RangePrefix& prefix, KeyTree::Cursor& c);

}  // namespace files
