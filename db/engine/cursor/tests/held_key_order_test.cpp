// The byte order of an index's keys sorting held keys as big-endian words: for every width it sorts (up to 32
// bytes) and every mix of ascending and descending fields, with and without the RecordID suffix, the keys come out
// as a stable sort by the index's own comparison (CompareIndexKeys) puts them, equal keys in the order they came,
// and two equal neighbours are reported exactly when the index's comparison finds them; wider keys are left to the
// comparison sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/engine/cursor/held_key_order.h"
#include "db/engine/cursor/held_keys.h"
#include "db/engine/cursor/index_keys.h"
#include "db/engine/definitions/field_types.h"
#include "db/lib/base/data_type_codes.h"

namespace orvelle::db {
namespace {

struct KeyField {
  uint8_t data_type;
  int32_t data_size;
  bool descending;
};

// A layout of `fields` (each its null indicator and key bytes), followed by the 5 bytes of the RecordID unless
// unique; it owns what the layout borrows.
struct Layout {
  std::deque<TZODAVEFieldDefinition> definitions;
  std::vector<const TZODAVEFieldDefinition*> fields;
  std::unique_ptr<bool[]> descending_flags;
  TZODAVEIndexKeyLayout layout;

  Layout(const std::vector<KeyField>& key_fields, bool unique) {
    int32_t size = 0;
    descending_flags = std::make_unique<bool[]>(key_fields.size() + 1);
    for (std::size_t i = 0; i < key_fields.size(); ++i) {
      TZODAVEFieldDefinition& definition = definitions.emplace_back();
      definition.FieldNum = static_cast<uint16_t>(i + 1);
      definition.DataType = key_fields[i].data_type;
      definition.DataSize = key_fields[i].data_size;
      fields.push_back(&definition);
      descending_flags[i] = key_fields[i].descending;
      size += GetFieldKeySize(definition) + 1;
    }
    if (!unique) size += 5;
    layout.index_pos = 1;
    layout.key_size = static_cast<uint16_t>(size);
    layout.key_fields = fields;
    layout.descending_fields = std::span<const bool>(descending_flags.get(), key_fields.size());
    layout.unique = unique;
  }
};

// Keys of `size` bytes drawn from a few byte values (0, 1, 0x7F, 0x80, 0xFE, 0xFF), so that keys share long
// prefixes and repeat; every `repeat_every`-th key repeats an earlier one.
std::vector<uint8_t> MakeKeys(std::size_t count, std::size_t size, std::size_t repeat_every) {
  static constexpr uint8_t kValues[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
  std::vector<uint8_t> bytes(count * size);
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  const auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(state >> 33);
  };
  for (std::size_t k = 0; k < count; ++k) {
    uint8_t* key = bytes.data() + k * size;
    if (k > 0 && repeat_every > 0 && k % repeat_every == 0) {
      std::copy_n(bytes.data() + next() % k * size, size, key);
      continue;
    }
    for (std::size_t b = 0; b < size; ++b) key[b] = kValues[next() % std::size(kValues)];
  }
  return bytes;
}

TEST(HeldKeyOrder, PackedSortEqualsAStableSortByTheIndexComparison) {
  const struct {
    const char* what;
    std::vector<KeyField> fields;
    bool unique;
    std::size_t repeat_every;  // 0: repeats only by chance.
  } cases[] = {
      {"one byte field, unique (2 bytes)", {{kDataTypeBoolean, 1, false}}, true, 3},
      {"integer and RecordID (10 bytes)", {{kDataTypeInteger, 4, false}}, false, 0},
      {"integer descending and RecordID", {{kDataTypeInteger, 4, true}}, false, 4},
      {"two integers, unique (10 bytes)", {{kDataTypeInteger, 4, false}, {kDataTypeInteger, 4, true}}, true, 5},
      {"string of 7, unique (8 bytes: one word)", {{kDataTypeString, 7, false}}, true, 2},
      {"string of 8, unique (9 bytes)", {{kDataTypeString, 8, true}}, true, 7},
      {"descending, ascending, descending and RecordID (26 bytes)",
       {{kDataTypeInteger, 4, true}, {kDataTypeString, 10, false}, {kDataTypeSmallInt, 2, true}},
       false, 6},
      {"string of 15, descending, and RecordID (21 bytes)", {{kDataTypeString, 15, true}}, false, 3},
      {"two strings filling 32 bytes exactly, unique",
       {{kDataTypeString, 20, false}, {kDataTypeString, 10, true}}, true, 4},
      {"large integer and string, RecordID (32 bytes)",
       {{kDataTypeLargeInt, 8, false}, {kDataTypeString, 17, true}}, false, 9},
  };
  for (const auto& c : cases) {
    const Layout layout(c.fields, c.unique);
    const std::size_t size = layout.layout.key_size;
    ASSERT_LE(size, TZODAVEKeyByteOrder::kPackedKeyBytes) << c.what;
    const std::optional<TZODAVEKeyByteOrder> order = TZODAVEKeyByteOrder::Of(layout.layout);
    ASSERT_TRUE(order.has_value()) << c.what;
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{17},
                                    std::size_t{300}}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(count) + " keys");
      const std::vector<uint8_t> bytes = MakeKeys(count, size, c.repeat_every);
      std::vector<TZODAVEHeldKeys::Entry> entries;
      for (std::size_t k = 0; k < count; ++k) entries.push_back({bytes.data() + k * size, static_cast<int32_t>(k)});
      std::vector<TZODAVEHeldKeys::Entry> expected = entries;
      const auto compare = [&](const uint8_t* a, const uint8_t* b) {
        return CompareIndexKeys(layout.layout, a, b, static_cast<uint16_t>(size));
      };
      std::stable_sort(expected.begin(), expected.end(),
                       [&](const auto& a, const auto& b) { return compare(a.key, b.key) < 0; });
      bool expected_equal = false;
      for (std::size_t i = 1; i < expected.size(); ++i) {
        expected_equal = expected_equal || compare(expected[i - 1].key, expected[i].key) == 0;
      }
      std::vector<TZODAVEHeldKeys::Entry> room = {{nullptr, -1}};  // Replaced, not appended to.
      bool equal_neighbours = !expected_equal;
      const auto answer = order->SortPacked(entries, size, room, equal_neighbours);
      ASSERT_TRUE(answer.has_value());
      const std::vector<TZODAVEHeldKeys::Entry> sorted(answer->begin(), answer->end());
      ASSERT_EQ(sorted.size(), expected.size());
      for (std::size_t i = 0; i < sorted.size(); ++i) {
        ASSERT_EQ(sorted[i].record_number, expected[i].record_number) << "at " << i;
        ASSERT_EQ(sorted[i].key, expected[i].key) << "at " << i;
      }
      EXPECT_EQ(equal_neighbours, expected_equal);
      // Keys that come in order are the answer as they came, the room untouched.
      std::vector<TZODAVEHeldKeys::Entry> again_room = {{nullptr, -3}};
      equal_neighbours = !expected_equal;
      const auto again = order->SortPacked(sorted, size, again_room, equal_neighbours);
      ASSERT_TRUE(again.has_value());
      EXPECT_EQ(again->data(), sorted.data());
      EXPECT_EQ(again->size(), sorted.size());
      ASSERT_EQ(again_room.size(), 1U);
      EXPECT_EQ(again_room[0].record_number, -3);
      EXPECT_EQ(equal_neighbours, expected_equal);
    }
  }
}

// Keys that come in order up to some point and then fall back (a key that belongs earlier arrives late, or the
// keys' order breaks right at the start or end) are sorted as a whole, exactly as keys in random order are; keys
// in order with runs of equal neighbours come out as they came, the neighbours reported.
TEST(HeldKeyOrder, KeysInOrderUpToABreakAreSortedWhole) {
  const struct {
    const char* what;
    std::vector<KeyField> fields;
    bool unique;
  } layouts[] = {
      {"integer and RecordID (10 bytes)", {{kDataTypeInteger, 4, false}}, false},
      {"one byte field, unique (2 bytes)", {{kDataTypeBoolean, 1, false}}, true},
      {"descending integer, string and RecordID (21 bytes)",
       {{kDataTypeInteger, 4, true}, {kDataTypeString, 10, false}}, false},
  };
  constexpr std::size_t kCount = 40;
  for (const auto& l : layouts) {
    const Layout layout(l.fields, l.unique);
    const std::size_t size = layout.layout.key_size;
    const std::optional<TZODAVEKeyByteOrder> order = TZODAVEKeyByteOrder::Of(layout.layout);
    ASSERT_TRUE(order.has_value()) << l.what;
    const auto compare = [&](const uint8_t* a, const uint8_t* b) {
      return CompareIndexKeys(layout.layout, a, b, static_cast<uint16_t>(size));
    };
    const auto stable_sorted = [&](std::vector<TZODAVEHeldKeys::Entry> entries) {
      std::stable_sort(entries.begin(), entries.end(),
                       [&](const auto& a, const auto& b) { return compare(a.key, b.key) < 0; });
      return entries;
    };
    // The keys in index order, each once (distinct bytes), numbered by their place.
    const std::vector<uint8_t> bytes = MakeKeys(kCount, size, 0);
    std::vector<TZODAVEHeldKeys::Entry> ascending;
    for (std::size_t k = 0; k < kCount; ++k) ascending.push_back({bytes.data() + k * size, static_cast<int32_t>(k)});
    ascending = stable_sorted(ascending);
    ascending.erase(std::unique(ascending.begin(), ascending.end(),
                                [&](const auto& a, const auto& b) { return compare(a.key, b.key) == 0; }),
                    ascending.end());
    ASSERT_GT(ascending.size(), 10U) << l.what;
    const std::size_t n = ascending.size();
    // Inputs: the last key moved to place `to` (the order breaks there, late or early); the first key moved to the
    // end (the break is the last key); in order with every third key repeated right after itself.
    struct Input {
      std::string what;
      std::vector<TZODAVEHeldKeys::Entry> entries;
    };
    std::vector<Input> inputs;
    for (const std::size_t to : {std::size_t{0}, std::size_t{1}, n / 2, n - 2}) {
      std::vector<TZODAVEHeldKeys::Entry> entries = ascending;
      std::rotate(entries.begin() + static_cast<std::ptrdiff_t>(to), entries.end() - 1, entries.end());
      inputs.push_back({"last key moved to " + std::to_string(to), entries});
    }
    {
      std::vector<TZODAVEHeldKeys::Entry> entries = ascending;
      std::rotate(entries.begin(), entries.begin() + 1, entries.end());
      inputs.push_back({"first key moved to the end", entries});
    }
    {
      std::vector<TZODAVEHeldKeys::Entry> entries;
      for (std::size_t i = 0; i < n; ++i) {
        entries.push_back(ascending[i]);
        if (i % 3 == 0) entries.push_back({ascending[i].key, static_cast<int32_t>(1000 + i)});
      }
      inputs.push_back({"in order with equal neighbours", entries});
    }
    for (const Input& input : inputs) {
      SCOPED_TRACE(std::string(l.what) + ", " + input.what);
      const std::vector<TZODAVEHeldKeys::Entry> expected = stable_sorted(input.entries);
      bool expected_equal = false;
      for (std::size_t i = 1; i < expected.size(); ++i) {
        expected_equal = expected_equal || compare(expected[i - 1].key, expected[i].key) == 0;
      }
      std::vector<TZODAVEHeldKeys::Entry> room = {{nullptr, -1}, {nullptr, -2}};  // Replaced, not appended to.
      bool equal_neighbours = !expected_equal;
      const auto answer = order->SortPacked(input.entries, size, room, equal_neighbours);
      ASSERT_TRUE(answer.has_value());
      // Keys out of order are sorted into the room; keys in order are the answer as they came.
      const auto key_before = [&](const auto& a, const auto& b) { return compare(a.key, b.key) < 0; };
      const bool came_in_order = std::is_sorted(input.entries.begin(), input.entries.end(), key_before);
      EXPECT_EQ(answer->data(), came_in_order ? input.entries.data() : room.data());
      const std::vector<TZODAVEHeldKeys::Entry> sorted(answer->begin(), answer->end());
      ASSERT_EQ(sorted.size(), expected.size());
      for (std::size_t i = 0; i < sorted.size(); ++i) {
        ASSERT_EQ(sorted[i].record_number, expected[i].record_number) << "at " << i;
        ASSERT_EQ(sorted[i].key, expected[i].key) << "at " << i;
      }
      EXPECT_EQ(equal_neighbours, expected_equal);
    }
  }
}

TEST(HeldKeyOrder, KeysWiderThanTheWordsAreLeftToTheComparisonSort) {
  const Layout layout({{kDataTypeString, 28, false}}, /*unique=*/false);  // 29 + 5 = 34 bytes.
  ASSERT_GT(layout.layout.key_size, TZODAVEKeyByteOrder::kPackedKeyBytes);
  const std::optional<TZODAVEKeyByteOrder> order = TZODAVEKeyByteOrder::Of(layout.layout);
  ASSERT_TRUE(order.has_value());
  const std::vector<uint8_t> bytes = MakeKeys(3, layout.layout.key_size, 0);
  const std::vector<TZODAVEHeldKeys::Entry> entries = {
      {bytes.data(), 0}, {bytes.data() + layout.layout.key_size, 1}, {bytes.data() + 2 * layout.layout.key_size, 2}};
  std::vector<TZODAVEHeldKeys::Entry> sorted = {{nullptr, 7}};
  bool equal_neighbours = true;
  EXPECT_FALSE(order->SortPacked(entries, layout.layout.key_size, sorted, equal_neighbours));
  ASSERT_EQ(sorted.size(), 1U);
  EXPECT_EQ(sorted[0].record_number, 7);
  EXPECT_TRUE(equal_neighbours);
}

}  // namespace
}  // namespace orvelle::db
