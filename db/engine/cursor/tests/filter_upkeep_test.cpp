// A filtered cursor keeps its filters current through its own writes: after batches of appends, modifies and
// deletes with RefreshFilter, its filter bitmap, count and filter keys equal those of the same filters activated
// afresh on a second cursor of the table, and a single write judges the one record instead of the table. Without
// a filter, a cursor in physical order keeps every slot in its set through its appends and another cursor's, and
// switches between that set and a filtered one at the cost of the filtered set.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/fruit_table.h"
#include "db/engine/files/buffered_file_seams.h"
#include "db/engine/filters/filter.h"
#include "db/lib/base/sparse_bitmap.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::FruitRow;
using engine_testing::IntField;
using engine_testing::kFruitNote;
using engine_testing::kFruitSize;
using engine_testing::Members;

// What the filtered cursor looks like: its order, its range on that order (field values, inclusive) and whether
// filter keys are kept for any visible set.
struct FilterUpkeepScenario {
  const char* name;
  uint8_t index_pos = kPrimaryIndexPos;
  bool range = false;
  int32_t range_low = 0;
  int32_t range_high = 0;
  uint8_t key_threshold = 1;  // FilterIndexThreshhold, per cent.
};

void PrintTo(const FilterUpkeepScenario& scenario, std::ostream* out) { *out << scenario.name; }

// The two filters: an expression (an indexed and an unindexed term), and a callback that starts from its result.
struct CursorFilters {
  int32_t callback_calls = 0;
};

void ApplyFilters(TZODAVECursor& cursor, const FilterUpkeepScenario& scenario, CursorFilters& state) {
  cursor.SetIndexPos(scenario.index_pos);
  if (scenario.range) {
    std::vector<uint8_t> low(static_cast<std::size_t>(cursor.RecordSize()), 0);
    std::vector<uint8_t> high = low;
    engine_testing::PutFruit(cursor, low, FruitRow{0, scenario.range_low, std::nullopt, 0, 0});
    engine_testing::PutFruit(cursor, high, FruitRow{0, scenario.range_high, std::nullopt, 0, 0});
    cursor.SetRange(/*keys_provided=*/false, low.data(), 1, high.data(), 1);
  }
  cursor.AddFilter("Note < 9 OR Name = 'fig'", nullptr, false, {}, /*use_existing=*/false,
                   /*calculate_costs=*/true, false, false);
  cursor.AddFilter({}, nullptr, false,
                   [&state](TZODAVEBaseObject* owner, int32_t, const uint8_t* record, int32_t) {
                     ++state.callback_calls;
                     auto& judged = dynamic_cast<TZODAVECursor&>(*owner);
                     return IntField(judged, record, kFruitSize) != 1;
                   },
                   /*use_existing=*/true, false, false, false);
  cursor.ActivateFilter(0);
}

FruitRow RandomFruit(std::mt19937& random, int32_t id) {
  const auto pick = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
  FruitRow row{id, pick(10), std::string(engine_testing::kFruitNames[pick(7)]), pick(13), pick(4)};
  if (pick(10) == 0) row.qty.reset();
  return row;
}

class FilterUpkeepTest : public ::testing::TestWithParam<FilterUpkeepScenario> {
 protected:
  void SetUp() override {
    rig_.engine.Settings().FilterIndexThreshhold = GetParam().key_threshold;
    engine_testing::CreateFruitTable(rig_);
    writer_ = &rig_.Cursor("fruit");
    writer_->OpenCursor();
    std::vector<FruitRow> rows;
    for (int32_t id = 1; id <= 400; ++id) rows.push_back(RandomFruit(random_, id));
    next_id_ = 401;
    engine_testing::WriteFruits(*writer_, rows);
    writer_->ForceRefresh();
    ApplyFilters(*writer_, GetParam(), writer_filters_);
  }

  // The same filters activated afresh on a second cursor equal the writing cursor's.
  void ExpectSameAsFresh(const std::string& after) {
    SCOPED_TRACE(after);
    TZODAVECursor& fresh = rig_.Cursor("fruit");
    fresh.OpenCursor();
    CursorFilters fresh_filters;
    ApplyFilters(fresh, GetParam(), fresh_filters);
    EXPECT_EQ(Members(writer_->FilterBitmap()), Members(fresh.FilterBitmap()));
    EXPECT_EQ(writer_->FilterRecordCount(), fresh.FilterRecordCount());
    EXPECT_EQ(writer_->GetRecordCount(), fresh.GetRecordCount());
    EXPECT_EQ(writer_->FilterKeys(), fresh.FilterKeys());
    // The scenario is what it says: keys kept for any visible set, or a range that leaves records out.
    if (GetParam().key_threshold == 100) {
      EXPECT_EQ(static_cast<int32_t>(writer_->FilterKeys().size()), writer_->FilterRecordCount());
    }
    if (GetParam().range) {
      EXPECT_LT(writer_->FilterRecordCount(), writer_->TotalRecordCount());
    }
    EXPECT_GT(writer_->FilterRecordCount(), 0);
    fresh.CloseCursor(false);
    fresh.Destroy();
  }

  // Stands the writer on a random visible record and reads it (an edit starts there with start_edit); false when
  // none is visible.
  bool StandSomewhere(std::vector<uint8_t>& record, bool start_edit) {
    const int32_t count = writer_->GetRecordCount();
    if (count == 0) return false;
    writer_->SetToRecordNumber(1 + static_cast<int32_t>(random_() % static_cast<uint32_t>(count)));
    if (writer_->GetCurrentRecord(record.data(), /*lock_it=*/false) != 0) return false;
    return !start_edit || writer_->GetCurrentRecord(record.data(), /*lock_it=*/true) == 0;
  }

  void Append() {
    std::vector<uint8_t> record(static_cast<std::size_t>(writer_->RecordSize()), 0);
    engine_testing::PutFruit(*writer_, record, RandomFruit(random_, next_id_++));
    writer_->AppendRecord(record.data());
  }
  void Modify() {
    std::vector<uint8_t> record(static_cast<std::size_t>(writer_->RecordSize()), 0);
    if (!StandSomewhere(record, /*start_edit=*/true)) return;
    // New values over the record read (its status, RecordID and hash stay those of the edit's start).
    engine_testing::PutFruit(*writer_, record,
                             RandomFruit(random_, IntField(*writer_, record.data(), engine_testing::kFruitID)));
    writer_->ModifyRecord(record.data());
  }
  // A modify of the quantity and the size alone: the expression filter reads neither, the callback reads the size.
  // Afterwards the cursor holds the record it stands on as stored.
  void ModifyUnreadFields() {
    std::vector<uint8_t> record(static_cast<std::size_t>(writer_->RecordSize()), 0);
    if (!StandSomewhere(record, /*start_edit=*/true)) return;
    std::vector<uint8_t> value(8, 0);
    const auto put_int = [&](uint16_t field, int32_t number) {
      std::memcpy(value.data(), &number, sizeof number);
      writer_->PutField(field, record.data(), value.data());
    };
    put_int(engine_testing::kFruitQty, static_cast<int32_t>(random_() % 10));
    put_int(kFruitSize, static_cast<int32_t>(random_() % 4));
    writer_->ModifyRecord(record.data());
    const int32_t number = writer_->GetPhysicalRecordNumber();
    if (number <= 0) return;  // The record left the range and the cursor its end.
    std::vector<uint8_t> stored(record.size(), 0);
    ASSERT_TRUE(writer_->ReadRecord(number, /*read_ahead=*/false, /*keep_number=*/false, kReadDirectionNone,
                                    stored.data()));
    EXPECT_EQ(stored, std::vector<uint8_t>(writer_->CurrentRecordBuffer(),
                                           writer_->CurrentRecordBuffer() + writer_->RecordSize()));
  }
  void Delete() {
    std::vector<uint8_t> record(static_cast<std::size_t>(writer_->RecordSize()), 0);
    if (StandSomewhere(record, /*start_edit=*/false)) writer_->DeleteRecord(record.data());
  }

  CursorRig rig_;
  std::mt19937 random_{GetParam().index_pos * 7919u + 17u};
  TZODAVECursor* writer_ = nullptr;  // The filtered cursor that writes (owned by the database).
  CursorFilters writer_filters_;
  int32_t next_id_ = 1;
};

TEST_P(FilterUpkeepTest, WritesKeepTheFiltersAsAFreshActivationBuildsThem) {
  ExpectSameAsFresh("the activation");
  struct Batch {
    const char* name;
    int count;
    std::function<void()> write;
  };
  const Batch batches[] = {{"appends", 600, [this] { Append(); }},
                           {"modifies", 250, [this] { Modify(); }},
                           {"modifies of fields the expression does not read", 250,
                            [this] { ModifyUnreadFields(); }},
                           {"deletes", 150, [this] { Delete(); }}};
  for (int round = 1; round <= 5; ++round) {
    for (const Batch& batch : batches) {
      for (int i = 0; i < batch.count; ++i) batch.write();
      ExpectSameAsFresh("round " + std::to_string(round) + ", " + batch.name);
      if (HasFailure()) return;
    }
  }
}

TEST_P(FilterUpkeepTest, AWriteJudgesItsRecordNotTheTable) {
  const int32_t before = writer_filters_.callback_calls;
  Append();
  // The new record, and the record the cursor stands on again afterwards; a rebuild would judge hundreds.
  EXPECT_GE(writer_filters_.callback_calls - before, 1);
  EXPECT_LE(writer_filters_.callback_calls - before, 3);
  ExpectSameAsFresh("one append");
}

// A modify that leaves every field an expression filter reads keeps the record in the filter without judging it
// again, and keeps the count as it stood. After each modify (of the quantity and the size, which the filter does not
// read, and every tenth of the note, which it reads) the writer's set, count and filter keys equal a fresh
// activation's: in physical order, in an index order, and in one that keeps filter keys for any visible set.
TEST(ExpressionFilterUpkeep, ModifiesOfUnreadFieldsKeepTheSetAndTheCountExact) {
  struct UnreadCase {
    const char* name;
    uint8_t index_pos;
    uint8_t key_threshold;  // FilterIndexThreshhold, per cent.
  };
  const UnreadCase cases[] = {
      {.name = "physical order", .index_pos = kPhysicalOrderPos, .key_threshold = 1},
      {.name = "by quantity", .index_pos = engine_testing::kByQty, .key_threshold = 1},
      {.name = "by name, filter keys kept", .index_pos = engine_testing::kByName, .key_threshold = 100},
  };
  for (const UnreadCase& c : cases) {
    SCOPED_TRACE(c.name);
    CursorRig rig;
    rig.engine.Settings().FilterIndexThreshhold = c.key_threshold;
    engine_testing::CreateFruitTable(rig);
    const auto activate = [&c](TZODAVECursor& cursor) {
      cursor.SetIndexPos(c.index_pos);
      cursor.AddFilter("Note < 9 OR Name = 'fig'", nullptr, false, {}, /*use_existing=*/false,
                       /*calculate_costs=*/true, false, false);
      cursor.ActivateFilter(0);
    };
    TZODAVECursor& writer = rig.Cursor("fruit");
    writer.OpenCursor();
    std::mt19937 random(31u * c.index_pos + 5u);
    std::vector<FruitRow> rows;
    for (int32_t id = 1; id <= 300; ++id) rows.push_back(RandomFruit(random, id));
    engine_testing::WriteFruits(writer, rows);
    writer.ForceRefresh();
    activate(writer);
    std::vector<uint8_t> record(static_cast<std::size_t>(writer.RecordSize()), 0);
    std::vector<uint8_t> value(8, 0);
    const auto put_int = [&](uint16_t field, int32_t number) {
      std::memcpy(value.data(), &number, sizeof number);
      writer.PutField(field, record.data(), value.data());
    };
    for (int step = 1; step <= 120; ++step) {
      const int32_t count = writer.GetRecordCount();
      ASSERT_GT(count, 0);
      writer.SetToRecordNumber(1 + static_cast<int32_t>(random() % static_cast<uint32_t>(count)));
      // The edit starts from the record as read.
      ASSERT_EQ(writer.GetCurrentRecord(record.data(), /*lock_it=*/false), 0);
      ASSERT_EQ(writer.GetCurrentRecord(record.data(), /*lock_it=*/true), 0);
      const bool read_field = step % 10 == 0;
      if (read_field) {
        put_int(kFruitNote, static_cast<int32_t>(random() % 13));
      } else {
        put_int(engine_testing::kFruitQty, static_cast<int32_t>(random() % 10));
        put_int(kFruitSize, static_cast<int32_t>(random() % 4));
      }
      writer.ModifyRecord(record.data());
      SCOPED_TRACE("modify " + std::to_string(step) + (read_field ? " of the note" : " of unread fields"));
      TZODAVECursor& fresh = rig.Cursor("fruit");
      fresh.OpenCursor();
      activate(fresh);
      EXPECT_EQ(Members(writer.FilterBitmap()), Members(fresh.FilterBitmap()));
      EXPECT_EQ(writer.FilterRecordCount(), fresh.FilterRecordCount());
      EXPECT_EQ(writer.GetRecordCount(), fresh.GetRecordCount());
      EXPECT_EQ(writer.FilterKeys(), fresh.FilterKeys());
      EXPECT_LT(writer.GetRecordCount(), 300);
      fresh.CloseCursor(false);
      fresh.Destroy();
      if (HasFailure()) return;
    }
    writer.CloseCursor(false);
    writer.Destroy();
  }
}

// In physical order without a filter the cursor's set holds every slot, and its writes keep it so: appends by the
// cursor itself (one slot at a time) and a batch appended by another cursor (many slots at once, seen after a
// refresh). After every step the set equals a fresh cursor's: the slots 1 .. n, n the slots used.
TEST(PhysicalOrderUpkeep, AppendsKeepEverySlotInTheSetAsAFreshCursorHasIt) {
  CursorRig rig;
  engine_testing::CreateFruitTable(rig);
  TZODAVECursor& writer = rig.Cursor("fruit");
  writer.OpenCursor();
  writer.SetIndexPos(kPhysicalOrderPos);
  TZODAVECursor& other = rig.Cursor("fruit");
  other.OpenCursor();
  std::mt19937 random(4711);
  int32_t next_id = 1;
  const auto append = [&](TZODAVECursor& cursor) {
    std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
    engine_testing::PutFruit(cursor, record, RandomFruit(random, next_id++));
    cursor.AppendRecord(record.data());
  };
  const auto by_other = [&] {
    other.ForceRefresh();
    append(other);
  };
  // Each step's writes, then (refresh) the writer takes in the other cursor's records, with this many records.
  struct Step {
    const char* name;
    int count;
    std::function<void()> write;
    bool refresh;
    int32_t records_after;
  };
  const Step steps[] = {
      {"one append to the empty table", 1, [&] { append(writer); }, false, 1},
      {"appends", 299, [&] { append(writer); }, false, 300},
      {"a large batch by another cursor", 200, by_other, true, 500},
      {"a small batch by another cursor", 20, by_other, true, 520},
      {"one append after them", 1, [&] { append(writer); }, false, 521},
      {"more appends", 150, [&] { append(writer); }, false, 671},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    for (int i = 0; i < step.count; ++i) step.write();
    if (step.refresh) writer.ForceRefresh();
    TZODAVECursor& fresh = rig.Cursor("fruit");
    fresh.OpenCursor();
    fresh.SetIndexPos(kPhysicalOrderPos);
    const std::vector<int32_t> members = Members(writer.FilterBitmap());
    EXPECT_EQ(members, Members(fresh.FilterBitmap()));
    EXPECT_EQ(static_cast<int32_t>(members.size()), step.records_after);
    if (!members.empty()) {
      EXPECT_EQ(members.front(), 1);
      EXPECT_EQ(members.back(), step.records_after);
    }
    EXPECT_EQ(writer.FilterRecordCount(), step.records_after);
    EXPECT_EQ(writer.GetRecordCount(), step.records_after);
    EXPECT_EQ(fresh.GetRecordCount(), step.records_after);
    fresh.CloseCursor(false);
    fresh.Destroy();
  }
  other.CloseCursor(false);
  other.Destroy();
  writer.CloseCursor(false);
  writer.Destroy();
}

// In physical order the SQL engine activates a filter and drops it at every execution: each switch between the
// filtered set and every slot, with appends between them, leaves the sets as a fresh cursor has them, and neither
// switch costs the table: a one-record filter's activation and drop touch as many set nodes at 100 slots as at
// 4,000.
TEST(PhysicalOrderUpkeep, FilterActivationsAndDropsCostTheFilteredSetNotTheTable) {
  const auto switches = [](int32_t rows, bool check_sets) {
    CursorRig rig;
    engine_testing::CreateFruitTable(rig);
    TZODAVECursor& cursor = rig.Cursor("fruit");
    cursor.OpenCursor();
    std::vector<FruitRow> fruits;
    for (int32_t id = 1; id <= rows; ++id) fruits.push_back(engine_testing::StandardFruit(id));
    engine_testing::WriteFruits(cursor, fruits);
    cursor.ForceRefresh();
    cursor.SetIndexPos(kPhysicalOrderPos);
    int64_t nodes = 0;
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      if (round > 0) {
        std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
        engine_testing::PutFruit(cursor, record, engine_testing::StandardFruit(rows + round));
        cursor.AppendRecord(record.data());
      }
      const int64_t before = TZODAVESparseBitmapNode::NodesTouched();
      const int32_t handle = cursor.AddFilter("ID = 7", nullptr, false, {}, /*use_existing=*/false,
                                              /*calculate_costs=*/true, false, false);
      cursor.ActivateFilter(handle);
      const std::vector<int32_t> filtered = Members(cursor.FilterBitmap());
      cursor.DropFilter(handle);
      nodes = TZODAVESparseBitmapNode::NodesTouched() - before;
      if (!check_sets) continue;
      EXPECT_EQ(filtered, std::vector<int32_t>{7});
      TZODAVECursor& fresh = rig.Cursor("fruit");
      fresh.OpenCursor();
      fresh.SetIndexPos(kPhysicalOrderPos);
      EXPECT_EQ(Members(cursor.FilterBitmap()), Members(fresh.FilterBitmap()));
      EXPECT_EQ(cursor.FilterRecordCount(), rows + round);
      EXPECT_EQ(cursor.GetRecordCount(), fresh.GetRecordCount());
      fresh.CloseCursor(false);
      fresh.Destroy();
    }
    cursor.CloseCursor(false);
    cursor.Destroy();
    return nodes;
  };
  const int64_t small = switches(100, /*check_sets=*/true);
  const int64_t large = switches(4'000, /*check_sets=*/false);
  EXPECT_EQ(small, large);
}

const FilterUpkeepScenario kScenarios[] = {
    {.name = "PhysicalOrder", .index_pos = kPhysicalOrderPos},
    {.name = "RangeOnQty", .index_pos = engine_testing::kByQty, .range = true, .range_low = 2, .range_high = 7},
    {.name = "FilterKeysAlways", .index_pos = engine_testing::kByName, .key_threshold = 100},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, FilterUpkeepTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<FilterUpkeepScenario>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvelle::db
