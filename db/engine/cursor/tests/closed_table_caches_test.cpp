// A closed table's caches kept for its next open (tablemanager/table_manager_kept.cpp): this process's cursor reads
// the whole "parts" table and is closed, so that the database holds the table's caches with its files closed; then a
// new cursor reads the table again. Another user (the engine's test helper, a process of its own, and again a second
// database manager of this process) writes a record while the table is closed, or after the reopen.
//
// The reopen takes the caches back only when nobody wrote the table meanwhile, and then reads no block from the
// files (a count of reads, not a time). A write while closed drops them. A write after the reopen is seen exactly as
// with empty caches: under header stamps the first use of a kept block takes the read lock that the first read would
// have taken, and finds the change. A database holds kept caches only within the cache limits, and not at all when
// the engine's setting says so. After a transaction a table keeps its data cache, and its index cache only when the
// transaction neither read index pages from the file nor wrote any.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/parts_table.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db::engine_testing {
namespace {

constexpr int32_t kNewId = 55;  // Sorts between the records of ID 50 and 60.

// The IDs GetNextRecord returns from the start to the end of the table.
std::vector<int32_t> ReadIDs(TZODAVECursor& cursor) {
  std::vector<int32_t> ids;
  std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordSize()), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(buffer.data()) == 0) {
    bool is_blank = true;
    uint8_t id[4] = {};
    cursor.GetField(1, buffer.data(), is_blank, id);
    ids.push_back(is_blank ? 0 : GetLittleEndian<int32_t>(id));
  }
  return ids;
}

std::vector<int32_t> PartsIDs(bool with_new) {
  std::vector<int32_t> ids;
  for (int32_t n = 1; n <= kPartsRecords; ++n) ids.push_back(n * kPartsIdStep);
  if (with_new) ids.push_back(kNewId);
  std::sort(ids.begin(), ids.end());
  return ids;
}

enum class OtherWrite { kNone, kWhileClosed, kAfterReopen };

struct ReopenCase {
  const char* name;
  OtherWrite write = OtherWrite::kNone;
  bool strict = false;           // Strict change detection instead of header stamps.
  bool keep_caches = true;       // The engine's KeepClosedTableCaches.
  // MaxDataBufferSize 1 and MaxIndexBufferSize 0 once the table is read: the database may hold no kept cache.
  bool no_room = false;
  bool caches_taken = true;      // The reopen takes the kept caches back,
  bool caches_dropped = false;   // or finds them and drops them.
  bool reads_blocks = false;     // The second reading reads blocks from the files.
};

TEST(ClosedTableCaches, AReopenTakesTheCachesBackUnlessTheTableChangedAndSeesLaterChangesAsBefore) {
  const ReopenCase cases[] = {
      {.name = "nobody writes"},
      {.name = "nobody writes, strict change detection", .strict = true},
      {.name = "the other user writes while the table is closed",
       .write = OtherWrite::kWhileClosed,
       .caches_taken = false,
       .caches_dropped = true,
       .reads_blocks = true},
      {.name = "the other user writes after the reopen", .write = OtherWrite::kAfterReopen, .reads_blocks = true},
      {.name = "the other user writes after the reopen, strict change detection",
       .write = OtherWrite::kAfterReopen,
       .strict = true,
       .reads_blocks = true},
      {.name = "kept caches switched off", .keep_caches = false, .caches_taken = false, .reads_blocks = true},
      {.name = "no room for kept caches", .no_room = true, .caches_taken = false, .reads_blocks = true},
  };
  for (const ReopenCase& c : cases) {
    SCOPED_TRACE(c.name);
    WithEachPeer<PartsUsers>("a second database manager", [&c](PartsUsers& u) {
      u.rig.session.strict_change_detection = c.strict;
      u.rig.engine.Settings().KeepClosedTableCaches = c.keep_caches;
      TZODAVECursor& first = u.rig.Cursor("parts");
      first.OpenCursor();
      ASSERT_EQ(ReadIDs(first), PartsIDs(false));
      if (c.no_room) {
        u.rig.engine.Settings().MaxDataBufferSize = 1;
        u.rig.engine.Settings().MaxIndexBufferSize = 0;
      }
      first.Destroy();

      if (c.write == OtherWrite::kWhileClosed) {
        EXPECT_EQ(u.other.Do("cursor-write " + std::to_string(kNewId)), std::to_string(kPartsRecords + 1));
      }
      TZODAVECursor& cursor = u.rig.Cursor("parts");
      cursor.OpenCursor();
      TZODAVETableManager& table = *cursor.TableManager();
      if (c.write == OtherWrite::kAfterReopen) {
        EXPECT_EQ(u.other.Do("cursor-write " + std::to_string(kNewId)), std::to_string(kPartsRecords + 1));
      }
      EXPECT_EQ(ReadIDs(cursor), PartsIDs(c.write != OtherWrite::kNone));
      EXPECT_EQ(table.KeptCachesTaken(), c.caches_taken ? 1u : 0u);
      EXPECT_EQ(table.KeptCachesDropped(), c.caches_dropped ? 1u : 0u);
      EXPECT_EQ(table.DataReads() + table.IndexReads() > 0, c.reads_blocks)
          << table.DataReads() << " data and " << table.IndexReads() << " index reads";
      if (c.caches_taken && !c.reads_blocks) {
        EXPECT_GT(table.DataKeptBlocksTaken(), 0u);
      }
      cursor.Destroy();
    });
  }
}

// A table taken back with its kept caches counts its opens as a table opened anew does: the server sends a table's
// structure only with a client's first open of it (a use count of one). Two cursors per round, three rounds.
TEST(ClosedTableCaches, AReopenedTableCountsItsUsesFromNothing) {
  for (const bool keep_caches : {true, false}) {
    SCOPED_TRACE(keep_caches ? "caches kept" : "caches freed");
    CursorRig rig;
    rig.engine.Settings().KeepClosedTableCaches = keep_caches;
    CreateParts(rig);
    for (uint64_t round = 0; round < 3; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      TZODAVECursor& first = rig.Cursor("parts");
      first.OpenCursor();
      TZODAVETableManager& table = *first.TableManager();
      EXPECT_EQ(table.UseCount(), 1);
      EXPECT_EQ(table.ClientUseCount(), 1);
      EXPECT_EQ(table.KeptCachesTaken(), keep_caches ? round : 0u);
      ASSERT_EQ(ReadIDs(first), PartsIDs(false));
      TZODAVECursor& second = rig.Cursor("parts");
      second.OpenCursor();
      ASSERT_EQ(second.TableManager(), &table);
      EXPECT_EQ(table.UseCount(), 2);
      EXPECT_EQ(table.ClientUseCount(), 2);
      second.Destroy();
      EXPECT_EQ(table.ClientUseCount(), 1);
      first.Destroy();
    }
  }
}

// A table used in a transaction keeps its data cache at the close; its index cache goes when the transaction read
// index pages from the file or wrote some (the index file holds their disk forms then). Each round opens the
// table, reads it (inside a transaction or not) and, where the case writes, adds a record in that transaction, which
// commits as it would without kept caches. From the second round on the reopen takes the caches back, reads no data
// block, reads index pages exactly when the round before used them in a transaction, and sees every record written
// so far; at the end a reopen without kept caches reads the same records from the files.
struct TransactionRoundCase {
  const char* name;
  bool in_transaction = true;  // Each round's reading (and writing) runs inside a transaction.
  bool writes = true;          // Each round adds a record.
};

TEST(ClosedTableCaches, ATableUsedInATransactionKeepsItsDataCacheAndCommitsAgainAsBefore) {
  const TransactionRoundCase cases[] = {
      {.name = "a record added in each round's transaction"},
      {.name = "the table only read in each round's transaction", .writes = false},
      {.name = "the table only read, no transaction", .in_transaction = false, .writes = false},
  };
  for (const TransactionRoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    CursorRig rig;
    rig.engine.Settings().KeepClosedTableCaches = true;
    CreateParts(rig);
    std::vector<int32_t> expected = PartsIDs(false);
    constexpr int32_t kRounds = 3;
    for (int32_t round = 0; round <= kRounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      TZODAVECursor& cursor = rig.Cursor("parts");
      cursor.OpenCursor();
      TZODAVETableManager& table = *cursor.TableManager();
      const bool transaction = c.in_transaction && round < kRounds;
      if (transaction) rig.database->StartTransaction(false, nullptr);
      EXPECT_EQ(ReadIDs(cursor), expected);
      if (round > 0) {
        EXPECT_EQ(table.KeptCachesTaken(), static_cast<uint64_t>(round));
        EXPECT_EQ(table.DataReads(), 0u);
        EXPECT_GT(table.DataKeptBlocksTaken(), 0u);
        EXPECT_EQ(table.IndexReads() > 0, c.in_transaction) << table.IndexReads() << " index reads";
      }
      if (c.writes && round < kRounds) {
        RecordWriter writer(cursor);
        std::vector<uint8_t> record = writer.NewRecord();
        uint8_t id[4];
        const int32_t new_id = kNewId + round;  // Between the records of ID 50 and 60: the index's middle pages.
        PutLittleEndian<int32_t>(id, new_id);
        cursor.PutField(1, record.data(), id);
        writer.Write(record);
        expected.push_back(new_id);
        std::sort(expected.begin(), expected.end());
      }
      if (transaction) rig.database->CommitTransaction(/*force_flush=*/false, /*release_locks=*/true, false);
      EXPECT_EQ(ReadIDs(cursor), expected);
      if (round == kRounds) rig.engine.Settings().KeepClosedTableCaches = false;  // This close frees them.
      cursor.Destroy();
    }
    // The files hold what the transactions wrote.
    TZODAVECursor& cursor = rig.Cursor("parts");
    cursor.OpenCursor();
    EXPECT_EQ(ReadIDs(cursor), expected);
    EXPECT_GT(cursor.TableManager()->DataReads(), 0u);
    EXPECT_EQ(cursor.TableManager()->KeptCachesTaken(), 0u);
    cursor.Destroy();
  }
}

}  // namespace
}  // namespace orvelle::db::engine_testing
