// A delete loop in physical order: the cursor stands on record n (the n-th slot, deleted slots included, as physical
// order reaches every slot) and deletes it. Each delete removes exactly the slot asked for; a slot deleted before is
// read with its deleted status and refused with 8708, on a shared and on an exclusive cursor alike, and nothing else
// changes. A record read with its lock is still locked when the delete locks it again: 10258, nothing deleted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/fruit_table.h"
#include "db/engine/errors/error_codes.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::EngineErrorOf;
using engine_testing::IntField;

constexpr int32_t kRows = 300;
constexpr uint16_t kSkipped = 0xFFFF;  // The loop read a deleted slot and left it alone.

struct Case {
  const char* name;
  bool exclusive;
  bool lock_it;                    // GetCurrentRecord with its lock before the delete.
  std::vector<int32_t> positions;  // The n of each pass; empty: drawn from 1 .. the record count.
  int32_t random_passes;           // Passes when drawn.
  bool skip_deleted;               // The loop leaves a slot alone that it reads as deleted.
  std::vector<uint16_t> want;      // Each pass's outcome: the delete's engine error, or kSkipped.
};

// The IDs of the live records that cursor walks through in physical order.
std::set<int32_t> LiveIds(TZODAVECursor& cursor) {
  std::vector<uint8_t> buffer(static_cast<std::size_t>(cursor.RecordSize()), 0);
  std::set<int32_t> ids;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(buffer.data()) == 0) {
    if (TZODAVECursor::GetRecordStatus(buffer.data()) != kRecordDeleted) {
      ids.insert(IntField(cursor, buffer.data(), engine_testing::kFruitID));
    }
  }
  return ids;
}

TEST(PhysicalDeleteLoop, DeletesExactlyTheSlotsAskedFor) {
  const Case cases[] = {
      {"shared: live slots, first, last and between", false, false, {5, 6, kRows, 1}, 0, false, {0, 0, 0, 0}},
      {"shared: the same slot twice", false, false, {7, 7, 8}, 0, false, {0, ZODAVE_KEYORRECDELETED, 0}},
      {"exclusive: the same slot twice", true, false, {7, 7, 8}, 0, false, {0, ZODAVE_KEYORRECDELETED, 0}},
      {"shared: read with its lock", false, true, {7}, 0, false, {ZODAVE_RECLOCKFAILED}},
      {"shared: drawn from the count, deleted slots skipped", false, false, {}, 60, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CursorRig rig;
    engine_testing::CreateFruitTable(rig);
    TZODAVECursor& cursor = rig.Cursor("fruit");
    cursor.SetExclusive(c.exclusive);
    cursor.OpenCursor();
    cursor.SetIndexPos(kPhysicalOrderPos);
    std::vector<uint8_t> buffer(static_cast<std::size_t>(cursor.RecordSize()), 0);
    // Appended in order into an empty table: slot n holds ID n.
    for (int32_t id = 1; id <= kRows; ++id) {
      engine_testing::PutFruit(cursor, buffer, engine_testing::StandardFruit(id));
      cursor.AppendRecord(buffer.data());
    }
    ASSERT_EQ(cursor.TotalRecordCount(), kRows);
    std::mt19937 random(4711);
    std::set<int32_t> deleted;
    std::vector<uint16_t> outcomes;
    const int32_t passes = c.positions.empty() ? c.random_passes : static_cast<int32_t>(c.positions.size());
    for (int32_t pass = 0; pass < passes; ++pass) {
      const int32_t n = c.positions.empty()
                            ? 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(cursor.GetRecordCount()))
                            : c.positions[static_cast<std::size_t>(pass)];
      SCOPED_TRACE("pass " + std::to_string(pass) + ", n " + std::to_string(n));
      cursor.SetToRecordNumber(n);
      ASSERT_EQ(cursor.PhysicalRecordNumber(), n);
      ASSERT_EQ(cursor.GetCurrentRecord(buffer.data(), /*lock_it=*/false), 0);
      const bool was_deleted = TZODAVECursor::GetRecordStatus(buffer.data()) == kRecordDeleted;
      EXPECT_EQ(was_deleted, deleted.count(n) == 1);
      if (!was_deleted) {
        EXPECT_EQ(IntField(cursor, buffer.data(), engine_testing::kFruitID), n);
      }
      if (was_deleted && c.skip_deleted) {
        outcomes.push_back(kSkipped);
        continue;
      }
      if (c.lock_it) {
        ASSERT_EQ(cursor.GetCurrentRecord(buffer.data(), /*lock_it=*/true), 0);
      }
      const uint16_t code = EngineErrorOf([&] { cursor.DeleteRecord(buffer.data()); });
      if (c.lock_it) cursor.CancelRecord();
      outcomes.push_back(code);
      if (code == 0) deleted.insert(n);
    }
    if (c.want.empty()) {
      // A loop that reads before it deletes never meets a refusal, and passes beyond the first deleted slot met.
      EXPECT_EQ(outcomes.size(), static_cast<std::size_t>(passes));
      for (uint16_t outcome : outcomes) {
        EXPECT_TRUE(outcome == 0 || outcome == kSkipped) << outcome;
      }
      EXPECT_GT(std::count(outcomes.begin(), outcomes.end(), kSkipped), 0);
    } else {
      EXPECT_EQ(outcomes, c.want);
    }
    // Exactly the slots whose delete succeeded are gone, in the count, in physical order and in the index.
    std::set<int32_t> want_live;
    for (int32_t id = 1; id <= kRows; ++id) {
      if (deleted.count(id) == 0) want_live.insert(id);
    }
    EXPECT_EQ(cursor.TotalRecordCount(), kRows - static_cast<int32_t>(deleted.size()));
    EXPECT_EQ(LiveIds(cursor), want_live);
    cursor.SetIndexPos(kPrimaryIndexPos);
    std::set<int32_t> indexed;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(buffer.data()) == 0) indexed.insert(IntField(cursor, buffer.data(), 1));
    EXPECT_EQ(indexed, want_live);
    cursor.CloseCursor(false);
    cursor.Destroy();
  }
}

}  // namespace
}  // namespace orvelle::db
