// Filtered navigation: the same moves through the filter keys (FilterIndexThreshhold 100: always built) and through
// the index with the filter bitmap (threshold 0: never built) must reach the records a model predicts. The model is
// the unfiltered walk of the same index (every record's ordinal and key, in index order) cut down to the records the
// callback filter passes, and, with a range, to those the unfiltered range walk reaches. Then the threshold's edge
// (1,000 slots: keys for 10 visible records, none for 11) and the upkeep of the keys by the cursor's own writes,
// which must leave the list a fresh build gives; a search through the keys that meets another user's change starts
// over with the keys read again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/parts_table.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/engine/root/engine_manager.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::Field;
using engine_testing::Index;

enum : uint16_t { kId = 1, kQty, kFilterKeysName };
enum : uint8_t { kPrimary = 0, kByQty, kByQtyDown };
constexpr int32_t kRecords = 1000;

// Qty of record i: even values with gaps between them, NULL for every fiftieth from 17 on.
std::optional<int32_t> QtyOf(int32_t id) {
  if (id % 50 == 17) return std::nullopt;
  return (id * 37 % 101) * 2;
}

// The test table: ID, Qty and Name; the automatic primary index, Qty ascending and descending (not unique), on
// small pages so that the leaf level spans many pages. kRecords records, IDs 0 .. kRecords - 1 in slot order.
void CreateTable(CursorRig& rig) {
  TZODAVECursor& creator = rig.Cursor();
  creator.SetExclusive(true);
  std::vector<TZODAVEFieldDefinition> fields{Field(kId, "ID", kDataTypeInteger), Field(kQty, "Qty", kDataTypeInteger),
                                             Field(kFilterKeysName, "Name", kDataTypeString, 20)};
  TZODAVEIndexDefinitions indexes{};
  indexes[kByQty] = Index("ByQty", {kQty});
  indexes[kByQtyDown] = Index("ByQtyDown", {kQty});
  indexes[kByQtyDown].KeyDescending = true;
  indexes[kByQtyDown].KeyDescendingFields[0] = true;
  creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, kByQtyDown, indexes,
                      false);
  creator.Destroy();
}

std::vector<uint8_t> NewRecord(TZODAVECursor& cursor, int32_t id, std::optional<int32_t> qty) {
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
  std::vector<uint8_t> value(32, 0);
  std::memcpy(value.data(), &id, sizeof(id));
  cursor.PutField(kId, record.data(), value.data());
  if (qty) {
    std::memcpy(value.data(), &*qty, sizeof(int32_t));
    cursor.PutField(kQty, record.data(), value.data());
  }
  const std::string name = "item " + std::to_string(id);
  std::fill(value.begin(), value.end(), uint8_t{0});
  std::memcpy(value.data(), name.data(), name.size());
  cursor.PutField(kFilterKeysName, record.data(), value.data());
  return record;
}

TZODAVECursor& OpenFilled(CursorRig& rig) {
  CreateTable(rig);
  TZODAVECursor& cursor = rig.Cursor();
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  engine_testing::RecordWriter writer(cursor);
  for (int32_t id = 0; id < kRecords; ++id) writer.Write(NewRecord(cursor, id, QtyOf(id)));
  cursor.ForceRefresh();
  return cursor;
}

int32_t IdOf(TZODAVECursor& cursor, const uint8_t* record) {
  bool blank = true;
  int32_t id = 0;
  cursor.GetField(kId, record, blank, reinterpret_cast<uint8_t*>(&id));
  return blank ? -1 : id;
}

// A callback filter passing the records whose ID `pass` accepts; returns its handle, active.
int32_t ActivateFilterOn(TZODAVECursor& cursor, const std::function<bool(int32_t)>& pass) {
  TZODAVEFilterEvent handler = [&cursor, pass](TZODAVEBaseObject* /*owner*/, int32_t /*record_size*/,
                                               const uint8_t* record, int32_t /*record_num*/) {
    return pass(IdOf(cursor, record));
  };
  const int32_t handle = cursor.AddFilter({}, nullptr, false, handler, false, false, false, false);
  cursor.ActivateFilter(handle);
  return handle;
}

// One record as the model sees it.
struct Entry {
  int32_t number = 0;   // Data-file slot.
  int32_t ordinal = 0;  // Its place in the whole index (RecordNumber with a filter active).
  int32_t id = 0;
  TZODAVEKeyBuffer key{};
};

// The records GetNextRecord returns from the beginning, with the cursor's RecordNumber at each.
std::vector<Entry> WalkForwards(TZODAVECursor& cursor) {
  std::vector<Entry> entries;
  std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(buffer.data()) == 0) {
    Entry entry;
    entry.number = cursor.PhysicalRecordNumber();
    entry.ordinal = cursor.RecordNumber();
    entry.id = IdOf(cursor, buffer.data());
    cursor.GetKeyValues(buffer.data(), entry.key.data());
    entries.push_back(entry);
    if (entries.size() > static_cast<size_t>(2 * kRecords)) break;
  }
  return entries;
}

std::vector<int32_t> Numbers(const std::vector<Entry>& entries) {
  std::vector<int32_t> numbers;
  for (const Entry& e : entries) numbers.push_back(e.number);
  return numbers;
}

// Where a move should end: the entry and the flags.
struct Place {
  int32_t number = 0;
  bool bof = false;
  bool eof = false;
};

Place PlaceOf(TZODAVECursor& cursor) { return {cursor.PhysicalRecordNumber(), cursor.IsBOF(), cursor.IsEOF()}; }

void ExpectPlace(TZODAVECursor& cursor, const Place& want, const std::string& what) {
  const Place got = PlaceOf(cursor);
  EXPECT_EQ(got.number, want.number) << what;
  EXPECT_EQ(got.bof, want.bof) << what;
  EXPECT_EQ(got.eof, want.eof) << what;
}

// The first visible entry whose key is not below key over length bytes, else the last one at EOF.
Place NearestPlace(TZODAVECursor& cursor, const std::vector<Entry>& visible, const uint8_t* key, int32_t length,
                   size_t* index = nullptr) {
  for (size_t i = 0; i < visible.size(); ++i) {
    if (cursor.CompareKeys(visible[i].key.data(), key, length) >= 0) {
      if (index != nullptr) *index = i;
      return {visible[i].number, false, false};
    }
  }
  if (index != nullptr) *index = visible.size();
  return {visible.back().number, false, true};
}

struct Scenario {
  const char* name;
  uint8_t index;
  bool range;
  std::optional<int32_t> low;   // The range's ends as Qty (ID for the primary index's RecordIDs), in index order.
  std::optional<int32_t> high;
};

// The range's end as a record of the index's key fields (the primary index's key is the RecordID: ID + 1).
std::vector<uint8_t> RangeEnd(TZODAVECursor& cursor, uint8_t index, int32_t value) {
  std::vector<uint8_t> record = NewRecord(cursor, value, value);
  if (index == kPrimary) TZODAVECursor::PutRecordID(record.data(), value + 1);
  return record;
}

TEST(FilterKeys, NavigationThroughKeysAndBitmapAgreesWithTheModel) {
  CursorRig rig;
  TZODAVECursor& cursor = OpenFilled(rig);
  const auto pass = [](int32_t id) { return id % 61 == 17; };  // 17 records, one with a NULL Qty.
  const Scenario scenarios[] = {
      {"primary", kPrimary, false, {}, {}},
      {"primary, range", kPrimary, true, 200, 700},
      {"ascending", kByQty, false, {}, {}},
      {"ascending, range", kByQty, true, 40, 160},
      {"descending", kByQtyDown, false, {}, {}},
      {"descending, range", kByQtyDown, true, 160, 40},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    cursor.SetIndexPos(scenario.index);
    // The model: the unfiltered index in order, then what the range keeps of it, then what the filter passes.
    const std::vector<Entry> all = WalkForwards(cursor);
    ASSERT_EQ(static_cast<int32_t>(all.size()), kRecords);
    std::set<int32_t> in_range;
    if (scenario.range) {
      const std::vector<uint8_t> begin = RangeEnd(cursor, scenario.index, *scenario.low);
      const std::vector<uint8_t> end = RangeEnd(cursor, scenario.index, *scenario.high);
      cursor.SetRange(false, begin.data(), 1, end.data(), 1);
      for (const Entry& e : WalkForwards(cursor)) in_range.insert(e.number);
      ASSERT_GT(in_range.size(), 100u);
      ASSERT_LT(in_range.size(), 900u);
    }
    std::vector<Entry> visible;
    for (const Entry& e : all) {
      if (pass(e.id) && (!scenario.range || in_range.count(e.number) != 0)) visible.push_back(e);
    }
    ASSERT_GE(visible.size(), 5u);
    const int32_t last = static_cast<int32_t>(visible.size()) - 1;

    for (const uint8_t threshold : {uint8_t{100}, uint8_t{0}}) {
      SCOPED_TRACE("threshold " + std::to_string(threshold));
      rig.engine.Settings().FilterIndexThreshhold = threshold;
      const int32_t handle = ActivateFilterOn(cursor, pass);
      EXPECT_EQ(cursor.FilterKeysInEffect(), threshold == 100 && !scenario.range);
      EXPECT_EQ(cursor.RecordCount(), static_cast<int32_t>(visible.size()));

      // Both ways through the visible records, with the index's ordinals as RecordNumber.
      const std::vector<Entry> forwards = WalkForwards(cursor);
      EXPECT_EQ(Numbers(forwards), Numbers(visible));
      for (size_t i = 0; i < forwards.size() && i < visible.size(); ++i) {
        EXPECT_EQ(forwards[i].ordinal, visible[i].ordinal) << "record " << visible[i].number;
      }
      std::vector<int32_t> backwards;
      cursor.SetToEnd();
      while (cursor.GetPriorRecord(nullptr) == 0 && backwards.size() <= visible.size()) {
        backwards.push_back(cursor.PhysicalRecordNumber());
      }
      std::vector<int32_t> reversed = Numbers(visible);
      std::reverse(reversed.begin(), reversed.end());
      EXPECT_EQ(backwards, reversed);

      // MoveBy from every visible record, by one and by more than there are, both ways.
      for (int32_t k = 0; k <= last; ++k) {
        for (const int32_t n : {1, -1, 3, -3, last + 2, -(last + 2)}) {
          ASSERT_TRUE(cursor.FindKey(visible[static_cast<size_t>(k)].key.data(), false, false));
          cursor.MoveBy(n);
          const int32_t to = k + n;
          ExpectPlace(cursor, {visible[static_cast<size_t>(std::clamp(to, 0, last))].number, to < 0, to > last},
                      "MoveBy " + std::to_string(n) + " from " + std::to_string(k));
        }
      }

      // SetToRecordNumber over every ordinal of the index and beyond: the first visible record not below it.
      for (int32_t n = 0; n <= kRecords + 1; ++n) {
        const bool reached = cursor.SetToRecordNumber(n);
        size_t i = 0;
        while (i < visible.size() && visible[i].ordinal < n) ++i;
        const Place want = i == visible.size() ? Place{visible.back().number, false, true}
                                               : Place{visible[i].number, i == 0 && n < visible[0].ordinal, false};
        ExpectPlace(cursor, want, "SetToRecordNumber " + std::to_string(n));
        EXPECT_EQ(reached, i < visible.size() && visible[i].ordinal == n) << n;
      }

      // A key outside the range sends FindKey and Find to the range's first (last) visible record.
      const auto outside = [&](const uint8_t* key) {
        if (!scenario.range) return 0;
        if (cursor.CompareKeys(key, cursor.BeginBuffer().data(), cursor.KeySize()) < 0) return -1;
        return cursor.CompareKeys(key, cursor.EndBuffer().data(), cursor.KeySize()) > 0 ? 1 : 0;
      };
      const auto edge = [&](int32_t side) {
        return Place{side < 0 ? visible.front().number : visible.back().number, false, false};
      };

      // FindKey with every record's whole key: exact finds only visible ones and leaves the position otherwise;
      // nearest goes to the first visible key not below it, else to the last one at EOF.
      for (const Entry& e : all) {
        const bool is_visible = std::any_of(visible.begin(), visible.end(),
                                            [&](const Entry& v) { return v.number == e.number; });
        const int32_t side = outside(e.key.data());
        const Place start{visible[2].number, false, false};
        ASSERT_TRUE(cursor.FindKey(visible[2].key.data(), false, false));
        EXPECT_EQ(cursor.FindKey(e.key.data(), false, false), is_visible) << e.number;
        const Place exact = side != 0 ? edge(side) : (is_visible ? Place{e.number, false, false} : start);
        ExpectPlace(cursor, exact, "exact FindKey of " + std::to_string(e.number));
        EXPECT_EQ(cursor.FindKey(e.key.data(), true, false), is_visible) << e.number;
        const Place nearest = side != 0 ? edge(side) : NearestPlace(cursor, visible, e.key.data(), cursor.KeySize());
        ExpectPlace(cursor, nearest, "nearest FindKey of " + std::to_string(e.number));
      }

      // Find by the key fields (without the RecordID of a non-unique index), exact and soft, with values that
      // occur and values between them (odd Qty).
      for (int32_t value = -3; value <= 205; value += 3) {
        std::vector<uint8_t> wanted = RangeEnd(cursor, scenario.index, value);
        TZODAVEKeyBuffer search{};
        cursor.GetKeyValues(wanted.data(), search.data());
        const int32_t fields_length = cursor.KeyUnique() ? cursor.KeySize() : cursor.KeySize() - 4;
        cursor.FillMinimumKey(search.data(), fields_length);
        size_t at = 0;
        Place nearest = NearestPlace(cursor, visible, search.data(), cursor.KeySize(), &at);
        nearest.eof = false;  // Find moves from EOF onto the last record.
        const bool exists = at < visible.size() &&
                            cursor.CompareKeys(visible[at].key.data(), search.data(), fields_length) == 0;
        const int32_t side = outside(search.data());
        for (const bool soft : {false, true}) {
          const std::string what = "Find " + std::to_string(value) + (soft ? " soft" : "");
          const Place before = PlaceOf(cursor);
          EXPECT_EQ(cursor.Find(false, wanted.data(), 0, soft, 0, nullptr), exists) << what;
          // An exact search of a unique key that is not there leaves the position.
          const bool stays = side == 0 && cursor.KeyUnique() && !soft && !exists;
          EXPECT_EQ(cursor.PhysicalRecordNumber(),
                    side != 0 ? edge(side).number : (stays ? before.number : nearest.number))
              << what;
        }
      }
      cursor.DropFilter(handle);
      EXPECT_FALSE(cursor.FilterKeysInEffect());
    }
    if (scenario.range) cursor.ResetRange();
  }
  EXPECT_EQ(cursor.BorrowedPages(), 0);
}

TEST(FilterKeys, KeysOnlyForAVisibleShareUpToTheThreshold) {
  CursorRig rig;
  TZODAVECursor& cursor = OpenFilled(rig);
  ASSERT_EQ(cursor.TableManager()->PhysicalRecordsUsed(), kRecords);
  struct Case {
    const char* name;
    uint8_t threshold;
    int32_t visible;  // IDs 0 .. visible - 1 pass.
    bool keys;
  };
  const Case cases[] = {
      {"10 of 1,000 at 1 %", 1, 10, true},  {"11 of 1,000 at 1 %", 1, 11, false},
      {"1 of 1,000 at 1 %", 1, 1, true},    {"50 of 1,000 at 5 %", 5, 50, true},
      {"51 of 1,000 at 5 %", 5, 51, false}, {"1,000 of 1,000 at 100 %", 100, 1000, true},
      {"1 of 1,000 at 0 %", 0, 1, false},   {"none at 100 %", 100, 0, false},
  };
  for (const uint8_t index : {kByQty, kByQtyDown}) {
    cursor.SetIndexPos(index);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (index == kByQty ? ", ascending" : ", descending"));
      rig.engine.Settings().FilterIndexThreshhold = c.threshold;
      const int32_t visible = c.visible;
      const int32_t handle = ActivateFilterOn(cursor, [visible](int32_t id) { return id < visible; });
      EXPECT_EQ(cursor.RecordCount(), c.visible);
      EXPECT_EQ(cursor.FilterKeysInEffect(), c.keys);
      if (c.keys) {
        // The list: every visible record's key once, in index order.
        std::vector<TZODAVEKeyBuffer> want;
        for (const Entry& e : WalkForwards(cursor)) want.push_back(e.key);
        ASSERT_EQ(cursor.FilterKeys().size(), want.size());
        EXPECT_EQ(cursor.FilterKeyIndexPos(), index);
        for (size_t i = 0; i < want.size(); ++i) {
          EXPECT_EQ(cursor.CompareKeys(cursor.FilterKeys()[i].data(), want[i].data(), cursor.KeySize()), 0) << i;
        }
      } else {
        EXPECT_TRUE(cursor.FilterKeys().empty());
      }
      cursor.DropFilter(handle);
    }
  }
  // Physical order never keeps keys.
  rig.engine.Settings().FilterIndexThreshhold = 100;
  cursor.SetIndexPos(kPhysicalOrderPos);
  const int32_t handle = ActivateFilterOn(cursor, [](int32_t id) { return id < 10; });
  EXPECT_EQ(cursor.RecordCount(), 10);
  EXPECT_TRUE(cursor.FilterKeys().empty());
  cursor.DropFilter(handle);
}

// The list a fresh build gives: the filter deactivated and activated again.
FilterKeyList FreshKeys(TZODAVECursor& cursor, int32_t handle) {
  cursor.DeactivateFilter(handle);
  cursor.ActivateFilter(handle);
  return cursor.FilterKeys();
}

TEST(FilterKeys, WritesThroughTheFilteredCursorKeepTheListEqualToAFreshBuild) {
  // Visible: IDs 0 .. 9 and every ID from 5,000 on; the default threshold (1 % of the slots).
  const auto pass = [](int32_t id) { return id < 10 || id >= 5000; };
  for (const uint8_t index : {kByQty, kByQtyDown, kPrimary}) {
    SCOPED_TRACE(index == kByQty ? "ascending" : (index == kByQtyDown ? "descending" : "primary"));
    CursorRig rig;
    TZODAVECursor& cursor = OpenFilled(rig);
    cursor.SetIndexPos(index);
    const int32_t handle = ActivateFilterOn(cursor, pass);
    ASSERT_TRUE(cursor.FilterKeysInEffect());
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()), 0);
    // The edit of the visible record with this ID starts on it, reached through the filtered cursor.
    const auto edit = [&](int32_t id) {
      cursor.SetToBegin();
      while (cursor.GetNextRecord(buffer.data()) == 0 && IdOf(cursor, buffer.data()) != id) {
      }
      ASSERT_EQ(IdOf(cursor, buffer.data()), id);
      ASSERT_EQ(cursor.GetCurrentRecord(buffer.data(), true), 0);
    };
    const auto put = [&](uint16_t field, std::optional<int32_t> value) {
      cursor.PutField(field, buffer.data(), value ? reinterpret_cast<const uint8_t*>(&*value) : nullptr);
    };
    const auto append = [&](int32_t id, std::optional<int32_t> qty) {
      std::vector<uint8_t> record = NewRecord(cursor, id, qty);
      cursor.AppendRecord(record.data());
    };
    struct Step {
      const char* name;
      std::function<void()> write;
      bool keys;  // A list exists afterwards.
    };
    const Step steps[] = {
        {"append a visible record: 11 of 1,001 slots", [&] { append(5000, 77); }, false},
        {"delete a visible record: 10 of 1,001", [&] { edit(4); cursor.DeleteRecord(buffer.data()); }, true},
        {"append a hidden record into the freed slot", [&] { append(700, 3); }, true},
        // An exclusive cursor does not compare the caller's copy with the record: the record as stored leaves.
        {"delete a visible record, the caller's copy cleared",
         [&] { edit(6); cursor.ClearRecord(buffer.data()); cursor.DeleteRecord(buffer.data()); }, true},
        {"modify a visible record's key", [&] { edit(8); put(kQty, 199); cursor.ModifyRecord(buffer.data()); }, true},
        {"modify a visible record to hidden", [&] { edit(3); put(kId, 900); cursor.ModifyRecord(buffer.data()); },
         true},
        {"modify a visible key to NULL", [&] { edit(2); put(kQty, std::nullopt); cursor.ModifyRecord(buffer.data()); },
         true},
        {"append a visible record into the freed slot: 9 of 1,001", [&] { append(5001, 0); }, true},
        {"append a visible record: 10 of 1,002", [&] { append(5002, 200); }, true},
        {"append a visible record: 11 of 1,003", [&] { append(5003, 100); }, false},
        {"modify it to hidden: 10 of 1,003", [&] { edit(5003); put(kId, 901); cursor.ModifyRecord(buffer.data()); },
         true},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      step.write();
      const FilterKeyList kept = cursor.FilterKeys();
      EXPECT_EQ(kept.empty(), !step.keys);
      EXPECT_EQ(kept, FreshKeys(cursor, handle));
      // The walk over the list reaches exactly the records that pass.
      std::vector<int32_t> walked;
      for (const Entry& e : WalkForwards(cursor)) walked.push_back(e.id);
      EXPECT_EQ(static_cast<int32_t>(walked.size()), cursor.RecordCount());
      EXPECT_TRUE(std::all_of(walked.begin(), walked.end(), pass));
    }
    cursor.DropFilter(handle);
  }
}

// ----- Another user's change under the filter keys -----

TEST(FilterKeysOutside, ASearchThatMeetsAChangeStartsOverWithTheKeysReadAgain) {
  // "parts" (parts_table.h): IDs 10 .. 120 in slots 1 .. 12, two keys a leaf.
  engine_testing::WithEachPeer<engine_testing::PartsUsers>("a second database manager",
                                                           [](engine_testing::PartsUsers& u) {
    u.rig.engine.Settings().FilterIndexThreshhold = 100;
    TZODAVECursor& cursor = u.rig.Cursor("parts");
    cursor.OpenCursor();  // Shared: the read lock is taken at the first page the cache misses.
    const int32_t handle =
        ActivateFilterOn(cursor, [](int32_t id) { return id == 20 || id == 55 || id == 70 || id == 110; });
    ASSERT_TRUE(cursor.FilterKeysInEffect());
    ASSERT_EQ(cursor.FilterKeys().size(), 3u);
    // Standing on ID 20: the leaves of the other keys have not been read.
    ASSERT_EQ(cursor.PhysicalRecordNumber(), 2);

    // The other user adds ID 55 in slot 13: every ordinal from there on grows by one.
    EXPECT_EQ(u.other.Do("cursor-write 55"), "13");
    // The last listed key's leaf misses the cache, the read is refused, the keys are read again and the search
    // starts over from fresh pages: ID 110 is now the 12th key.
    cursor.SetToLast();
    EXPECT_EQ(cursor.PhysicalRecordNumber(), 11);
    EXPECT_EQ(cursor.RecordNumber(), 12);
    EXPECT_FALSE(cursor.IsBOF() || cursor.IsEOF());
    cursor.ReadUnlockTable();

    // The next read sees the change and rebuilds the filter: ID 55 is visible and listed.
    std::vector<int32_t> ids;
    for (const Entry& e : WalkForwards(cursor)) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<int32_t>{20, 55, 70, 110}));
    EXPECT_EQ(cursor.FilterKeys().size(), 4u);
    cursor.DropFilter(handle);
    EXPECT_EQ(cursor.BorrowedPages(), 0);
  });
}

}  // namespace
}  // namespace orvelle::db
