// Change detection and the table locks between two cursors of one process on two database managers (which contend
// like two processes), the block cache's lazy read lock through the cursor, and what exclusive cursors skip.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/tests/helper/cursor_commands.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;

struct TwoDatabases : CursorRig {
  TwoDatabases() { CreateTable("orders"); }
  std::unique_ptr<TZODAVEDatabaseManager> other =
      std::make_unique<TZODAVEDatabaseManager>(session, dir.path(), "shop");
};

TEST(CursorLocks, AnotherWritersFlushIsSeenOnceAndTheCursorsOwnNever) {
  TwoDatabases rig;
  TZODAVECursor& reader = rig.Cursor();
  TZODAVECursor& writer = TZODAVECursor::Create(*rig.other);
  writer.SetTableName("orders");
  reader.OpenCursor();
  writer.OpenCursor();
  ASSERT_NE(reader.TableManager(), writer.TableManager());

  AppendRecordThrough(writer);
  EXPECT_FALSE(writer.PerformChangeDetection());
  EXPECT_EQ(writer.TotalRecordCount(), 1);

  // The reader's table learns of the change when it next looks at the header (its read lock does).
  EXPECT_FALSE(reader.PerformChangeDetection());
  reader.Refresh();
  EXPECT_EQ(reader.TotalRecordCount(), 1);
  EXPECT_FALSE(reader.PerformChangeDetection());
  reader.TableManager()->ReadLockTable();
  reader.TableManager()->ReadUnlockTable();
  EXPECT_FALSE(reader.PerformChangeDetection());

  // Once more, seen by the table before the cursor: true until the cursor synchronises, then false.
  AppendRecordThrough(writer);
  EXPECT_TRUE(reader.TableManager()->PerformChangeDetection());
  EXPECT_TRUE(reader.PerformChangeDetection());
  reader.StartRead();
  EXPECT_FALSE(reader.PerformChangeDetection());
  reader.ReadUnlockTable();
  EXPECT_EQ(reader.TotalRecordCount(), 2);
}

TEST(CursorLocks, ACacheMissTakesTheReadLockThroughTheCursorUnlessItIsExclusive) {
  TwoDatabases rig;
  TZODAVECursor& writer = TZODAVECursor::Create(*rig.other);
  writer.SetTableName("orders");
  writer.OpenCursor();
  AppendRecordThrough(writer);
  writer.Destroy();

  TZODAVECursor& shared = rig.Cursor();
  shared.OpenCursor();
  const int locks = rig.fault.CallCount(TZODAVEOSCall::kLock);
  TZODAVERecord* record = nullptr;
  // The miss takes the read lock now; a table that changed meanwhile refuses once, and the next read succeeds.
  if (!shared.GetRecord(1, false, true, kReadDirectionNone, record)) {
    ASSERT_TRUE(shared.GetRecord(1, false, true, kReadDirectionNone, record));
  }
  shared.PutRecord(record);
  EXPECT_GT(rig.fault.CallCount(TZODAVEOSCall::kLock), locks);
  const int unlocks = rig.fault.CallCount(TZODAVEOSCall::kUnlock);
  shared.ReadUnlockTable();
  EXPECT_GT(rig.fault.CallCount(TZODAVEOSCall::kUnlock), unlocks);
  shared.Destroy();

  TZODAVECursor& exclusive = rig.Cursor();
  exclusive.SetExclusive(true);
  exclusive.OpenCursor();
  EXPECT_FALSE(exclusive.ReadLockTableNoSync());
  const int exclusive_locks = rig.fault.CallCount(TZODAVEOSCall::kLock);
  ASSERT_TRUE(exclusive.GetRecord(1, false, true, kReadDirectionNone, record));
  exclusive.PutRecord(record);
  exclusive.StartRead();
  exclusive.ReadLockTable();
  exclusive.WriteLockTable();
  exclusive.LockTable();
  EXPECT_FALSE(exclusive.TableIsLocked());
  EXPECT_EQ(rig.fault.CallCount(TZODAVEOSCall::kLock), exclusive_locks);
}

TEST(CursorLocks, AnExclusiveFlushWithoutForceWritesNoBlockYetMovesTheStamps) {
  CursorRig rig;
  rig.CreateTable("orders");
  TZODAVECursor& cursor = rig.Cursor();
  EXPECT_EQ(cursor.TableSize(), 0);  // Closed.
  cursor.SetExclusive(true);
  cursor.OpenCursor();
  TZODAVERecord* record = cursor.AllocateRecord();
  record->SetIsDirty(true);
  cursor.PutRecord(record);
  const int32_t stamp = cursor.TableManager()->LastDataUpdateStamp();
  const int writes = rig.fault.WriteCount();
  cursor.FlushBuffers(/*force_flush=*/false, false, /*force_data_header=*/true, false, false);
  EXPECT_EQ(rig.fault.WriteCount(), writes);
  EXPECT_NE(cursor.TableManager()->LastDataUpdateStamp(), stamp);
  EXPECT_FALSE(cursor.PerformChangeDetection());
  cursor.FlushBuffers(/*force_flush=*/true, false, true, false, false);
  EXPECT_GT(rig.fault.WriteCount(), writes);
  EXPECT_EQ(cursor.TableSize(), cursor.DataFileSize() + cursor.IndexFileSize());
  EXPECT_EQ(cursor.TableSize(), static_cast<int64_t>(std::filesystem::file_size(rig.Path("orders.dat")) +
                                                     std::filesystem::file_size(rig.Path("orders.idx"))));
}

}  // namespace
}  // namespace orvelle::db
