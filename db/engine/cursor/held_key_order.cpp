#include "db/engine/cursor/held_key_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "db/engine/definitions/field_types.h"
#include "db/engine/definitions/index_definition.h"
#include "db/lib/base/data_type_codes.h"

namespace orvelle::db {

namespace {

thread_local int64_t held_keys_compared_by_layout = 0;

constexpr std::size_t kWordBytes = sizeof(uint64_t);

// The 8 bytes at p as a number whose order is the bytes' order, the first byte the highest.
uint64_t BigEndianWord(const uint8_t* p) {
  uint64_t value = 0;
  std::memcpy(&value, p, sizeof value);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}

// A key as Words big-endian words, and its place among the keys as they came.
template <std::size_t Words>
struct PackedKey {
  std::array<uint64_t, Words> words;
  uint32_t place;
};

template <std::size_t Words>
bool SameWords(const PackedKey<Words>& a, const PackedKey<Words>& b) {
  for (std::size_t w = 0; w < Words; ++w) {
    if (a.words[w] != b.words[w]) return false;
  }
  return true;
}

// a's key sorts before b's, or the keys are equal and a came first.
template <std::size_t Words>
bool PackedBefore(const PackedKey<Words>& a, const PackedKey<Words>& b) {
  for (std::size_t w = 0; w < Words; ++w) {
    if (a.words[w] != b.words[w]) return a.words[w] < b.words[w];
  }
  return a.place < b.place;
}

// The key of key_size bytes at key as Words big-endian words, padded with zeros and masked. The whole words are
// read as they are, and the bytes of a last part word as the end of the word that ends with the key (shifted to
// the top), or one by one in a key shorter than a word: no copy of the key into a padded room.
// REQUIRES: key_size <= Words * kWordBytes.
template <std::size_t Words>
PackedKey<Words> PackKey(const uint8_t* key, std::size_t key_size, const std::array<uint64_t, Words>& masks,
                         uint32_t place) {
  const std::size_t whole = key_size / kWordBytes;
  const std::size_t tail = key_size % kWordBytes;
  PackedKey<Words> packed;
  for (std::size_t w = 0; w < Words; ++w) {
    uint64_t word = 0;
    if (w < whole) {
      word = BigEndianWord(key + w * kWordBytes);
    } else if (w == whole && tail != 0) {
      if (whole > 0) {
        word = BigEndianWord(key + key_size - kWordBytes) << (8 * (kWordBytes - tail));
      } else {
        for (std::size_t b = 0; b < tail; ++b) word |= uint64_t{key[b]} << (8 * (kWordBytes - 1 - b));
      }
    }
    packed.words[w] = word ^ masks[w];
  }
  packed.place = place;
  return packed;
}

// SortPacked for keys of at most Words words; flips holds, per byte of the padded key, 0xFF where the byte is
// complemented. Keys that come in order (each at least its predecessor) are their own sorted order: one pass packs
// each key and compares it with the one before, and the entries are the answer as they came; only at the first key
// that comes before its predecessor are all keys packed and sorted into `sorted`.
template <std::size_t Words>
std::span<const TZODAVEHeldKeys::Entry> SortWords(
    std::span<const TZODAVEHeldKeys::Entry> entries, std::size_t key_size,
    const std::array<uint8_t, TZODAVEKeyByteOrder::kPackedKeyBytes>& flips,
    std::vector<TZODAVEHeldKeys::Entry>& sorted, bool& equal_neighbours) {
  std::array<uint64_t, Words> masks{};
  for (std::size_t w = 0; w < Words; ++w) masks[w] = BigEndianWord(flips.data() + w * kWordBytes);
  bool equal = false;
  bool in_order = true;
  PackedKey<Words> previous{};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PackedKey<Words> key = PackKey<Words>(entries[i].key, key_size, masks, static_cast<uint32_t>(i));
    if (i > 0) {
      if (PackedBefore<Words>(key, previous)) {
        in_order = false;
        break;
      }
      equal = equal || SameWords<Words>(previous, key);
    }
    previous = key;
  }
  if (in_order) {
    equal_neighbours = equal;
    return entries;
  }
  std::vector<PackedKey<Words>> keys(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    keys[i] = PackKey<Words>(entries[i].key, key_size, masks, static_cast<uint32_t>(i));
  }
  std::sort(keys.begin(), keys.end(), PackedBefore<Words>);
  equal_neighbours = std::adjacent_find(keys.begin(), keys.end(), SameWords<Words>) != keys.end();
  sorted.clear();
  sorted.reserve(entries.size());
  for (const PackedKey<Words>& key : keys) sorted.push_back(entries[key.place]);
  return sorted;
}

}  // namespace

std::optional<TZODAVEKeyByteOrder> TZODAVEKeyByteOrder::Of(const TZODAVEIndexKeyLayout& layout) {
  if (layout.index_pos >= kTextIndexPos) return std::nullopt;
  TZODAVEKeyByteOrder order;
  const auto add = [&order](int32_t begin, int32_t end, bool descending) {
    if (begin >= end) return;
    if (!order.segments_.empty() && order.segments_.back().descending == descending) {
      order.segments_.back().end = static_cast<uint16_t>(end);
      return;
    }
    order.segments_.push_back({static_cast<uint16_t>(begin), static_cast<uint16_t>(end), descending});
  };
  int32_t start = 0;
  for (std::size_t i = 0; i < layout.key_fields.size() && start < layout.key_size; ++i) {
    const TZODAVEFieldDefinition& field = *layout.key_fields[i];
    if (layout.locale != 0 && field.DataType == kDataTypeString) return std::nullopt;
    const int32_t end = std::min<int32_t>(start + GetFieldKeySize(field) + 1, layout.key_size);
    add(start, end, i < layout.descending_fields.size() && layout.descending_fields[i]);
    start = end;
  }
  // The RecordID suffix (and whatever else follows the fields) sorts ascending.
  add(start, layout.key_size, false);
  return order;
}

int TZODAVEKeyByteOrder::Compare(const uint8_t* a, const uint8_t* b) const {
  for (const Segment& segment : segments_) {
    const int r = std::memcmp(a + segment.begin, b + segment.begin, segment.end - segment.begin);
    if (r != 0) return (r < 0) != segment.descending ? -1 : 1;
  }
  return 0;
}

std::optional<std::span<const TZODAVEHeldKeys::Entry>> TZODAVEKeyByteOrder::SortPacked(
    std::span<const TZODAVEHeldKeys::Entry> entries, std::size_t key_size,
    std::vector<TZODAVEHeldKeys::Entry>& sorted, bool& equal_neighbours) const {
  if (key_size > kPackedKeyBytes) return std::nullopt;
  std::array<uint8_t, kPackedKeyBytes> flips{};
  for (const Segment& segment : segments_) {
    if (segment.descending) std::fill(flips.begin() + segment.begin, flips.begin() + segment.end, uint8_t{0xFF});
  }
  switch ((key_size + kWordBytes - 1) / kWordBytes) {
    case 0:
    case 1:
      return SortWords<1>(entries, key_size, flips, sorted, equal_neighbours);
    case 2:
      return SortWords<2>(entries, key_size, flips, sorted, equal_neighbours);
    case 3:
      return SortWords<3>(entries, key_size, flips, sorted, equal_neighbours);
    default:
      return SortWords<4>(entries, key_size, flips, sorted, equal_neighbours);
  }
}

int64_t HeldKeysComparedByLayoutByThread() { return held_keys_compared_by_layout; }

void CountHeldKeysComparedByLayout() { ++held_keys_compared_by_layout; }

}  // namespace orvelle::db
