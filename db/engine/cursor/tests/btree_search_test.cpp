// Tree searches: each in-page search against its rule on a table of probes; positioning by key, by ordinal and the
// existence checks against a sorted model on trees of one to many levels; the range's ordinal bounds; repair's
// checks on sound trees and on trees damaged in memory; the page handle's borrowing and page-number checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/index_keys.h"
#include "db/engine/cursor/page_handle.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/engine/cursor/tests/tree_builder.h"
#include "db/engine/cursor/tree_edit.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db {
namespace {

using engine_testing::BuildTree;
using engine_testing::BuiltEntry;
using engine_testing::CursorRig;
using engine_testing::EngineErrorOf;
using engine_testing::KeyOfID;
using engine_testing::WriteRecordWithID;
using Bytes = std::vector<uint8_t>;

// An exclusive cursor open on the rig's table (the automatic primary index over RecordID is active).
TZODAVECursor& OpenExclusive(CursorRig& rig) {
  rig.CreateTable("orders");
  TZODAVECursor& cursor = rig.Cursor();
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  return cursor;
}

// A tree over records with RecordIDs ids (ascending), per_page entries a page; the cursor's bounds refreshed.
struct Model {
  std::vector<int32_t> ids;
  std::vector<int32_t> records;  // Record number of ids[i].
  std::vector<Bytes> keys;       // Key of ids[i].
};

Model Fill(TZODAVECursor& cursor, const std::vector<int32_t>& ids, int32_t per_page) {
  Model model{ids, {}, {}};
  std::vector<BuiltEntry> entries;
  for (int32_t id : ids) {
    const int32_t record = WriteRecordWithID(cursor, id);
    model.records.push_back(record);
    model.keys.push_back(KeyOfID(cursor, id));
    entries.push_back(BuiltEntry{model.keys.back(), record, 1});
  }
  BuildTree(cursor, entries, per_page);
  cursor.UpdateRangeSequenceNumbers();
  return model;
}

std::vector<int32_t> Multiples(int32_t step, int32_t count) {
  std::vector<int32_t> ids;
  for (int32_t i = 1; i <= count; ++i) ids.push_back(i * step);
  return ids;
}

// ----- In-page searches -----

// A page of the primary index in memory with keys of RecordIDs 10, 20, 30, 40; on an upper page with counts
// 3, 1, 4, 2.
struct TestPage {
  TZODAVEPage page;
  TestPage(TZODAVECursor& cursor, bool upper) : page(cursor.TableManager()->IndexFile()) {
    page.Initialize(kPrimaryIndexPos);
    page.SetPageType(upper ? kUpperPage : kLeafPage);
    const int32_t counts[] = {3, 1, 4, 2};
    for (int32_t i = 0; i < 4; ++i) {
      int32_t counter = page.NumberOfKeys();
      page.InsertKey(KeyOfID(cursor, (i + 1) * 10).data(), counter);
      page.SetRecordNumber(counter, 100 + i);
      page.SetLowerKeyCount(counter, counts[i]);
    }
  }
};

TEST(InPageSearch, EachSearchChoosesTheEntryOfItsRule) {
  CursorRig rig;
  TZODAVECursor& cursor = OpenExclusive(rig);
  const std::vector<int32_t> keys = {10, 20, 30, 40};
  const std::vector<int64_t> counts_before_upper = {0, 3, 4, 8};
  for (const bool upper : {false, true}) {
    TestPage test(cursor, upper);
    for (int32_t probe = 5; probe <= 45; probe += 5) {
      SCOPED_TRACE((upper ? "upper, probe " : "leaf, probe ") + std::to_string(probe));
      // The reference: the equal entry, the last entry below, the first entry above (1-based).
      const auto at = std::find(keys.begin(), keys.end(), probe);
      const int32_t equal = at == keys.end() ? 0 : static_cast<int32_t>(at - keys.begin()) + 1;
      const int32_t below = static_cast<int32_t>(std::lower_bound(keys.begin(), keys.end(), probe) - keys.begin());
      const int32_t above = static_cast<int32_t>(std::upper_bound(keys.begin(), keys.end(), probe) - keys.begin()) + 1;
      const int32_t down = equal ? equal : std::max(below, 1);      // Last below, else 1.
      const int32_t up = equal ? equal : (above <= 4 ? above : 4);  // First above, else the last.
      const int32_t leaf_up = upper ? down : up;
      auto before = [&](int32_t position) -> int64_t {
        return upper ? counts_before_upper[static_cast<size_t>(position - 1)] : position - 1;
      };
      const Bytes key = KeyOfID(cursor, probe);
      int32_t position = 0;
      int64_t sequence = 1;

      EXPECT_EQ(cursor.FindKeyInPage(test.page, key.data(), cursor.KeySize(), position), equal != 0 && !upper);
      EXPECT_EQ(position, down);
      for (const bool nearest : {false, true}) {
        sequence = 1;
        EXPECT_EQ(cursor.FindKeyInPageCounted(test.page, key.data(), nearest, position, sequence), equal != 0);
        const int32_t expected = nearest ? leaf_up : down;
        EXPECT_EQ(position, expected) << "counted, nearest " << nearest;
        EXPECT_EQ(sequence, 1 + before(expected));
      }
      EXPECT_EQ(cursor.FindLowerBoundInPage(test.page, key.data(), position), equal != 0);
      EXPECT_EQ(position, leaf_up);
      sequence = 1;
      EXPECT_EQ(cursor.FindBeginKeyInPage(test.page, key.data(), position, sequence), equal != 0);
      EXPECT_EQ(position, leaf_up);
      EXPECT_EQ(sequence, 1 + before(leaf_up));
      EXPECT_EQ(cursor.FindUpperBoundInPage(test.page, key.data(), position), equal != 0);
      EXPECT_EQ(position, down);
      sequence = 1;
      EXPECT_EQ(cursor.FindEndKeyInPage(test.page, key.data(), position, sequence), equal != 0);
      EXPECT_EQ(position, down);
      EXPECT_EQ(sequence, 1 + before(down));
    }
    int32_t position = 0;
    int64_t sequence = 7;
    cursor.FirstEntryOfPage(test.page, position, sequence);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(sequence, 1);
    sequence = 1;
    cursor.LastEntryOfPage(test.page, position, sequence);
    EXPECT_EQ(position, 4);
    EXPECT_EQ(sequence, upper ? 9 : 4);
  }
}

// The searches of an insertion's and a deletion's descent on pages of 1 to 17 entries (every place a bisection can
// end), leaf and upper: the equal entry, else the last entry below the key, else entry 1; an insertion into a leaf
// whose entries are all above the key goes before them (0).
TEST(InPageSearch, EditSearchesChooseTheEqualOrLastBelowEntry) {
  CursorRig rig;
  TZODAVECursor& cursor = OpenExclusive(rig);
  // A page without a right sibling (the rightmost of its level) has its last entry compared first by an insertion;
  // the choice is the same with a sibling.
  for (int32_t count = 1; count <= 17; ++count) {
    for (const bool upper : {false, true}) {
      for (const int32_t right : {0, 7}) {
        TZODAVEPage page(cursor.TableManager()->IndexFile());
        page.Initialize(kPrimaryIndexPos);
        page.SetPageType(upper ? kUpperPage : kLeafPage);
        page.SetRightNumber(right);
        for (int32_t i = 1; i <= count; ++i) {
          int32_t counter = page.NumberOfKeys();
          page.InsertKey(KeyOfID(cursor, i * 10).data(), counter);
          page.SetRecordNumber(counter, 100 + i);
          page.SetLowerKeyCount(counter, 1);
        }
        for (int32_t probe = 5; probe <= count * 10 + 5; probe += 5) {
          SCOPED_TRACE(std::to_string(count) + (upper ? " entries, upper, probe " : " entries, leaf, probe ") +
                       std::to_string(probe) + ", right sibling " + std::to_string(right));
          const bool equal = probe % 10 == 0;
          const int32_t last_below = (probe - 1) / 10;  // Entries 10, 20, ... below the probe.
          const int32_t chosen = equal ? probe / 10 : std::max(last_below, 1);
          const int32_t insert_at = equal || last_below > 0 || upper ? chosen : 0;
          const Bytes key = KeyOfID(cursor, probe);
          int32_t position = -1;
          EXPECT_EQ(cursor.FindInsertPosition(page, key.data(), position), equal);
          EXPECT_EQ(position, insert_at);
          position = -1;
          EXPECT_EQ(cursor.FindDeletePosition(page, key.data(), position), equal);
          EXPECT_EQ(position, chosen);
        }
      }
    }
  }
}

// Keys that compare as their bytes, of every length class the bisection treats apart (up to 3 bytes, 4 to 7, 8 to
// 16, longer): unique indexes over texts of 1 to 24 characters (a null flag byte before the text) and non-unique ones
// (the RecordID's 4 bytes after it). Keys and probes of bytes 0x00, 0x01, 0x7f, 0x80 and 0xff share long prefixes,
// so their first difference falls on every byte; each search must choose what a byte-wise model (memcmp) chooses,
// on leaves and upper pages, and a deletion's search from a hint does so from every hint (none, each entry, one past
// the last).
TEST(InPageSearch, KeysOfEveryLengthAreOrderedByTheirBytes) {
  CursorRig rig;
  TZODAVECursor& creator = rig.Cursor("lengths");
  creator.SetExclusive(true);
  const std::vector<uint16_t> lengths = {1, 2, 3, 4, 6, 7, 8, 11, 12, 15, 16, 19, 24};
  std::vector<TZODAVEFieldDefinition> fields;
  TZODAVEIndexDefinitions indexes{};
  indexes[0] = engine_testing::Index("", {1}, /*unique=*/true);
  fields.push_back(engine_testing::Field(1, "ID", kDataTypeInteger));
  uint8_t count = 0;
  for (const uint16_t length : lengths) {
    const auto field = static_cast<uint16_t>(fields.size() + 1);
    fields.push_back(engine_testing::Field(field, "T" + std::to_string(length), kDataTypeString, length));
    indexes[++count] = engine_testing::Index("U" + std::to_string(length), {field}, /*unique=*/true);
    indexes[++count] = engine_testing::Index("N" + std::to_string(length), {field}, /*unique=*/false);
  }
  creator.CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, fields, count, indexes, false);
  creator.Destroy();
  TZODAVECursor& cursor = rig.Cursor("lengths");
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  std::mt19937 random(20261216u);
  const uint8_t alphabet[] = {0x00, 0x01, 0x7f, 0x80, 0xff};
  std::uniform_int_distribution<int> letter(0, 4);
  int32_t sizes_seen = 0;
  for (uint8_t pos = 1; pos <= count; ++pos) {
    cursor.InternalSetIndexPos(pos);
    ASSERT_TRUE(KeysCompareAsBytes(cursor.KeyLayout()));
    const auto size = static_cast<std::size_t>(cursor.KeySize());
    ++sizes_seen;
    const auto make_key = [&] {
      Bytes key(size);
      for (uint8_t& byte : key) byte = alphabet[letter(random)];
      return key;
    };
    const auto below = [&](const Bytes& a, const Bytes& b) { return std::memcmp(a.data(), b.data(), size) < 0; };
    std::vector<Bytes> keys;
    for (int i = 0; i < 40; ++i) keys.push_back(make_key());
    std::sort(keys.begin(), keys.end(), below);
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // Probes: every key, each with its last byte and with a middle byte stepped, and random ones.
    std::vector<Bytes> probes = keys;
    for (const Bytes& key : keys) {
      for (const std::size_t at : {size - 1, size / 2}) {
        Bytes probe = key;
        probe[at] = static_cast<uint8_t>(probe[at] ^ 0x01);
        probes.push_back(probe);
      }
    }
    for (int i = 0; i < 40; ++i) probes.push_back(make_key());
    for (const bool upper : {false, true}) {
      TZODAVEPage page(cursor.TableManager()->IndexFile());
      page.Initialize(pos);
      page.SetPageType(upper ? kUpperPage : kLeafPage);
      for (std::size_t i = 0; i < keys.size(); ++i) {
        int32_t counter = page.NumberOfKeys();
        page.InsertKey(keys[i].data(), counter);
        page.SetRecordNumber(counter, static_cast<int32_t>(100 + i));
        page.SetLowerKeyCount(counter, 1);
      }
      for (const Bytes& probe : probes) {
        SCOPED_TRACE("key size " + std::to_string(size) + (upper ? ", upper" : ", leaf"));
        const auto first_not_below = std::lower_bound(keys.begin(), keys.end(), probe, below);
        const bool equal = first_not_below != keys.end() && !below(probe, *first_not_below);
        const auto last_below = static_cast<int32_t>(first_not_below - keys.begin());
        const int32_t chosen = equal ? last_below + 1 : std::max(last_below, 1);
        int32_t position = -1;
        EXPECT_EQ(cursor.FindDeletePosition(page, probe.data(), position), equal);
        EXPECT_EQ(position, chosen);
        position = -1;
        EXPECT_EQ(cursor.FindInsertPosition(page, probe.data(), position), equal);
        EXPECT_EQ(position, equal || last_below > 0 || upper ? chosen : 0);
        position = -1;
        EXPECT_EQ(cursor.FindKeyInPage(page, probe.data(), static_cast<int32_t>(size), position), equal && !upper);
        EXPECT_EQ(position, chosen);
        int32_t wrong_hints = 0;
        for (int32_t hint = 0; hint <= page.NumberOfKeys() + 1; ++hint) {
          position = -1;
          const bool found =
              tree_edit::FindDeletePositionFrom(cursor, page, probe.data(), hint, /*as_bytes=*/true, position);
          if (found != equal || position != chosen) ++wrong_hints;
        }
        EXPECT_EQ(wrong_hints, 0);
      }
    }
  }
  EXPECT_EQ(sizes_seen, 2 * static_cast<int32_t>(lengths.size()));
}

// The cursor keeps whether its active index's keys compare as their bytes (KeyOrderIsBytes), as KeysCompareAsBytes
// of its layout answers: for each index of a table without a locale and of one with a locale, after every switch
// between them and physical order, and again after the cursor was closed and opened. Descending fields never compare
// as bytes, string fields only without a locale.
TEST(InPageSearch, KeyOrderFollowsTheActiveIndexAndTheLocale) {
  constexpr uint16_t kQty = 1;
  constexpr uint16_t kName = 2;
  struct Case {
    const char* index;
    std::vector<uint16_t> fields;
    bool descending;
    bool bytes_without_locale;
    bool bytes_with_locale;
  };
  const std::vector<Case> cases = {{"ByQty", {kQty}, false, true, true},
                                   {"ByQtyDown", {kQty}, true, false, false},
                                   {"ByName", {kName}, false, true, false},
                                   {"ByNameDown", {kName}, true, false, false},
                                   {"ByNameQty", {kName, kQty}, false, true, false}};
  CursorRig rig;
  for (const uint32_t locale : {0u, 0x0407u}) {
    const std::string table = "order" + std::to_string(locale);
    {
      TZODAVECursor& creator = rig.Cursor(table);
      creator.SetExclusive(true);
      std::vector<TZODAVEFieldDefinition> fields{engine_testing::Field(kQty, "Qty", kDataTypeInteger),
                                                 engine_testing::Field(kName, "Name", kDataTypeString, 20)};
      TZODAVEIndexDefinitions indexes{};
      indexes[0] = engine_testing::Index("", {kQty}, /*unique=*/true);
      for (std::size_t i = 0; i < cases.size(); ++i) {
        TZODAVEIndexDefinition& index = indexes[i + 1];
        index = engine_testing::Index(cases[i].index, cases[i].fields);
        index.KeyDescending = cases[i].descending;
        index.KeyDescendingFields[0] = cases[i].descending;
      }
      creator.CreateTable(static_cast<int32_t>(locale), 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false,
                          fields, static_cast<uint8_t>(cases.size()), indexes, false);
      creator.Destroy();
    }
    TZODAVECursor& cursor = rig.Cursor(table);
    cursor.SetExclusive(true);
    for (int opening = 0; opening < 3; ++opening) {
      cursor.OpenCursor();
      ASSERT_EQ(cursor.LocaleID(), locale);
      const auto physical = static_cast<uint8_t>(kPhysicalOrderPos);
      for (const uint8_t pos : std::vector<uint8_t>{1, 2, 3, 4, 5, physical, 4, 0, 2, 3}) {
        SCOPED_TRACE("locale " + std::to_string(locale) + ", opening " + std::to_string(opening) + ", index " +
                     std::to_string(pos));
        cursor.InternalSetIndexPos(pos);
        EXPECT_EQ(cursor.KeyOrderIsBytes(), KeysCompareAsBytes(cursor.KeyLayout()));
        if (pos == 0 || pos == physical) {
          EXPECT_TRUE(cursor.KeyOrderIsBytes());
        } else {
          const Case& c = cases[static_cast<std::size_t>(pos - 1)];
          EXPECT_EQ(cursor.KeyOrderIsBytes(), locale == 0 ? c.bytes_without_locale : c.bytes_with_locale);
        }
      }
      // Left on a descending index: the next opening starts from another index's state. The last close frees the
      // table, and with it the field definitions its key fields were read from: nothing of them is read at the close
      // or kept after it.
      cursor.InternalSetIndexPos(4);
      rig.engine.Settings().KeepClosedTableCaches = opening < 2;
      cursor.CloseCursor(false);
      EXPECT_EQ(cursor.KeyFieldCount(), 0);
      EXPECT_TRUE(cursor.KeyOrderIsBytes());
    }
    rig.engine.Settings().KeepClosedTableCaches = true;
  }
}

TEST(InPageSearch, SequenceSearchFindsTheEntryHoldingTheOrdinal) {
  CursorRig rig;
  TZODAVECursor& cursor = OpenExclusive(rig);
  cursor.UpdateRangeSequenceNumbers();    // No range: the first ordinal is sequence number 1.
  TestPage test(cursor, /*upper=*/true);  // Subtrees of 3, 1, 4 and 2 keys: first sequence numbers 1, 4, 5, 9.
  struct Row {
    int64_t wanted;
    int32_t position;
    int64_t sequence;
    bool exact;
  };
  const Row rows[] = {{0, 1, 1, false}, {1, 1, 1, true},  {2, 1, 1, false}, {3, 1, 1, false},  {4, 2, 4, true},
                      {5, 3, 5, true},  {8, 3, 5, false}, {9, 4, 9, true},  {10, 4, 9, false}, {11, 4, 9, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE("wanted " + std::to_string(row.wanted));
    int32_t position = 0;
    int64_t sequence = 1;
    EXPECT_EQ(cursor.FindSequenceInPage(test.page, row.wanted, position, sequence), row.exact);
    EXPECT_EQ(position, row.position);
    EXPECT_EQ(sequence, row.sequence);
  }
}

// ----- Searches over whole trees -----

struct Shape {
  int32_t count;     // Keys: RecordIDs 10, 20, ... 10 x count.
  int32_t per_page;  // Entries per page; 2 makes the deepest trees.
};
const Shape kShapes[] = {{1, 2}, {2, 2}, {7, 2}, {30, 3}, {100, 5}};

std::string Describe(const Shape& shape) {
  return "keys " + std::to_string(shape.count) + ", per page " + std::to_string(shape.per_page);
}

// A table holding the shape's tree, and an exclusive cursor on it.
struct ShapedTree {
  explicit ShapedTree(const Shape& shape)
      : cursor(OpenExclusive(rig)), model(Fill(cursor, Multiples(10, shape.count), shape.per_page)) {}
  CursorRig rig;
  TZODAVECursor& cursor;
  Model model;
};

// The model's index of the key the cursor stands on, -1 without a current key, -2 for a key not in the model.
int32_t CurrentIndex(TZODAVECursor& cursor, const Model& model) {
  const uint8_t* key = cursor.GetCurrentKey();
  if (key == nullptr) return -1;
  const auto at = std::lower_bound(model.keys.begin(), model.keys.end(), key, [&](const Bytes& a, const uint8_t* b) {
    return cursor.CompareKeys(a.data(), b, cursor.KeySize()) < 0;
  });
  if (at == model.keys.end() || cursor.CompareKeys(at->data(), key, cursor.KeySize()) != 0) return -2;
  return static_cast<int32_t>(at - model.keys.begin());
}

TEST(TreeSearch, PositioningByKeyAgreesWithASortedModel) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(Describe(shape));
    ShapedTree tree(shape);
    TZODAVECursor& cursor = tree.cursor;
    const Model& model = tree.model;
    const int32_t count = shape.count;
    for (int32_t probe = 5; probe <= 10 * count + 10; probe += 5) {
      SCOPED_TRACE("probe " + std::to_string(probe));
      const Bytes key = KeyOfID(cursor, probe);
      const int32_t rank =
          static_cast<int32_t>(std::lower_bound(model.ids.begin(), model.ids.end(), probe) - model.ids.begin());
      const bool exists = rank < count && model.ids[static_cast<size_t>(rank)] == probe;
      EXPECT_EQ(cursor.SearchKey(key.data()), exists);
      EXPECT_EQ(cursor.KeyExists(key.data()), exists);

      EXPECT_EQ(cursor.FindKey(key.data(), /*nearest=*/false, /*keep_bof_eof=*/false), exists);
      if (exists) {
        EXPECT_EQ(CurrentIndex(cursor, model), rank);
        EXPECT_EQ(cursor.SequenceNumber(), rank + 1);
        EXPECT_FALSE(cursor.IsBOF() || cursor.IsEOF());
      }
      // Nearest: the first key not below the probe, else the last key at EOF.
      EXPECT_EQ(cursor.FindKey(key.data(), /*nearest=*/true, /*keep_bof_eof=*/false), exists);
      const int32_t nearest = rank < count ? rank : count - 1;
      EXPECT_EQ(CurrentIndex(cursor, model), nearest);
      EXPECT_EQ(cursor.SequenceNumber(), nearest + 1);
      EXPECT_EQ(cursor.IsEOF(), rank == count);
      EXPECT_FALSE(cursor.IsBOF());

      bool restart = true;
      EXPECT_EQ(cursor.FindKeyPosition(key.data(), restart), exists);
      EXPECT_FALSE(restart);
      EXPECT_EQ(cursor.FindExactKey(key.data()), exists);
      if (exists) {
        EXPECT_EQ(CurrentIndex(cursor, model), rank);
        const int32_t record = model.records[static_cast<size_t>(rank)];
        EXPECT_EQ(cursor.CurrentPage()->GetRecordNumber(cursor.CurKeyCounter()), record);
        EXPECT_TRUE(cursor.VerifyKeyPath(key.data(), record));
        EXPECT_FALSE(cursor.VerifyKeyPath(key.data(), record + 1000));
      } else {
        EXPECT_FALSE(cursor.VerifyKeyPath(key.data(), 1));
      }
      EXPECT_EQ(cursor.BorrowedPages(), 0);
    }
    EXPECT_TRUE(cursor.VerifyIndexPage(cursor.GetRootPageNumber(), nullptr, count));
    EXPECT_FALSE(cursor.VerifyIndexPage(cursor.GetRootPageNumber(), nullptr, count + 1));
    EXPECT_EQ(cursor.BorrowedPages(), 0);
  }
}

TEST(TreeSearch, PositioningByOrdinalReachesEveryRecord) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(Describe(shape));
    ShapedTree tree(shape);
    TZODAVECursor& cursor = tree.cursor;
    const Model& model = tree.model;
    const int32_t count = shape.count;
    for (int32_t n = 0; n <= count + 1; ++n) {
      SCOPED_TRACE("n " + std::to_string(n));
      cursor.SetToSequenceNumber(n);
      const int32_t expected = std::clamp(n, 1, count) - 1;  // Outside: the first at BOF, the last at EOF.
      EXPECT_EQ(CurrentIndex(cursor, model), expected);
      EXPECT_EQ(cursor.SequenceNumber(), expected + 1);
      EXPECT_EQ(cursor.IsBOF(), n < 1);
      EXPECT_EQ(cursor.IsEOF(), n > count);
    }
    EXPECT_EQ(cursor.BorrowedPages(), 0);
  }
}

// Deletions count their key off on every upper entry of the path, in a tree whose upper levels the deletion keeps
// from its descent (30 keys, 3 per page) and in one deeper than that (600 keys, 2 per page: nine upper levels, the
// lowest got again): the tree's counts add up to the keys left and the ordinals reach their keys (after every
// deletion in the small tree, after every tenth and the last in the large one), and a key the index does not hold
// raises 8965 and leaves the counts as they were.
TEST(TreeSearch, DeletionsKeepTheCountsOfEveryLevel) {
  struct DeletionShape {
    Shape shape;
    std::size_t every;    // The keys whose place is a multiple of it are deleted, and the last two.
    std::size_t checked;  // A check after this many deletions each, and after the last.
  };
  const DeletionShape rows[] = {{{30, 3}, 3, 1}, {{600, 2}, 7, 10}};
  for (const DeletionShape& row : rows) {
    SCOPED_TRACE(Describe(row.shape));
    ShapedTree tree(row.shape);
    TZODAVECursor& cursor = tree.cursor;
    // The large tree has more upper levels than a deletion keeps: a deletion's descent (which changes nothing)
    // leaves the cursor at its leaf's level.
    if (row.shape.count > 30) {
      TZODAVEPageHandle leaf(cursor);
      EXPECT_TRUE(tree_edit::DescendForEdit(cursor, KeyOfID(cursor, tree.model.ids[0]).data(), false, leaf));
      EXPECT_GT(cursor.CurIndexLevel(), tree_edit::kHeldUpperLevels + 1);
    }
    std::vector<int32_t> left = tree.model.ids;
    std::vector<int32_t> deleted;
    for (std::size_t i = 0; i < left.size(); ++i) {
      if (i % row.every == 0 || i + 2 >= left.size()) deleted.push_back(left[i]);
    }
    const auto check = [&] {
      const auto count = static_cast<int32_t>(left.size());
      ASSERT_TRUE(cursor.VerifyIndexPage(cursor.GetRootPageNumber(), nullptr, count));
      EXPECT_FALSE(cursor.VerifyIndexPage(cursor.GetRootPageNumber(), nullptr, count + 1));
      cursor.UpdateRangeSequenceNumbers();
      for (int32_t n = 1; n <= count; n += row.shape.count > 30 ? 37 : 1) {
        cursor.SetToSequenceNumber(n);
        ASSERT_NE(cursor.GetCurrentKey(), nullptr);
        EXPECT_EQ(cursor.CompareKeys(cursor.GetCurrentKey(), KeyOfID(cursor, left[static_cast<size_t>(n - 1)]).data(),
                                     cursor.KeySize()),
                  0)
            << "ordinal " << n;
      }
    };
    for (std::size_t d = 0; d < deleted.size(); ++d) {
      SCOPED_TRACE("delete " + std::to_string(deleted[d]));
      cursor.DeleteKey(KeyOfID(cursor, deleted[d]).data());
      left.erase(std::find(left.begin(), left.end(), deleted[d]));
      EXPECT_EQ(cursor.BorrowedPages(), 0);
      if ((d + 1) % row.checked == 0 || d + 1 == deleted.size()) check();
    }
    EXPECT_EQ(EngineErrorOf([&] { cursor.DeleteKey(KeyOfID(cursor, deleted.front()).data()); }),
              ZODAVE_INDEXCORRUPT);
    check();
    EXPECT_EQ(cursor.BorrowedPages(), 0);
  }
}

TEST(TreeSearch, RangeBoundsCountTheKeysBetweenThem) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(Describe(shape));
    ShapedTree tree(shape);
    TZODAVECursor& cursor = tree.cursor;
    const Model& model = tree.model;
    const int32_t top = 10 * shape.count + 10;
    const int32_t step = shape.count > 30 ? 35 : 5;  // Every gap and key on small trees, a sample on the large one.
    for (int32_t begin = 5; begin <= top; begin += step) {
      for (int32_t end = 0; end <= top; end += 3 * step) {
        SCOPED_TRACE("range " + std::to_string(begin) + " .. " + std::to_string(end));
        cursor.SetBeginKey(KeyOfID(cursor, begin).data());
        cursor.SetEndKey(KeyOfID(cursor, end).data());
        cursor.ActivateRange();
        cursor.UpdateRangeSequenceNumbers();
        const auto first = std::lower_bound(model.ids.begin(), model.ids.end(), begin);
        const auto after = std::upper_bound(model.ids.begin(), model.ids.end(), end);
        const int32_t expected_begin =
            first == model.ids.end() ? 0 : static_cast<int32_t>(first - model.ids.begin()) + 1;
        const int32_t expected_end = after == model.ids.begin() ? 0 : static_cast<int32_t>(after - model.ids.begin());
        if (begin > end) {
          EXPECT_EQ(cursor.BeginSequenceNumber(), 0);
          EXPECT_EQ(cursor.EndSequenceNumber(), 0);
        } else {
          EXPECT_EQ(cursor.BeginSequenceNumber(), expected_begin);
          EXPECT_EQ(cursor.EndSequenceNumber(), expected_end);
        }
        EXPECT_EQ(cursor.GetRecordCount(), begin > end ? 0 : std::max(0, static_cast<int32_t>(after - first)));
        // The record numbers of the keys from the first one not below the begin up to the end, in key order.
        if (begin <= end && first != model.ids.end()) {
          cursor.ClearRange();
          ASSERT_TRUE(cursor.FindKey(KeyOfID(cursor, *first).data(), false, false));
          TZODAVEPageHandle page(cursor);
          ASSERT_TRUE(page.Get(cursor.CurrentPage()->Number()));
          int32_t position = cursor.CurKeyCounter();
          bool restart = true;
          std::vector<int32_t> scanned;
          cursor.CollectKeyRecords(page, scanned, restart, position, KeyOfID(cursor, end).data());
          EXPECT_FALSE(restart);
          std::vector<int32_t> expected;
          for (auto id = first; id < after; ++id)
            expected.push_back(model.records[static_cast<size_t>(id - model.ids.begin())]);
          EXPECT_EQ(scanned, expected);
        }
      }
    }
    EXPECT_EQ(cursor.BorrowedPages(), 0);
  }
}

TEST(TreeSearch, StepsWalkTheLeafLevelBothWays) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(Describe(shape));
    ShapedTree tree(shape);
    TZODAVECursor& cursor = tree.cursor;
    const Model& model = tree.model;
    const int32_t count = shape.count;
    for (const bool forwards : {true, false}) {
      SCOPED_TRACE(forwards ? "forwards" : "backwards");
      cursor.SetToSequenceNumber(forwards ? 1 : count);
      TZODAVEPageHandle page(cursor);
      ASSERT_TRUE(page.Get(cursor.CurrentPage()->Number()));
      int32_t position = cursor.CurKeyCounter();
      int64_t sequence = cursor.SequenceNumber();
      for (int32_t visited = 1;; ++visited) {
        cursor.StandOn(*page, position, sequence);
        const int32_t expected = forwards ? visited - 1 : count - visited;
        ASSERT_EQ(CurrentIndex(cursor, model), expected);
        EXPECT_EQ(sequence, expected + 1);
        bool moved = true;
        bool restart = true;
        const bool stepped = forwards ? cursor.StepNextKey(page, sequence, moved, restart, position)
                                      : cursor.StepPriorKey(page, sequence, moved, restart, position);
        EXPECT_FALSE(restart);
        EXPECT_EQ(moved, stepped);
        if (!stepped) {
          EXPECT_EQ(visited, count);  // The end of the level: the page and position stay.
          EXPECT_TRUE(page);
          break;
        }
      }
    }
    EXPECT_EQ(cursor.BorrowedPages(), 0);
  }
}

TEST(TreeSearch, AnEmptyIndexClearsThePositionWithoutError) {
  CursorRig rig;
  TZODAVECursor& cursor = OpenExclusive(rig);
  WriteRecordWithID(cursor, 10);  // A record whose key is missing: the index stays empty.
  cursor.UpdateRangeSequenceNumbers();
  const Bytes key = KeyOfID(cursor, 10);
  EXPECT_FALSE(cursor.FindKey(key.data(), true, false));
  EXPECT_TRUE(cursor.IsBOF() && cursor.IsEOF());
  EXPECT_EQ(cursor.SequenceNumber(), 0);
  EXPECT_FALSE(cursor.FindExactKey(key.data()));
  EXPECT_FALSE(cursor.SearchKey(key.data()));
  EXPECT_FALSE(cursor.VerifyKeyPath(key.data(), 1));
  cursor.SetToSequenceNumber(1);
  EXPECT_TRUE(cursor.IsBOF() && cursor.IsEOF());
}

TEST(TreeSearch, CountConsecutiveRecordsFollowsRunsOfRecordNumbers) {
  CursorRig rig;
  TZODAVECursor& cursor = OpenExclusive(rig);
  TestPage test(cursor, /*upper=*/false);  // Record numbers 100, 101, 102, 103.
  test.page.SetRecordNumber(4, 200);
  struct Row {
    int32_t limit, entry;
    bool forwards;
    int32_t count;
  };
  const Row rows[] = {{10, 1, true, 3}, {2, 1, true, 2},  {10, 3, false, 3}, {10, 4, false, 1},
                      {10, 4, true, 1}, {10, 0, true, 0}, {10, 5, true, 0},  {0, 1, true, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE("entry " + std::to_string(row.entry) + (row.forwards ? " forwards" : " backwards"));
    EXPECT_EQ(cursor.CountConsecutiveRecords(test.page, row.limit, row.entry, row.forwards), row.count);
  }
}

// ----- Trees damaged in the cache -----

// A three-level tree of 8 keys, two entries a page: root (upper), two upper pages, four leaves.
struct DamagedTree {
  CursorRig rig;
  TZODAVECursor& cursor = OpenExclusive(rig);
  Model model = Fill(cursor, Multiples(10, 8), 2);
  int32_t root = cursor.GetRootPageNumber();
  // Changes page `number` in the cache.
  template <typename Change>
  void Edit(int32_t number, Change change) {
    TZODAVEPage* page = nullptr;
    ASSERT_TRUE(cursor.GetPage(number, page));
    change(*page);
    page->SetIsDirty(true);
    cursor.PutPage(page);
  }
  int32_t ChildOf(int32_t number, int32_t entry) {
    TZODAVEPage* page = nullptr;
    EXPECT_TRUE(cursor.GetPage(number, page));
    const int32_t child = page->GetRecordNumber(entry);
    cursor.PutPage(page);
    return child;
  }
};

TEST(DamagedTree, SearchesEndWithIndexCorruptAndVerificationWithFalse) {
  struct Row {
    std::string name;
    bool searches_fail;  // A wrong count is only seen by the verification.
    void (*damage)(DamagedTree&);
  };
  const Row rows[] = {
      {"child pointing at the root", true,
       [](DamagedTree& t) { t.Edit(t.ChildOf(t.root, 1), [&](TZODAVEPage& p) { p.SetRecordNumber(1, t.root); }); }},
      {"child equal to the end of the file", true,
       [](DamagedTree& t) {
         const int32_t end = t.cursor.TableManager()->PhysicalPagesUsed() + 1;
         t.Edit(t.ChildOf(t.root, 1), [&](TZODAVEPage& p) { p.SetRecordNumber(1, end); });
       }},
      {"child beyond the end of the file", true,
       [](DamagedTree& t) { t.Edit(t.root, [](TZODAVEPage& p) { p.SetRecordNumber(1, 1 << 30); }); }},
      {"upper page where a leaf belongs", true,
       [](DamagedTree& t) {
         t.Edit(t.ChildOf(t.ChildOf(t.root, 1), 1), [](TZODAVEPage& p) { p.SetPageType(kUpperPage); });
       }},
      {"leaf sibling loop", true,
       [](DamagedTree& t) {
         const int32_t first_leaf = t.ChildOf(t.ChildOf(t.root, 1), 1);
         t.Edit(first_leaf, [&](TZODAVEPage& p) { p.SetLeftNumber(p.RightNumber()); });
         t.Edit(t.ChildOf(t.ChildOf(t.root, 1), 2), [&](TZODAVEPage& p) { p.SetRightNumber(first_leaf); });
       }},
      {"wrong lower-key count", false,
       [](DamagedTree& t) { t.Edit(t.root, [](TZODAVEPage& p) { p.SetLowerKeyCount(1, 5); }); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DamagedTree tree;
    TZODAVECursor& cursor = tree.cursor;
    ASSERT_TRUE(cursor.VerifyIndexPage(tree.root, nullptr, 8));
    row.damage(tree);
    const int32_t pages = cursor.TableManager()->PhysicalPagesUsed();
    EXPECT_FALSE(cursor.VerifyIndexPage(tree.root, nullptr, 8));
    if (row.searches_fail) {
      // Searches for keys, between keys and for ordinals, and range bounds around them, meet the damage; none
      // fails any other way.
      int32_t failures = 0;
      auto run = [&](const std::function<void()>& search) {
        const uint16_t error = EngineErrorOf(search);
        EXPECT_TRUE(error == 0 || error == ZODAVE_INDEXCORRUPT) << error;
        failures += error == ZODAVE_INDEXCORRUPT;
        EXPECT_EQ(cursor.BorrowedPages(), 0);
      };
      for (int32_t probe = 5; probe <= 85; probe += 5) {
        const Bytes key = KeyOfID(cursor, probe);
        const Bytes end = KeyOfID(cursor, probe + 20);
        run([&] { cursor.FindKey(key.data(), true, false); });
        run([&] {
          cursor.SetBeginKey(key.data());
          cursor.SetEndKey(end.data());
          cursor.ActivateRange();
          cursor.UpdateRangeSequenceNumbers();
        });
        cursor.ClearRange();
      }
      for (int32_t n = 0; n <= 9; ++n) run([&] { cursor.SetToSequenceNumber(n); });
      EXPECT_GT(failures, 0);
    }
    EXPECT_EQ(cursor.TableManager()->PhysicalPagesUsed(), pages);
    EXPECT_EQ(cursor.BorrowedPages(), 0);
  }
}

// ----- Trees grown by insertion and deletion -----

// A table with a unique integer primary index and a secondary index over a text, filled in random order through
// the record writer (insertion into the tree), a third of it deleted again.
TEST(GrownTree, SearchesAgreeWithTheSortedKeysOfEveryIndex) {
  struct Row {
    const char* name;
    bool unique;
    bool descending;
    uint8_t compression;
  };
  const Row rows[] = {{"unique text, uncompressed", true, false, icNone},
                      {"non-unique descending text, full compression", false, true, icFull},
                      {"non-unique text, duplicate bytes", false, false, icDuplicateByte}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CursorRig rig;
    {
      TZODAVECursor& creator = rig.Cursor("grown");
      creator.SetExclusive(true);
      std::vector<TZODAVEFieldDefinition> fields{engine_testing::Field(1, "Num", kDataTypeInteger),
                                                 engine_testing::Field(2, "Name", kDataTypeString, 40)};
      TZODAVEIndexDefinitions indexes{};
      indexes[0] = engine_testing::Index("", {1}, /*unique=*/true);
      indexes[1] = engine_testing::Index("ByName", {2}, row.unique);
      indexes[1].KeyDescendingFields[0] = row.descending;
      indexes[1].KeyCompressionType = row.compression;
      creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 1, indexes, false);
      creator.Destroy();
    }
    TZODAVECursor& cursor = rig.Cursor("grown");
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    engine_testing::RecordWriter writer(cursor);
    std::mt19937 random(27);
    std::vector<int32_t> nums(240);
    for (size_t i = 0; i < nums.size(); ++i) nums[i] = static_cast<int32_t>(i) * 7 - 500;
    std::shuffle(nums.begin(), nums.end(), random);
    std::vector<Bytes> live;  // Record buffers still in the table.
    std::vector<int32_t> numbers;
    for (size_t i = 0; i < nums.size(); ++i) {
      Bytes record = writer.NewRecord();
      uint8_t num[4];
      PutLittleEndian<int32_t>(num, nums[i]);
      cursor.PutField(1, record.data(), num);
      // Unique names per record, or about four records per name.
      const std::string text =
          row.unique ? "name " + std::to_string(nums[i]) : "shared name " + std::to_string(random() % 60);
      Bytes name(cursor.GetFieldDefinition(2).DataSize, 0);
      std::copy(text.begin(), text.end(), name.begin());
      cursor.PutField(2, record.data(), name.data());
      const int32_t number = writer.Write(record);
      ASSERT_TRUE(cursor.ReadRecord(number, false, false, kReadDirectionNone, record.data()));
      if (i % 3 == 2) {
        writer.Delete(number);
      } else {
        live.push_back(record);
        numbers.push_back(number);
      }
    }
    const int32_t count = static_cast<int32_t>(live.size());
    for (const uint8_t position : {uint8_t{0}, uint8_t{1}}) {
      SCOPED_TRACE("index " + std::to_string(position));
      cursor.InternalSetIndexPos(position);
      cursor.UpdateRangeSequenceNumbers();
      // The model: every live record's key, sorted by the index's own comparison.
      std::vector<std::pair<Bytes, int32_t>> keys;
      for (size_t i = 0; i < live.size(); ++i) {
        Bytes key(kMaxKeySize, 0);
        cursor.GetKeyValues(live[i].data(), key.data());
        keys.emplace_back(key, numbers[i]);
      }
      std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        return cursor.CompareKeys(a.first.data(), b.first.data(), cursor.KeySize()) < 0;
      });
      ASSERT_TRUE(cursor.VerifyIndexPage(cursor.GetRootPageNumber(), nullptr, count));
      auto stands_on = [&](int32_t i) {
        const uint8_t* key = cursor.GetCurrentKey();
        return key != nullptr &&
               cursor.CompareKeys(key, keys[static_cast<size_t>(i)].first.data(), cursor.KeySize()) == 0 &&
               cursor.CurrentPage()->GetRecordNumber(cursor.CurKeyCounter()) == keys[static_cast<size_t>(i)].second;
      };
      for (int32_t i = 0; i < count; ++i) {
        SCOPED_TRACE("key " + std::to_string(i));
        const Bytes& key = keys[static_cast<size_t>(i)].first;
        ASSERT_TRUE(cursor.FindKey(key.data(), false, false));
        EXPECT_TRUE(stands_on(i));
        EXPECT_EQ(cursor.SequenceNumber(), i + 1);
        cursor.SetToSequenceNumber(i + 1);
        EXPECT_TRUE(stands_on(i));
        EXPECT_TRUE(cursor.VerifyKeyPath(key.data(), keys[static_cast<size_t>(i)].second));
        // Any record with the same field values, whatever its RecordID.
        ASSERT_TRUE(cursor.FindExactKey(key.data()));
        const int32_t compare = cursor.KeyUnique() ? cursor.KeySize() : cursor.KeySize() - 4;
        EXPECT_EQ(cursor.CompareKeys(cursor.GetCurrentKey(), key.data(), compare), 0);
      }
      // Ranges between model keys: their bounds are the keys' ordinals.
      for (int32_t a = 0; a < count; a += 17) {
        for (int32_t b = a; b < count; b += 23) {
          cursor.SetBeginKey(keys[static_cast<size_t>(a)].first.data());
          cursor.SetEndKey(keys[static_cast<size_t>(b)].first.data());
          cursor.ActivateRange();
          cursor.UpdateRangeSequenceNumbers();
          EXPECT_EQ(cursor.BeginSequenceNumber(), a + 1);
          EXPECT_EQ(cursor.EndSequenceNumber(), b + 1);
        }
      }
      cursor.ClearRange();
    }
    EXPECT_EQ(cursor.BorrowedPages(), 0);
  }
}

// ----- The page handle -----

TEST(PageHandle, GivesBackOnEveryPathAndChecksNumbersBeforeReading) {
  CursorRig rig;
  TZODAVECursor& cursor = OpenExclusive(rig);
  Fill(cursor, Multiples(10, 4), 2);
  const int32_t pages = cursor.TableManager()->PhysicalPagesUsed();
  {
    TZODAVEPageHandle a(cursor);
    TZODAVEPageHandle b(cursor);
    ASSERT_TRUE(a.Get(1));
    ASSERT_TRUE(b.Get(2));
    EXPECT_EQ(cursor.BorrowedPages(), 2);
    a.Swap(b);
    EXPECT_EQ(a->Number(), 2);
    ASSERT_TRUE(a.Get(3));  // Gives page 2 back first.
    EXPECT_EQ(cursor.BorrowedPages(), 2);
    b.Release();
    EXPECT_EQ(cursor.BorrowedPages(), 1);
  }
  EXPECT_EQ(cursor.BorrowedPages(), 0);
  // An error leaving the scope gives the page back too.
  EXPECT_EQ(EngineErrorOf([&] {
              TZODAVEPageHandle held(cursor);
              ASSERT_TRUE(held.Get(1));
              cursor.RaiseCursorError(ZODAVE_INDEXCORRUPT);
            }),
            ZODAVE_INDEXCORRUPT);
  EXPECT_EQ(cursor.BorrowedPages(), 0);
  for (const int32_t number : {0, -1, pages + 1, pages + 2, INT32_MAX}) {
    SCOPED_TRACE("page " + std::to_string(number));
    TZODAVEPageHandle page(cursor);
    EXPECT_EQ(EngineErrorOf([&] { (void)page.Get(number); }), ZODAVE_INDEXCORRUPT);
    EXPECT_FALSE(page);
  }
  EXPECT_EQ(cursor.TableManager()->PhysicalPagesUsed(), pages);  // Nothing appended.
  EXPECT_EQ(cursor.BorrowedPages(), 0);
}

}  // namespace
}  // namespace orvelle::db
