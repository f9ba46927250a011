// A change from outside while a cursor stands on a record: another user of the table (the engine's test helper, a
// process of its own, and again a second database manager of this process, which must behave like one) writes a
// record through its own cursor and flushes it, and the cursor's next GetNextRecord returns the new record where it
// belongs in key order and then goes on from there, once with change detection by header stamps and once under
// strict change detection.
//
// The table's keys are 337 bytes on 1,024-byte pages: two keys a leaf, so a dozen records make a tree of several
// levels. The cursor is made to stand on the last key of the first leaf, having read only the pages on its way
// there, and the new key sorts right after it. With header stamps nothing tells the cursor of the change until a
// page misses its cache: its step to the next leaf reads a page it never read, the read is refused because the
// table changed, and the step starts over from the root. Had it gone on with the leaf it held, it would have
// skipped the new record. Under strict change detection the read lock at the start of the step sees the change.
//
// Rounds of changes under a cursor that has read the whole table: this process appends one record a round, flushed
// or committed, and after each round the other user reads the table from the start. Under strict change detection
// the read lock of the scan sees each round. Under header stamps a scan that its cache serves entirely takes no lock
// and reads no header: it may return the table as its cache holds it, together with the counts and stamps it last
// read, until a block misses. The read lock is what makes such a user see every change: after it, the stamps, the
// count and the scan show the round.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/parts_table.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/tests/helper/cursor_commands.h"
#include "db/engine/tests/support/command_peer.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db::engine_testing {
namespace {

constexpr int32_t kRecords = kPartsRecords;
constexpr int32_t kIdStep = kPartsIdStep;
using Users = PartsUsers;

// The ID of the record GetNextRecord returns, or the negated result code when it returns none.
int32_t NextID(TZODAVECursor& cursor) {
  std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()), 0);
  const uint16_t result = cursor.GetNextRecord(buffer.data());
  if (result != 0) return -static_cast<int32_t>(result);
  bool is_blank = true;
  uint8_t id[4] = {};
  cursor.GetField(1, buffer.data(), is_blank, id);
  return is_blank ? 0 : GetLittleEndian<int32_t>(id);
}

void ExpectTheNewRecordInItsPlace(bool strict) {
  WithEachPeer<Users>("a second database manager", [strict](Users& u) {
    u.rig.session.strict_change_detection = strict;
    TZODAVECursor& cursor = u.rig.Cursor("parts");
    cursor.OpenCursor();
    ASSERT_EQ(cursor.RecordCount(), kRecords);

    // Onto the last key of the first leaf, reading no other leaf.
    std::vector<int32_t> seen;
    seen.push_back(NextID(cursor));
    while (cursor.CurKeyCounter() < cursor.CurrentPage()->NumberOfKeys()) seen.push_back(NextID(cursor));
    ASSERT_NE(cursor.CurrentPage()->RightNumber(), 0) << "the first leaf holds every key";
    const auto stood_on = static_cast<int32_t>(seen.size());
    ASSERT_EQ(seen.back(), stood_on * kIdStep);

    const int32_t new_id = stood_on * kIdStep + kIdStep / 2;
    EXPECT_EQ(u.other.Do("cursor-write " + std::to_string(new_id)), std::to_string(kRecords + 1));

    EXPECT_EQ(NextID(cursor), new_id);
    EXPECT_EQ(cursor.RecordNumber(), stood_on + 1);
    std::vector<int32_t> rest;
    for (int32_t id = NextID(cursor); id > 0; id = NextID(cursor)) rest.push_back(id);
    std::vector<int32_t> expected;
    for (int32_t n = stood_on + 1; n <= kRecords; ++n) expected.push_back(n * kIdStep);
    EXPECT_EQ(rest, expected);
    EXPECT_EQ(NextID(cursor), -ZODAVE_EOF);
    EXPECT_EQ(cursor.RecordCount(), kRecords + 1);
    EXPECT_EQ(cursor.BorrowedPages(), 0);
  });
}

TEST(CursorOutside, AnotherUsersFlushedRecordIsReturnedWhereItBelongsUnderHeaderStamps) {
  ExpectTheNewRecordInItsPlace(/*strict=*/false);
}

TEST(CursorOutside, AnotherUsersFlushedRecordIsReturnedWhereItBelongsUnderStrictChangeDetection) {
  ExpectTheNewRecordInItsPlace(/*strict=*/true);
}

// Appends a record with `id` through `cursor`, flushed, or inside a transaction of the database that commits it.
void AppendRound(CursorRig& rig, TZODAVECursor& cursor, int32_t id, bool transaction) {
  if (transaction) rig.database->StartTransaction(false, nullptr);
  {
    RecordWriter writer(cursor);
    std::vector<uint8_t> record = writer.NewRecord();
    uint8_t value[4];
    PutLittleEndian<int32_t>(value, id);
    cursor.PutField(1, record.data(), value);
    writer.Write(record);
    if (!transaction) writer.Flush();
  }
  if (transaction) rig.database->CommitTransaction(false, true, false);
}

TEST(CursorOutside, AnotherUserSeesEveryRoundOfAppendsAtItsNextReadLock) {
  struct Case {
    const char* name;
    bool transaction;
    bool strict;
  };
  const Case cases[] = {
      {"flushed, strict change detection", false, true},
      {"committed, strict change detection", true, true},
      {"flushed, header stamps and the other user's read lock", false, false},
      {"committed, header stamps and the other user's read lock", true, false},
  };
  constexpr int kRounds = 4;
  constexpr int32_t kFirstId = 5 * kIdStep + kIdStep / 2;  // New keys inside the tree, in a leaf read before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WithEachPeer<Users>("a second database manager", [&c](Users& u) {
      // The engine's default lock time-out: the settings of an in-process peer are the engine's.
      if (c.strict) {
        ASSERT_EQ(u.other.Do("cursor-settings 3 10 1 90"), "ok");
      }
      const std::string whole = std::to_string(kRecords) + " " + std::to_string(kIdStep) + " " +
                                std::to_string(kRecords * kIdStep);
      ASSERT_EQ(u.other.Do("cursor-scan"), whole);
      TZODAVECursor& cursor = u.rig.Cursor("parts");
      cursor.OpenCursor();
      for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        AppendRound(u.rig, cursor, kFirstId + round, c.transaction);
        if (!c.strict) {
          EXPECT_EQ(u.other.Do("cursor-readlock"), "1");
          EXPECT_EQ(u.other.Do("cursor-readunlock"), "ok");
          EXPECT_EQ(u.other.Do("cursor-changed"), "1");
        }
        const int32_t rows = kRecords + round + 1;
        EXPECT_EQ(u.other.Do("cursor-scan"), std::to_string(rows) + " " + std::to_string(kIdStep) + " " +
                                                 std::to_string(kRecords * kIdStep));
        EXPECT_EQ(u.other.Do("cursor-count"), std::to_string(rows));
        EXPECT_EQ(u.other.Do("cursor-changed"), "0");
        EXPECT_EQ(cursor.TotalRecordCount(), rows);
      }
      cursor.Destroy();
    });
  }
}

}  // namespace
}  // namespace orvelle::db::engine_testing
