// Locks and change detection between two table managers of one table, each of its own database with its own lock
// manager, in one process (they contend exactly as two processes do): change detection after the other's write,
// record contention with its attempts and sleeps counted on the fault layer's call log, the table lock against
// record locks, semaphores, locks held over to the end of a transaction, and read locks under the table lock.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/engine/errors/error_codes.h"
#include "db/engine/locks/database_lock_manager.h"
#include "db/engine/locks/table_lock_manager.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tablemanager/tests/table_rig.h"
#include "db/engine/tests/support/table_fakes.h"

namespace orvelle::db {
namespace {

using engine_testing::AppendRecord;
using engine_testing::CreateTestTable;
using engine_testing::EngineErrorOf;
using engine_testing::RecordIDAt;
using engine_testing::TableRig;
using engine_testing::TFakeDatabaseOwner;

constexpr uint16_t kLockWait = 40;

// Table "orders" opened shared by `a` and `b`, each through its own database and lock manager, on a test clock.
class TableManagerLocksTest : public ::testing::Test {
 protected:
  TableManagerLocksTest() {
    rig_.engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    rig_.fault.UseTestClock(1000);
    {
      auto table = rig_.Table();
      CreateTestTable(*table, false);
      table->CloseTable(false, false);
    }
    for (TFakeDatabaseOwner* database : {&rig_.database, &other_}) {
      database->FakeSession().lock_wait = kLockWait;
    }
    locks_a_ = std::make_unique<TZODAVEDatabaseLockManager>(rig_.database);
    locks_a_->Open();
    rig_.database.lock_manager = locks_a_.get();
    locks_b_ = std::make_unique<TZODAVEDatabaseLockManager>(other_);
    locks_b_->Open();
    other_.lock_manager = locks_b_.get();
    a_ = std::make_unique<TZODAVETableManager>(rig_.database, "orders");
    a_->OpenTable(false, true);
    b_ = std::make_unique<TZODAVETableManager>(other_, "orders");
    b_->OpenTable(false, true);
  }

  // Locks a record and gives back the read lock LockRecord leaves to its caller.
  static void LockRecord(TZODAVETableManager& table, int32_t record) {
    table.LockRecord(record);
    table.ReadUnlockTable();
  }
  // Attempts on the data-file byte of `record`, and sleeps of LockWait, in the call log.
  int RecordAttempts(int32_t record) const {
    const int64_t offset = static_cast<int64_t>(rig_.engine.LockLayout().RecordLockByte) - record;
    int attempts = 0;
    for (const TZODAVEOSCallRecord& call : rig_.fault.CallLog()) {
      if (call.kind == TZODAVEOSCall::kLock && call.path == rig_.Path("orders.dat") && call.offset == offset) {
        ++attempts;
      }
    }
    return attempts;
  }
  int Sleeps() const {
    int sleeps = 0;
    for (const TZODAVEOSCallRecord& call : rig_.fault.CallLog()) {
      if (call.kind == TZODAVEOSCall::kSleep && call.length == kLockWait) ++sleeps;
    }
    return sleeps;
  }
  int LockFileLocks() const {
    int locks = 0;
    for (const TZODAVEOSCallRecord& call : rig_.fault.CallLog()) {
      if (call.kind == TZODAVEOSCall::kLock && call.path == rig_.Path("zodave.lck")) ++locks;
    }
    return locks;
  }
  bool ReadLocked(TZODAVETableManager& table) const {
    return table.TableLockManager()->LockStates().Contains(TZODAVELockState::lsReadLocked);
  }

  TableRig rig_;
  TFakeDatabaseOwner other_{rig_.engine, rig_.dir.path() + "/"};
  std::unique_ptr<TZODAVEDatabaseLockManager> locks_a_;
  std::unique_ptr<TZODAVEDatabaseLockManager> locks_b_;
  std::unique_ptr<TZODAVETableManager> a_;  // Closed before the lock managers go.
  std::unique_ptr<TZODAVETableManager> b_;
};

TEST_F(TableManagerLocksTest, AReaderTakesInWhatTheOtherWrote) {
  TZODAVETableManager& a = *a_;
  TZODAVETableManager& b = *b_;
  ASSERT_NE(a.TableLockManager(), nullptr);
  EXPECT_EQ(a.TableLockManager()->TableName(), "orders");
  EXPECT_EQ(a.TableLockManager()->TableID(), b.TableLockManager()->TableID());
  EXPECT_FALSE(a.WriteLockTable());
  AppendRecord(a, 1);
  a.FlushBuffers(false, false, false, false, false);
  a.WriteUnlockTable();
  EXPECT_EQ(RecordIDAt(a, 1), 1);  // Now in a's cache.

  EXPECT_TRUE(b.WriteLockTable());  // b takes in a's append.
  EXPECT_EQ(b.RecordCount(), 1);
  AppendRecord(b, 2);
  TZODAVERecord* record = nullptr;
  ASSERT_TRUE(b.GetRecord(nullptr, 1, false, kReadDirectionNone, record));
  record->SetID(11);
  record->SetIsDirty(true);
  b.PutRecord(record);
  b.FlushBuffers(false, false, false, false, false);
  b.WriteUnlockTable();

  EXPECT_TRUE(a.ReadLockTable());
  EXPECT_EQ(a.DataFile().BufferCount(), 0);
  EXPECT_EQ(a.RecordCount(), 2);
  EXPECT_EQ(RecordIDAt(a, 1), 11);
  EXPECT_EQ(RecordIDAt(a, 2), 2);
  a.ReadUnlockTable();
  EXPECT_FALSE(a.ReadLockTable());  // Nothing changed since.
  a.ReadUnlockTable();
}

TEST_F(TableManagerLocksTest, ABusyRecordIsTriedLockRetriesPlusOneTimes) {
  const struct {
    uint8_t retries;
    int attempts;
    int sleeps;
  } cases[] = {{0, 1, 0}, {2, 3, 2}};
  LockRecord(*a_, 1);
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << "LockRetries " << int{row.retries});
    other_.FakeSession().lock_retries = row.retries;
    rig_.fault.ClearCallLog();
    EXPECT_EQ(EngineErrorOf([&] { b_->LockRecord(1); }), ZODAVE_RECLOCKFAILED);
    EXPECT_EQ(RecordAttempts(1), row.attempts);
    EXPECT_EQ(Sleeps(), row.sleeps);
    EXPECT_FALSE(ReadLocked(*b_));
    EXPECT_FALSE(b_->RecordIsLocked(1));
  }
  // Locking it again through the holder fails at once, without an attempt.
  rig_.fault.ClearCallLog();
  EXPECT_EQ(EngineErrorOf([&] { a_->LockRecord(1); }), ZODAVE_RECLOCKFAILED);
  EXPECT_EQ(RecordAttempts(1), 0);
  a_->UnlockRecord(1);
  LockRecord(*b_, 1);
  EXPECT_TRUE(b_->RecordIsLocked(1));
  EXPECT_EQ(EngineErrorOf([&] { a_->UnlockRecord(1); }), ZODAVE_UNLOCKFAILED);
}

TEST_F(TableManagerLocksTest, TheTableLockAndRecordLocksExcludeEachOther) {
  rig_.database.FakeSession().lock_retries = 0;
  other_.FakeSession().lock_retries = 0;
  LockRecord(*a_, 1);
  EXPECT_EQ(EngineErrorOf([&] { b_->LockTable(); }), ZODAVE_LOCKED);  // a holds a record.
  EXPECT_EQ(EngineErrorOf([&] { a_->LockTable(); }), ZODAVE_LOCKED);  // a's own record lock.
  a_->UnlockRecord(1);

  b_->LockTable();
  EXPECT_TRUE(b_->TableIsLocked());
  EXPECT_EQ(EngineErrorOf([&] { a_->LockRecord(2); }), ZODAVE_RECLOCKFAILED);
  EXPECT_FALSE(ReadLocked(*a_));
  // Under its own table lock, record locks are no-ops, and read locks take nothing.
  rig_.fault.ClearCallLog();
  EXPECT_FALSE(b_->LockRecord(5));
  EXPECT_FALSE(b_->RecordIsLocked(5));
  b_->UnlockRecord(5);
  EXPECT_FALSE(b_->ReadLockTable());
  EXPECT_TRUE(b_->TableLockManager()->LockStates().Empty());
  b_->ReadUnlockTable();
  EXPECT_EQ(LockFileLocks(), 0);
  EXPECT_EQ(RecordAttempts(5), 0);
  // Semaphores are independent of both.
  EXPECT_TRUE(a_->LockSemaphore(1));
  EXPECT_TRUE(b_->LockSemaphore(2));

  b_->UnlockTable();
  EXPECT_FALSE(b_->TableIsLocked());
  LockRecord(*a_, 2);
  EXPECT_TRUE(a_->RecordIsLocked(2));
}

TEST_F(TableManagerLocksTest, SemaphoresOneTo1024) {
  other_.FakeSession().lock_retries = 0;
  const struct {
    int32_t semaphore;
    bool valid;
  } cases[] = {{0, false}, {1, true}, {1024, true}, {1025, false}};
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << "semaphore " << row.semaphore);
    EXPECT_EQ(a_->LockSemaphore(row.semaphore), row.valid);
    if (!row.valid) {
      EXPECT_FALSE(a_->UnlockSemaphore(row.semaphore));
      continue;
    }
    EXPECT_FALSE(b_->LockSemaphore(row.semaphore));
    EXPECT_TRUE(a_->UnlockSemaphore(row.semaphore));
    EXPECT_TRUE(b_->LockSemaphore(row.semaphore));
    EXPECT_TRUE(b_->UnlockSemaphore(row.semaphore));
  }
}

TEST_F(TableManagerLocksTest, LocksUnlockedInATransactionAreHeldToItsEnd) {
  other_.FakeSession().lock_retries = 0;
  a_->SetInTransaction(true);
  LockRecord(*a_, 3);
  a_->UnlockRecord(3);
  EXPECT_FALSE(a_->RecordIsLocked(3));
  EXPECT_TRUE(a_->CheckForTransactionRecordLock(3));
  EXPECT_EQ(EngineErrorOf([&] { b_->LockRecord(3); }), ZODAVE_RECLOCKFAILED);
  // Locked again in the same transaction without touching the file.
  rig_.fault.ClearCallLog();
  EXPECT_FALSE(a_->LockRecord(3));
  EXPECT_EQ(RecordAttempts(3), 0);
  a_->UnlockRecord(3);

  // The transaction ends.
  a_->SetInTransaction(false);
  a_->UnlockAll(/*transaction_locks=*/true);
  EXPECT_FALSE(a_->CheckForTransactionRecordLock(3));
  LockRecord(*b_, 3);
  EXPECT_TRUE(b_->RecordIsLocked(3));
  b_->UnlockRecord(3);

  // The table lock likewise.
  a_->SetInTransaction(true);
  a_->LockTable();
  a_->UnlockTable();
  EXPECT_FALSE(a_->TableIsLocked());
  EXPECT_EQ(EngineErrorOf([&] { b_->LockTable(); }), ZODAVE_LOCKED);
  a_->SetInTransaction(false);
  a_->UnlockAll(/*transaction_locks=*/true);
  b_->LockTable();
  EXPECT_TRUE(b_->TableIsLocked());
}

TEST_F(TableManagerLocksTest, ATransactionsRecordLocksGoBackOneUnlockPerRunAtItsEnd) {
  // Held over in the transaction: records 1 .. 300, 305 .. 400 and 500 (three runs of adjacent bytes).
  other_.FakeSession().lock_retries = 0;
  a_->SetInTransaction(true);
  const auto hold = [&](int32_t first, int32_t last) {
    for (int32_t record = first; record <= last; ++record) {
      LockRecord(*a_, record);
      a_->UnlockRecord(record);
    }
  };
  hold(1, 300);
  hold(305, 400);
  hold(500, 500);
  // Until the end the other table manager gets none of them, but the records between the runs.
  for (const int32_t record : {1, 150, 300, 305, 400, 500}) {
    SCOPED_TRACE(record);
    EXPECT_EQ(EngineErrorOf([&] { b_->LockRecord(record); }), ZODAVE_RECLOCKFAILED);
  }
  LockRecord(*b_, 302);
  b_->UnlockRecord(302);

  a_->SetInTransaction(false);
  rig_.fault.ClearCallLog();
  a_->UnlockAll(/*transaction_locks=*/true);
  int unlocks = 0;
  for (const TZODAVEOSCallRecord& call : rig_.fault.CallLog()) {
    if (call.kind == TZODAVEOSCall::kUnlock && call.path == rig_.Path("orders.dat")) ++unlocks;
  }
  EXPECT_EQ(unlocks, 3);
  for (const int32_t record : {1, 150, 300, 305, 400, 500}) {
    SCOPED_TRACE(record);
    EXPECT_FALSE(a_->CheckForTransactionRecordLock(record));
    LockRecord(*b_, record);
    EXPECT_TRUE(b_->RecordIsLocked(record));
    b_->UnlockRecord(record);
  }
  // And each is a lock of its own again: this table manager takes and gives back one record of a former run.
  LockRecord(*a_, 200);
  EXPECT_EQ(EngineErrorOf([&] { b_->LockRecord(200); }), ZODAVE_RECLOCKFAILED);
  a_->UnlockRecord(200);
  LockRecord(*b_, 200);
  b_->UnlockRecord(200);
}

TEST_F(TableManagerLocksTest, RecordsLockedNowAreSeenAndReleasedHoweverManyAreHeld) {
  // Steps of a: lock, unlock, or UnlockAll of the records locked now. After each, a and b see exactly the records a
  // holds (b's attempt is refused), a's table lock is refused while a holds any, and after a last UnlockAll b gets
  // every record.
  enum class Step : uint8_t { kLock, kUnlock, kUnlockAll };
  struct Op {
    Step step;
    int32_t record;
  };
  const struct {
    const char* name;
    std::vector<Op> ops;
  } cases[] = {
      {"one at a time",
       {{Step::kLock, 1}, {Step::kUnlock, 1}, {Step::kLock, 2}, {Step::kUnlock, 2}, {Step::kLock, 1}}},
      {"overlapping pairs",
       {{Step::kLock, 1}, {Step::kLock, 2}, {Step::kUnlock, 1}, {Step::kLock, 3}, {Step::kUnlock, 2},
        {Step::kLock, 1}, {Step::kUnlock, 3}, {Step::kUnlock, 1}}},
      {"first lock outlives the later ones",
       {{Step::kLock, 6}, {Step::kLock, 2}, {Step::kLock, 4}, {Step::kUnlock, 2}, {Step::kUnlock, 4},
        {Step::kLock, 1}, {Step::kUnlock, 6}, {Step::kLock, 5}}},
      {"all released, below and above the first",
       {{Step::kLock, 4}, {Step::kLock, 2}, {Step::kLock, 6}, {Step::kUnlock, 4}, {Step::kLock, 3},
        {Step::kUnlockAll, 0}, {Step::kLock, 5}, {Step::kLock, 1}, {Step::kUnlockAll, 0}, {Step::kLock, 2}}},
  };
  constexpr int32_t kRecords = 7;
  rig_.database.FakeSession().lock_retries = 0;
  other_.FakeSession().lock_retries = 0;
  const auto check = [&](const std::set<int32_t>& held) {
    for (int32_t record = 1; record <= kRecords; ++record) {
      SCOPED_TRACE(testing::Message() << "record " << record);
      const bool locked = held.count(record) != 0;
      ASSERT_EQ(a_->RecordIsLocked(record), locked);
      ASSERT_EQ(a_->CheckForRecordLock(record), locked);
      if (locked) {
        ASSERT_EQ(EngineErrorOf([&] { b_->LockRecord(record); }), ZODAVE_RECLOCKFAILED);
      } else {
        LockRecord(*b_, record);
        b_->UnlockRecord(record);
      }
    }
    if (held.empty()) {
      a_->LockTable();
      a_->UnlockTable();
    } else {
      ASSERT_EQ(EngineErrorOf([&] { a_->LockTable(); }), ZODAVE_LOCKED);
    }
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    std::set<int32_t> held;
    for (size_t i = 0; i < row.ops.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "step " << i);
      const Op& op = row.ops[i];
      switch (op.step) {
        case Step::kLock:
          LockRecord(*a_, op.record);
          held.insert(op.record);
          break;
        case Step::kUnlock:
          a_->UnlockRecord(op.record);
          held.erase(op.record);
          break;
        case Step::kUnlockAll:
          a_->UnlockAll(/*transaction_locks=*/false);
          held.clear();
          break;
      }
      check(held);
      if (testing::Test::HasFatalFailure()) return;
    }
    a_->UnlockAll(/*transaction_locks=*/false);
    check({});
    if (testing::Test::HasFatalFailure()) return;
  }
}

TEST_F(TableManagerLocksTest, ARunLockedAheadStopsBeforeARecordLockedNow) {
  // The run from 3 would cover 5, which a holds: it takes 3 and 4 only, so giving back the unused 4 leaves 5 held.
  other_.FakeSession().lock_retries = 0;
  for (const bool second_lock : {false, true}) {
    SCOPED_TRACE(testing::Message() << "record 1 locked too: " << second_lock);
    LockRecord(*a_, 5);
    if (second_lock) LockRecord(*a_, 1);
    a_->LockRecordInRun(3, 5);
    a_->ReadUnlockTable();
    EXPECT_TRUE(a_->RecordIsLocked(3));
    EXPECT_EQ(EngineErrorOf([&] { b_->LockRecord(4); }), ZODAVE_RECLOCKFAILED);  // Held ahead.
    a_->ReleaseRecordsAhead();
    EXPECT_EQ(EngineErrorOf([&] { b_->LockRecord(5); }), ZODAVE_RECLOCKFAILED);
    LockRecord(*b_, 4);
    b_->UnlockRecord(4);
    a_->UnlockAll(/*transaction_locks=*/false);
    for (const int32_t record : {1, 3, 5}) {
      SCOPED_TRACE(record);
      EXPECT_FALSE(a_->RecordIsLocked(record));
      LockRecord(*b_, record);
      b_->UnlockRecord(record);
    }
  }
}

}  // namespace
}  // namespace orvelle::db
