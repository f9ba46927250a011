// Keys held while records are appended and inserted in key order afterwards: the indexes come out holding the same
// entries in the same order as when every append inserts its keys at once (checked on the flushed files by the
// independent index walker), the sorted inserts move no entry aside on their pages, a key a unique index would hold
// twice is refused when the keys go in, and a cursor that cannot hold keys inserts them at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/held_keys.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/page_handle.h"
#include "db/engine/cursor/tests/index_walk.h"
#include "db/engine/definitions/index_definition.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/tables/index_page.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::EngineErrorOf;
using engine_testing::Field;
using engine_testing::Index;

constexpr int32_t kRecords = 3'000;

// Per snapshot one line: per index position (not the full-text one) "<pos>:" and the record numbers of its entries
// in index order, then the record count; "broken: <rule>" for a snapshot the walker refuses.
constexpr std::string_view kEntries = R"(
for run, r, broken in idxwalk.walk_each(sys.argv[4:], 2):
    if broken:
        print("broken: " + broken)
        continue
    positions = sorted((p for p in r["indexes"] if p != "31"), key=int)
    parts = ["%s:%s" % (p, "".join(" %d" % n for _, n in r["indexes"][p])) for p in positions]
    h = idxwalk.tablefiles.read_data_file(run[0])["header"]
    parts.append("count=%d" % h["RecordCount"])
    print(" | ".join(parts))
)";

// A table "items" (ID integer with a unique primary index, Name string with the secondary index ByName, not unique)
// in its own rig, open exclusively unless said otherwise; both indexes compress their leaves as `compression` says.
struct Items {
  CursorRig rig;
  TZODAVECursor* cursor = nullptr;

  explicit Items(bool exclusive = true, uint8_t compression = icNone) {
    TZODAVECursor& creator = rig.Cursor("items");
    creator.SetExclusive(true);
    std::vector<TZODAVEFieldDefinition> fields{Field(1, "ID", kDataTypeInteger),
                                               Field(2, "Name", kDataTypeString, 20)};
    TZODAVEIndexDefinitions indexes{};
    indexes[0] = Index("", {1}, true);
    indexes[1] = Index("ByName", {2}, false);
    indexes[0].KeyCompressionType = compression;
    indexes[1].KeyCompressionType = compression;
    creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, 1, indexes, false);
    creator.Destroy();
    cursor = &rig.Cursor("items");
    cursor->SetExclusive(exclusive);
    cursor->OpenCursor();
  }
  void Append(int32_t id, const std::string& name) {
    std::vector<uint8_t> record(static_cast<std::size_t>(cursor->RecordSize()), 0);
    cursor->InitRecord(record.data());
    cursor->PutField(1, record.data(), reinterpret_cast<const uint8_t*>(&id));
    std::string value = name;
    value.resize(static_cast<std::size_t>(cursor->GetFieldDefinition(2).DataSize), '\0');
    cursor->PutField(2, record.data(), reinterpret_cast<const uint8_t*>(value.data()));
    cursor->AppendRecord(record.data(), /*refresh_filter=*/false);
  }
  void Snapshot(engine_testing::TableSnapshots& snapshots) {
    cursor->FlushBuffers(true, false, false, false, false);
    snapshots.Take(rig.Path("items.dat"), rig.Path("items.idx"));
  }
};

// The IDs of the table's records in primary index order, read through the cursor.
std::vector<int32_t> IdsInKeyOrder(TZODAVECursor& cursor) {
  std::vector<int32_t> ids;
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  cursor.SetIndexPos(0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    int32_t id = 0;
    bool is_blank = false;
    cursor.GetField(1, record.data(), is_blank, reinterpret_cast<uint8_t*>(&id));
    ids.push_back(id);
  }
  return ids;
}

// The ID of the i-th record appended; the names repeat every 97 records, so ByName holds runs of equal names.
using Order = int32_t (*)(int32_t i);
std::string NameOf(int32_t id) { return "name " + std::to_string(id % 97); }

TEST(HeldKeys, IndexesEqualThoseOfImmediateInserts) {
  struct Case {
    const char* name;
    Order id;
  };
  const Case cases[] = {
      {"ascending", [](int32_t i) { return i; }},
      {"descending", [](int32_t i) { return kRecords - i; }},
      {"shuffled", [](int32_t i) { return static_cast<int32_t>(int64_t{i} * 7919 % kRecords); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_testing::TableSnapshots snapshots;
    int64_t shifted_held = 0;
    int64_t shifted_at_once = 0;
    for (const bool hold : {true, false}) {
      Items items;
      if (hold) {
        ASSERT_TRUE(items.cursor->HoldAppendedKeys()) << "an empty exclusive table holds keys";
      }
      const int64_t before = IndexEntriesShiftedByThread();
      for (int32_t i = 0; i < kRecords; ++i) items.Append(c.id(i), NameOf(c.id(i)));
      EXPECT_EQ(items.cursor->HeldKeyRows(), hold ? static_cast<std::size_t>(kRecords) : 0U);
      items.cursor->InsertHeldKeys();
      EXPECT_FALSE(items.cursor->HoldsKeys());
      (hold ? shifted_held : shifted_at_once) = IndexEntriesShiftedByThread() - before;
      // The cursor walks what the primary index holds: every ID in order.
      const std::vector<int32_t> ids = IdsInKeyOrder(*items.cursor);
      ASSERT_EQ(ids.size(), static_cast<std::size_t>(kRecords));
      EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
      items.Snapshot(snapshots);
    }
    const std::vector<std::string> lines = snapshots.Walk(kEntries);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0].rfind("broken", 0), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_NE(lines[0].find("count=3000"), std::string::npos);
    // Sorted inserts land behind the last entry of every page they reach; inserts as the records come move the
    // later entries of the page aside (not for ascending IDs, but for the names, which repeat).
    EXPECT_EQ(shifted_held, 0);
    EXPECT_GT(shifted_at_once, kRecords);
  }
}

// Per snapshot one line: per index position (not the full-text one) "<pos>:" and the pages of each level of its tree
// from the root down, then an MD5 digest of every page's keys, lower-key counts and (on leaves) record numbers, in
// level order; "broken: <rule>" for a snapshot the walker refuses. Page numbers stay out: the indexes of one file
// take their pages in another order when their keys go in one index after the other.
constexpr std::string_view kTrees = R"(
import hashlib
for run, r, broken in idxwalk.walk_each(sys.argv[4:], 2):
    if broken:
        print("broken: " + broken)
        continue
    parts = []
    for p in sorted((p for p in r["trees"] if p != "31"), key=int):
        digest = hashlib.md5()
        for level in r["trees"][p]:
            for page in level:
                leaf = page["type"] in (2, 3)
                digest.update(repr((page["keys"], page["counts"], page["numbers"] if leaf else None)).encode())
        shape = ",".join(str(len(level)) for level in r["trees"][p])
        parts.append("%s: %s %s" % (p, shape, digest.hexdigest()))
    print(" | ".join(parts))
)";

// Keys that come in key order already (ascending IDs, names that ascend with them) go into the indexes as the
// appends would have put them one by one: the trees hold the same pages level by level with the same keys, counts
// and record numbers, with and without leaf compression (checked on the flushed files by the independent walker).
// Held, a run of keys that fits the rightmost leaf costs that leaf once, not a descent per key.
TEST(HeldKeys, KeysInOrderGiveTheTreesOfImmediateInserts) {
  const struct {
    const char* name;
    uint8_t compression;
  } cases[] = {{"no compression", icNone},
               {"duplicate bytes", icDuplicateByte},
               {"trailing bytes", icTrailingByte},
               {"full", icFull}};
  char name[16];
  engine_testing::TableSnapshots snapshots;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t pages[2] = {0, 0};
    for (const bool hold : {true, false}) {
      Items items(/*exclusive=*/true, c.compression);
      if (hold) {
        ASSERT_TRUE(items.cursor->HoldAppendedKeys());
      }
      const int64_t before = IndexPagesGotByThread();
      for (int32_t id = 1; id <= kRecords; ++id) {
        std::snprintf(name, sizeof(name), "name %05d", id);
        items.Append(id, name);
      }
      items.cursor->InsertHeldKeys();
      pages[hold ? 0 : 1] = IndexPagesGotByThread() - before;
      EXPECT_EQ(IdsInKeyOrder(*items.cursor).size(), static_cast<std::size_t>(kRecords));
      items.Snapshot(snapshots);
    }
    // Immediate inserts descend both indexes (two or three levels) for every record.
    EXPECT_GE(pages[1], 4 * kRecords);
    EXPECT_LE(pages[0], kRecords) << "immediate inserts got " << pages[1];
  }
  const std::vector<std::string> lines = snapshots.Walk(kTrees);
  ASSERT_EQ(lines.size(), 2 * std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(lines[2 * i].rfind("broken", 0), std::string::npos) << lines[2 * i];
    EXPECT_EQ(lines[2 * i], lines[2 * i + 1]);
    // ByName's tree has three levels.
    EXPECT_NE(lines[2 * i].find("1: 1,"), std::string::npos) << lines[2 * i];
  }
}

TEST(HeldKeys, DuplicateInUniqueIndexIsRefusedWhenKeysGoIn) {
  Items items;
  ASSERT_TRUE(items.cursor->HoldAppendedKeys());
  items.Append(1, "a");
  items.Append(2, "b");
  items.Append(1, "c");  // Held: no check yet.
  EXPECT_EQ(EngineErrorOf([&] { items.cursor->InsertHeldKeys(); }), ZODAVE_KEYVIOL);
  EXPECT_FALSE(items.cursor->HoldsKeys());
  // Appended without holding, the same record is refused at once.
  Items at_once;
  at_once.Append(1, "a");
  EXPECT_EQ(EngineErrorOf([&] { at_once.Append(1, "c"); }), ZODAVE_KEYVIOL);
}

// A name a unique index would hold twice is refused when the held keys go in, wherever the two lie among the others
// in the order they came and in key order, on a table without locale (its keys compare as their bytes) and under a
// table locale (its names compare by the locale); names that differ all go in.
TEST(HeldKeys, ARepeatedUniqueKeyIsRefusedWhereverItLies) {
  struct Case {
    const char* what;
    int32_t first;   // The name of the record appended first... (-1: no repeat)
    int32_t repeat;  // ... appended again as record `repeat` (0-based), or -1.
  };
  const Case cases[] = {
      {"no repeat", -1, -1},
      {"the lowest name, repeated next", 0, 1},
      {"a middle name, repeated last", 20, 49},
      {"the highest name, repeated first", 48, 0},
  };
  for (const uint32_t locale : {0U, 0x0407U}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (locale == 0 ? ", no locale" : ", locale 0x0407"));
      CursorRig rig;
      TZODAVECursor& creator = rig.Cursor("names");
      creator.SetExclusive(true);
      std::vector<TZODAVEFieldDefinition> fields{Field(1, "ID", kDataTypeInteger),
                                                 Field(2, "Name", kDataTypeString, 20)};
      TZODAVEIndexDefinitions indexes{};
      indexes[0] = Index("", {1}, true);
      indexes[1] = Index("ByName", {2}, true);
      creator.CreateTable(static_cast<int32_t>(locale), 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false,
                          fields, 1, indexes, false);
      creator.Destroy();
      TZODAVECursor& cursor = rig.Cursor("names");
      cursor.SetExclusive(true);
      cursor.OpenCursor();
      ASSERT_TRUE(cursor.HoldAppendedKeys());
      std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
      char name[21];
      for (int32_t i = 0; i < 50; ++i) {
        // Names 0 .. 48 in a shuffled order, the 50th a name of its own unless it repeats one.
        int32_t n = i == 49 ? 49 : i * 13 % 49;
        if (i == c.repeat) n = c.first;
        if (c.repeat == 0 && i == 49) n = 0;  // The name the repeat displaced.
        std::snprintf(name, sizeof(name), "name %02d", n);
        const int32_t id = i + 1;
        cursor.InitRecord(record.data());
        cursor.PutField(1, record.data(), reinterpret_cast<const uint8_t*>(&id));
        std::vector<uint8_t> text(21, 0);
        std::memcpy(text.data(), name, std::strlen(name));
        cursor.PutField(2, record.data(), text.data());
        cursor.AppendRecord(record.data(), /*refresh_filter=*/false);
      }
      if (c.repeat < 0) {
        cursor.InsertHeldKeys();
        EXPECT_EQ(IdsInKeyOrder(cursor).size(), 50U);
      } else {
        EXPECT_EQ(EngineErrorOf([&] { cursor.InsertHeldKeys(); }), ZODAVE_KEYVIOL);
      }
      EXPECT_FALSE(cursor.HoldsKeys());
    }
  }
}

// Emptied, the held keys keep their room and hold nothing: the next keys added, sorted in the object's own room or
// into a vector of their own, are those keys alone.
TEST(HeldKeys, ClearedKeysKeepTheirRoomAndHoldNothing) {
  const auto order = [](const uint8_t* a, const uint8_t* b) {
    const int c = std::memcmp(a, b, 4);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  };
  TZODAVEHeldKeys held;
  const auto add = [&held](int32_t count, int32_t step) {
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t value = static_cast<uint32_t>(i * step % count);
      const uint8_t key[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
      held.Add(0, key, 4, 1000 + i);
      held.Add(2, key, 4, 1000 + i);
    }
  };
  const struct {
    int32_t count;
    int32_t step;
  } rounds[] = {{500, 7}, {30, 1}, {1, 1}, {800, 3}, {0, 1}};
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.count);
    const std::size_t room = held.RoomBytes();
    held.Clear();
    EXPECT_EQ(held.RoomBytes(), room);
    EXPECT_EQ(held.Rows(), 0U);
    EXPECT_TRUE(held.IndexPositions().empty());
    add(round.count, round.step);
    EXPECT_EQ(held.Rows(), static_cast<std::size_t>(round.count));
    EXPECT_EQ(held.IndexPositions(), (round.count == 0 ? std::vector<uint8_t>{} : std::vector<uint8_t>{0, 2}));
    const std::vector<TZODAVEHeldKeys::Entry> sorted = held.Sorted(2, order);
    const std::vector<TZODAVEHeldKeys::Entry>& in_room = held.Sort(0, order);
    ASSERT_EQ(sorted.size(), static_cast<std::size_t>(round.count));
    ASSERT_EQ(in_room.size(), sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      // Key i is the value i; the record is the one it was added with.
      const uint32_t value = static_cast<uint32_t>(i);
      EXPECT_EQ(std::memcmp(in_room[i].key, sorted[i].key, 4), 0);
      EXPECT_EQ(in_room[i].record_number, sorted[i].record_number);
      EXPECT_EQ(sorted[i].key[3], static_cast<uint8_t>(value));
      EXPECT_EQ(sorted[i].key[2], static_cast<uint8_t>(value >> 8));
      EXPECT_EQ((sorted[i].record_number - 1000) * round.step % round.count, static_cast<int32_t>(value));
    }
  }
}

// Room reserved for a run of keys holds no key and grows as the run's AddRoom calls would grow it: after the run the
// keys and the room are those of the same calls without the reservation, for runs that fit the room, cross its growth
// once or many times, start from nothing, follow a truncation or an emptying, and go to an index not held yet.
TEST(HeldKeys, ReservedRoomGrowsAsItsAddsWouldAndHoldsNothing) {
  struct Step {
    uint8_t index_pos;
    uint16_t key_size;
    std::size_t keys;         // Added as a run (reserved first, on the reserving side).
    std::size_t truncate_to;  // Then the rows kept (SIZE_MAX: none dropped; 0 with `clear`: emptied).
    bool clear;
  };
  constexpr std::size_t kAll = SIZE_MAX;
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"from nothing, one key", {{0, 8, 1, kAll, false}}},
      {"runs across the room's growth", {{0, 12, 3, kAll, false}, {0, 12, 16, kAll, false}, {0, 12, 64, kAll, false}}},
      {"one long run", {{0, 9, 1000, kAll, false}}},
      {"after a truncation", {{0, 8, 40, 10, false}, {0, 8, 50, kAll, false}}},
      {"after an emptying, keys of another size", {{0, 8, 40, 0, true}, {0, 20, 30, kAll, false}}},
      {"an index not held yet", {{0, 8, 5, kAll, false}, {3, 16, 5, kAll, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TZODAVEHeldKeys reserved;
    TZODAVEHeldKeys plain;
    int32_t record = 1;
    for (const Step& step : c.steps) {
      const std::size_t rows = reserved.Rows();
      const std::vector<uint8_t> positions = reserved.IndexPositions();
      reserved.Reserve(step.index_pos, step.key_size, step.keys);
      EXPECT_EQ(reserved.Rows(), rows) << "a reservation holds no key";
      EXPECT_EQ(reserved.IndexPositions(), positions);
      for (std::size_t k = 0; k < step.keys; ++k, ++record) {
        std::vector<uint8_t> key(step.key_size, static_cast<uint8_t>(record));
        key[0] = static_cast<uint8_t>(record >> 8);
        std::memcpy(reserved.AddRoom(step.index_pos, step.key_size, record), key.data(), step.key_size);
        plain.Add(step.index_pos, key.data(), step.key_size, record);
      }
      EXPECT_EQ(reserved.RoomBytes(), plain.RoomBytes());
      const auto keys_of = [&](TZODAVEHeldKeys& held) {
        std::vector<std::pair<std::vector<uint8_t>, int32_t>> keys;
        for (const TZODAVEHeldKeys::Entry& entry :
             held.Sorted(step.index_pos, [](const uint8_t*, const uint8_t*) { return 0; })) {
          keys.emplace_back(std::vector<uint8_t>(entry.key, entry.key + step.key_size), entry.record_number);
        }
        return keys;
      };
      EXPECT_EQ(keys_of(reserved), keys_of(plain));
      EXPECT_EQ(reserved.Rows(), plain.Rows());
      if (step.clear) {
        reserved.Clear();
        plain.Clear();
      } else if (step.truncate_to != kAll) {
        reserved.Truncate(step.truncate_to);
        plain.Truncate(step.truncate_to);
      }
    }
  }
}

// Keys written into the room AddRoom gives hold what Add holds for the same keys: over indexes of other key sizes,
// across the room's growth, after a truncation and after an emptying whose next keys are of another size (the room
// then holds the old keys' bytes, which the new keys overwrite).
TEST(HeldKeys, KeysBuiltInTheirRoomAreTheKeysAdded) {
  const auto appended = [](const uint8_t*, const uint8_t*) { return 0; };
  struct Step {
    enum class Kind : uint8_t { kAdd, kTruncate, kClear };
    Kind kind;
    int32_t count;       // Rows added, or the rows kept by a truncation.
    uint16_t key_sizes[2];  // Of index 0 and index 3.
  };
  using K = Step::Kind;
  const std::vector<Step> steps = {{K::kAdd, 3, {4, 10}},  {K::kAdd, 700, {4, 10}}, {K::kTruncate, 250, {4, 10}},
                                   {K::kAdd, 40, {4, 10}}, {K::kClear, 0, {4, 10}},  {K::kAdd, 90, {13, 2}},
                                   {K::kTruncate, 0, {13, 2}}, {K::kAdd, 1, {13, 2}}};
  TZODAVEHeldKeys added;
  TZODAVEHeldKeys built;
  int32_t serial = 0;
  for (std::size_t s = 0; s < steps.size(); ++s) {
    SCOPED_TRACE(s);
    const Step& step = steps[s];
    switch (step.kind) {
      case K::kTruncate:
        added.Truncate(static_cast<std::size_t>(step.count));
        built.Truncate(static_cast<std::size_t>(step.count));
        break;
      case K::kClear:
        added.Clear();
        built.Clear();
        break;
      case K::kAdd:
        for (int32_t row = 0; row < step.count; ++row, ++serial) {
          for (int32_t i = 0; i < 2; ++i) {
            const uint8_t pos = i == 0 ? 0 : 3;
            const uint16_t size = step.key_sizes[i];
            std::vector<uint8_t> key(size);
            for (uint16_t b = 0; b < size; ++b) key[b] = static_cast<uint8_t>(serial * 7 + b * 13 + pos);
            added.Add(pos, key.data(), size, 100 + serial);
            uint8_t* room = built.AddRoom(pos, size, 100 + serial);
            std::copy(key.begin(), key.end(), room);
          }
        }
        break;
    }
    ASSERT_EQ(built.Rows(), added.Rows());
    ASSERT_EQ(built.IndexPositions(), added.IndexPositions());
    for (int32_t i = 0; i < 2; ++i) {
      const uint8_t pos = i == 0 ? 0 : 3;
      const std::vector<TZODAVEHeldKeys::Entry> want = added.Sorted(pos, appended);
      const std::vector<TZODAVEHeldKeys::Entry> got = built.Sorted(pos, appended);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t k = 0; k < got.size(); ++k) {
        ASSERT_EQ(std::memcmp(got[k].key, want[k].key, step.key_sizes[i]), 0) << "index " << int{pos} << " key " << k;
        ASSERT_EQ(got[k].record_number, want[k].record_number);
      }
    }
  }
  EXPECT_EQ(built.Rows(), 1U);
}

// A cursor that holds keys again after InsertHeldKeys (a canned result at every execution, its table emptied in
// between) holds only the new records' keys, also after a hold that ended in a refused key.
TEST(HeldKeys, EachHoldInsertsOnlyItsOwnKeys) {
  Items items;
  const struct {
    const char* what;
    int32_t count;
    int32_t step;    // Record i has the ID 1 + i * step % count.
    bool repeat;     // The last record repeats the first one's ID.
  } holds[] = {{"300 shuffled", 300, 7, false},
               {"ten in order", 10, 1, false},
               {"a repeat refused", 40, 3, true},
               {"after the refusal", 25, 4, false},
               {"700 shuffled", 700, 3, false}};
  for (const auto& hold : holds) {
    SCOPED_TRACE(hold.what);
    items.cursor->EmptyTable();
    ASSERT_TRUE(items.cursor->HoldAppendedKeys());
    for (int32_t i = 0; i < hold.count; ++i) {
      const int32_t id = 1 + i * hold.step % hold.count;
      items.Append(id, NameOf(id));
    }
    if (hold.repeat) {
      items.Append(1, NameOf(1));
      EXPECT_EQ(EngineErrorOf([&] { items.cursor->InsertHeldKeys(); }), ZODAVE_KEYVIOL);
      EXPECT_FALSE(items.cursor->HoldsKeys());
      continue;
    }
    items.cursor->InsertHeldKeys();
    EXPECT_FALSE(items.cursor->HoldsKeys());
    std::vector<int32_t> expected(static_cast<std::size_t>(hold.count));
    for (int32_t i = 0; i < hold.count; ++i) expected[static_cast<std::size_t>(i)] = i + 1;
    EXPECT_EQ(IdsInKeyOrder(*items.cursor), expected);
  }
}

// The record bytes of the table's data file behind its header: `records` records of `record_size` bytes.
std::vector<uint8_t> StoredRecords(const std::string& path, int32_t records, int32_t record_size) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  for (std::size_t got = 0; (got = std::fread(chunk, 1, sizeof(chunk), file)) > 0;) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  std::fclose(file);
  const auto tail = static_cast<std::size_t>(records) * static_cast<std::size_t>(record_size);
  if (bytes.size() < tail) return {};
  return std::vector<uint8_t>(bytes.end() - static_cast<std::ptrdiff_t>(tail), bytes.end());
}

// Rows appended with triggers suppressed while keys are held (a canned result's rows) are stored as the appends
// with triggers store them: the same record bytes in the data file (status, record numbers, RecordIDs, hashes,
// values), the same index entries and record count; after each append the caller's buffer holds the new record's
// number and the cursor stands on the new record. Both with the hash set by the append and with a hash the caller
// put in place and the caller's record number kept; with RecordIDs that run past the top of the counter (the one
// after it is 1) and with the caller's RecordIDs kept (RecordIDs suppressed), the counter following them alike.
TEST(HeldKeys, AppendsWithoutTriggersStoreWhatAppendsWithTriggersStore) {
  constexpr int32_t kRows = 500;
  const struct {
    const char* what;
    bool set_record_hash;
    bool copy_record_no;
    int32_t last_record_id = 0;       // The counter before the first append.
    bool callers_record_ids = false;  // RecordIDs suppressed: each row keeps the one the caller put in place.
  } cases[] = {
      {"hash set by the append", true, false},
      {"hash of the caller, its record number kept", false, true},
      {"RecordIDs past the top of the counter", true, false, INT32_MAX - kRows / 2},
      {"RecordIDs of the caller up to the top", true, false, 1000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine_testing::TableSnapshots snapshots;
    std::vector<uint8_t> stored[2];
    int32_t last_record_ids[2] = {};
    for (const bool suppress : {true, false}) {
      Items items;
      TZODAVECursor& cursor = *items.cursor;
      cursor.SetSuppressTriggers(suppress);
      cursor.SetLastRecordID(c.last_record_id);
      cursor.SetSuppressRecordIDs(c.callers_record_ids);
      ASSERT_TRUE(cursor.HoldAppendedKeys());
      std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
      std::vector<uint8_t> current(record.size(), 0);
      for (int32_t i = 0; i < kRows; ++i) {
        const auto id = static_cast<int32_t>(int64_t{i} * 7919 % kRows);
        cursor.InitRecord(record.data());
        cursor.PutField(1, record.data(), reinterpret_cast<const uint8_t*>(&id));
        std::string name = NameOf(id);
        name.resize(static_cast<std::size_t>(cursor.GetFieldDefinition(2).DataSize), '\0');
        cursor.PutField(2, record.data(), reinterpret_cast<const uint8_t*>(name.data()));
        // Rising to the top in uneven steps, the last one at INT32_MAX.
        if (c.callers_record_ids) TZODAVECursor::PutRecordID(record.data(), INT32_MAX - (kRows - 1 - i) * 3);
        if (!c.set_record_hash) TZODAVECursor::PutRecordHash(record.data(), cursor.CalcRecordHash(record.data()));
        cursor.AppendRecord(record.data(), /*refresh_filter=*/false, c.set_record_hash, /*skip_key_checks=*/false,
                            /*skip_auto_inc=*/false, c.copy_record_no);
        ASSERT_EQ(TZODAVECursor::GetRecordNo(record.data()), i + 1);
        ASSERT_EQ(cursor.GetCurrentRecord(current.data(), /*lock_it=*/false), 0);
        int32_t current_id = -1;
        bool is_blank = true;
        cursor.GetField(1, current.data(), is_blank, reinterpret_cast<uint8_t*>(&current_id));
        ASSERT_EQ(current_id, id);
      }
      EXPECT_EQ(cursor.HeldKeyRows(), static_cast<std::size_t>(kRows));
      cursor.InsertHeldKeys();
      EXPECT_EQ(cursor.RecordCount(), kRows);
      items.Snapshot(snapshots);
      stored[suppress ? 0 : 1] = StoredRecords(items.rig.Path("items.dat"), kRows, cursor.PhysicalRecordSize());
      last_record_ids[suppress ? 0 : 1] = cursor.LastRecordID();
    }
    ASSERT_FALSE(stored[0].empty());
    EXPECT_TRUE(stored[0] == stored[1]) << "the data files hold other records";
    EXPECT_EQ(last_record_ids[0], last_record_ids[1]);
    const int32_t want_last = c.callers_record_ids ? INT32_MAX
                              : c.last_record_id > INT32_MAX - kRows ? kRows - (INT32_MAX - c.last_record_id)
                                                                     : c.last_record_id + kRows;
    EXPECT_EQ(last_record_ids[0], want_last);
    const std::vector<std::string> lines = snapshots.Walk(kEntries);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0].rfind("broken", 0), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_NE(lines[0].find("count=500"), std::string::npos) << lines[0];
  }
}

TEST(HeldKeys, OnlyAnEmptyExclusiveLocalTableHoldsKeys) {
  {
    Items shared(/*exclusive=*/false);
    EXPECT_FALSE(shared.cursor->HoldAppendedKeys());
    shared.Append(2, "a");
    shared.Append(1, "b");
    EXPECT_EQ(shared.cursor->HeldKeyRows(), 0U);
    EXPECT_EQ(IdsInKeyOrder(*shared.cursor), (std::vector<int32_t>{1, 2}));
  }
  Items filled;
  filled.Append(2, "a");
  EXPECT_FALSE(filled.cursor->HoldAppendedKeys());
  filled.Append(1, "b");
  EXPECT_EQ(filled.cursor->HeldKeyRows(), 0U);
  EXPECT_EQ(IdsInKeyOrder(*filled.cursor), (std::vector<int32_t>{1, 2}));
}

}  // namespace
}  // namespace orvelle::db
