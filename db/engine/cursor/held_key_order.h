// TZODAVEKeyByteOrder: the order of an index's keys (index_keys.h's CompareIndexKeys) for an index whose key fields
// all compare by their bytes, i.e. no string field compared by a table locale. Such a key is a run of byte segments
// (per field its null indicator and key bytes, then the RecordID suffix), each compared as unsigned bytes, those of
// descending fields reversed; comparing segment by segment with memcmp gives CompareIndexKeys' answer without its
// walk over the layout per pair of keys. Used to sort the keys a cursor held back (held_keys.h).
//
// A key of at most kPackedKeyBytes bytes is also sorted as a few integers: its bytes, those of descending segments
// complemented (which reverses their memcmp order), read as big-endian words behind which the key is padded with
// zeros. Comparing the words in turn gives Compare's answer for two keys of one size.
//
// Immutable after construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "db/engine/cursor/held_keys.h"
#include "db/engine/cursor/index_keys.h"

namespace orvelle::db {

class TZODAVEKeyByteOrder {
 public:
  // The order of layout's keys; nothing when a field compares otherwise (a string field under a table locale, or
  // the full-text index).
  static std::optional<TZODAVEKeyByteOrder> Of(const TZODAVEIndexKeyLayout& layout);

  // -1, 0 or 1 as key a sorts before, equal to or after key b (both of the layout's KeySize bytes): the sign of
  // CompareIndexKeys(layout, a, b, KeySize).
  int Compare(const uint8_t* a, const uint8_t* b) const;

  // The widest key SortPacked sorts.
  static constexpr std::size_t kPackedKeyBytes = 32;

  // entries (keys of key_size bytes each) in this order, keys that compare equal in the order they come in (as a
  // stable sort by Compare leaves them): entries themselves when they come in that order already (sorted untouched),
  // else sorted, which it fills; equal_neighbours := two neighbours of the answer compare equal. Nothing, with
  // sorted and equal_neighbours untouched, when key_size exceeds kPackedKeyBytes.
  std::optional<std::span<const TZODAVEHeldKeys::Entry>> SortPacked(std::span<const TZODAVEHeldKeys::Entry> entries,
                                                                    std::size_t key_size,
                                                                    std::vector<TZODAVEHeldKeys::Entry>& sorted,
                                                                    bool& equal_neighbours) const;

 private:
  struct Segment {
    uint16_t begin;   // First byte.
    uint16_t end;     // One past the last byte.
    bool descending;  // Compared in reverse.
  };
  std::vector<Segment> segments_;  // In key order, covering the key; neighbours differ in direction.
};

// A count for tests: the held keys a cursor compared through their layout field by field (CompareIndexKeys) while
// sorting them, on the calling thread; CountHeldKeysComparedByLayout adds one.
int64_t HeldKeysComparedByLayoutByThread();
void CountHeldKeysComparedByLayout();

}  // namespace orvelle::db
