// Record locks, the record-lock trigger and change detection of a cursor against another user of its table: the
// test helper (a process of its own) and a cursor on a second database manager of this process, which must contend
// exactly like a process. Both other users run the same cursor commands (tests/helper/cursor_commands.h). Lock waits
// run on the fault layers' test clocks, so time-outs and retries pass without waiting; attempts and sleeps are
// counted on the call logs.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/locks/table_lock_manager.h"
#include "db/engine/tests/helper/cursor_commands.h"
#include "db/engine/tests/support/command_peer.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;
using engine_testing::EngineErrorOf;

const std::string kRecordLockFailed = "E" + std::to_string(ZODAVE_RECLOCKFAILED);
const std::string kWriteLockTimedOut = "E" + std::to_string(ZODAVE_WRITELOCK);

// The other user of the table: the helper process, or a cursor of a second database manager of this process.
using Peer = engine_testing::CommandPeer<CursorCommands>;

// What the record-lock trigger was called with.
struct TriggerCall {
  uint8_t type;
  TZODAVEDatabaseManager* database;
  TZODAVECursor* cursor;
  int32_t record;
  bool locked_then;  // Whether the table manager held the record's lock while the handler ran.
  bool operator==(const TriggerCall&) const = default;
};

// Table "orders" (no BLOB field) with one record, open in cursor `a` here and in the other user `b`, both
// with LockRetries 0, LockWait 10 ms, change detection by stamps and lock-file time-outs of 1 second, on test
// clocks. The record-lock trigger of `a` is logged into `calls`.
struct Users {
  explicit Users(bool other_process) : b(other_process, rig.engine, rig.fault) {
    rig.CreateTable("orders");
    rig.fault.UseTestClock(0);
    rig.session.lock_retries = 0;
    rig.session.lock_wait = 10;
    rig.engine.Settings().ReadLockTimeout = rig.engine.Settings().WriteLockTimeout =
        rig.engine.Settings().TransLockTimeout = 1;
    a.OpenCursor();
    AppendRecordThrough(a);
    for (const std::string& line :
         {"cursor-open " + rig.dir.path() + "/ orders", std::string("cursor-settings 0 10 0 1")}) {
      EXPECT_EQ(b.Do(line), "ok") << line;
    }
    if (other_process) {
      EXPECT_EQ(b.Do("cursor-clock 0"), "ok");
    }
    // The engine's events are the engine's: a cursor of this process as the other user fires them too.
    rig.engine.OnRecordLockTrigger = [this](uint8_t type, TZODAVEEngineSession*, TZODAVEDatabaseManager* database,
                                            TZODAVECursor* cursor, int32_t record) {
      if (cursor != &a) return;
      calls.push_back({type, database, cursor, record, cursor->TableManager()->RecordIsLocked(record)});
      if (refuse_locks && type == kRecordLockTriggerLock) throw std::runtime_error("refused by the handler");
    };
  }

  // Attempts on the data-file byte of `record` and sleeps in this process's call log so far.
  int RecordAttempts(int32_t record) const {
    return engine_testing::RecordLockAttempts(rig.fault, rig.engine.LockLayout(), "orders.dat", record);
  }
  int Sleeps() const { return engine_testing::LoggedSleeps(rig.fault); }

  CursorRig rig;
  TZODAVECursor& a = rig.Cursor("orders");
  Peer b;
  std::vector<TriggerCall> calls;
  bool refuse_locks = false;
};

// Runs `scenario` with the helper process as the other user, then with a cursor of a second database manager here.
void WithEachPeer(const std::function<void(Users&)>& scenario) {
  engine_testing::WithEachPeer<Users>("a cursor", scenario);
}

TEST(CursorLocks, ARecordLockedByTheOtherUserFailsAfterLockRetriesAndIsFreeOnceUnlocked) {
  struct Case {
    int retries;
    int attempts, sleeps;
  };
  const Case cases[] = {{0, 1, 0}, {2, 3, 2}};
  WithEachPeer([&](Users& u) {
    ASSERT_EQ(u.b.Do("cursor-lockrecord 1"), "ok");
    for (const Case& c : cases) {
      SCOPED_TRACE("LockRetries " + std::to_string(c.retries));
      u.rig.session.lock_retries = static_cast<uint8_t>(c.retries);
      u.rig.fault.ClearCallLog();
      EXPECT_EQ(EngineErrorOf([&] { u.a.LockRecord(1); }), ZODAVE_RECLOCKFAILED);
      EXPECT_EQ(u.RecordAttempts(1), c.attempts);
      EXPECT_EQ(u.Sleeps(), c.sleeps);
      for (const TZODAVEOSCallRecord& call : u.rig.fault.CallLog()) {
        if (call.kind == TZODAVEOSCall::kSleep) {
          EXPECT_EQ(call.length, 10);  // LockWait.
        }
      }
      EXPECT_FALSE(u.a.TableManager()->CheckForRecordLock(1));
    }
    EXPECT_TRUE(u.calls.empty());  // A refused lock fires no trigger.

    // The other way round: with LockRetries 0 the other user is refused at once, without a sleep.
    EXPECT_EQ(u.b.Do("cursor-unlockrecord 1"), "ok");
    u.a.CurrentRecord()->SetNumber(1);
    u.a.LockRecord();  // 0: the current record.
    u.a.ReadUnlockTable();
    EXPECT_TRUE(u.a.RecordIsLocked());
    const std::string sleeps = u.b.Do("cursor-sleeps");
    EXPECT_EQ(u.b.Do("cursor-lockrecord 1"), kRecordLockFailed);
    EXPECT_EQ(u.b.Do("cursor-sleeps"), sleeps);
    EXPECT_EQ(u.b.Do("cursor-lockrecord 2"), "ok");  // Only that record is taken.
    u.a.UnlockRecord(1);
    EXPECT_FALSE(u.a.RecordIsLocked());
    EXPECT_EQ(u.b.Do("cursor-lockrecord 1"), "ok");
    EXPECT_EQ(EngineErrorOf([&] { u.a.UnlockRecord(1); }), ZODAVE_UNLOCKFAILED);  // Not this cursor's lock.
  });
}

TEST(CursorLocks, ALockThatFindsTheTableChangedRefreshesTheCursor) {
  WithEachPeer([](Users& u) {
    EXPECT_EQ(u.b.Do("cursor-append"), "2");
    EXPECT_EQ(u.a.TotalRecordCount(), 1);
    // Without strict detection the lock takes the read lock first, which reads the moved header.
    u.a.LockRecord(2);
    EXPECT_FALSE(u.a.PerformChangeDetection());
    EXPECT_EQ(u.a.TotalRecordCount(), 2);
    u.a.ReadUnlockTable();
    EXPECT_EQ(u.b.Do("cursor-lockrecord 2"), kRecordLockFailed);
    u.a.UnlockRecord(2);
    // Without a current record there is nothing to lock.
    EXPECT_EQ(EngineErrorOf([&] { u.a.LockRecord(); }), ZODAVE_RECLOCKFAILED);
    u.a.ReadUnlockTable();
  });
}

TEST(CursorLocks, TheRecordLockTriggerFiresWithTypesZeroAndOneUnlessSuppressed) {
  struct Case {
    const char* name;
    bool suppress;
    bool refuse;
  };
  const Case cases[] = {{"triggers on", false, false}, {"SuppressTriggers", true, false},
                        {"a handler that refuses the lock", false, true}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Users u(/*other_process=*/false);
    u.a.SetSuppressTriggers(row.suppress);
    u.refuse_locks = row.refuse;
    TZODAVEDatabaseManager* database = u.rig.database.get();
    if (row.refuse) {
      EXPECT_THROW(u.a.LockRecord(1), std::runtime_error);
      u.a.ReadUnlockTable();
      // Nothing is left locked: the other user takes the record at once.
      EXPECT_FALSE(u.a.TableManager()->CheckForRecordLock(1));
      EXPECT_EQ(u.b.Do("cursor-lockrecord 1"), "ok");
      EXPECT_EQ(u.calls, (std::vector<TriggerCall>{{0, database, &u.a, 1, true}}));
      continue;
    }
    u.a.LockRecord(1);
    u.a.ReadUnlockTable();
    EXPECT_TRUE(u.a.TableManager()->CheckForRecordLock(1));
    EXPECT_EQ(u.b.Do("cursor-lockrecord 1"), kRecordLockFailed);
    u.a.UnlockRecord(1);
    EXPECT_EQ(u.b.Do("cursor-lockrecord 1"), "ok");
    const std::vector<TriggerCall> expected =
        row.suppress ? std::vector<TriggerCall>{}
                     : std::vector<TriggerCall>{{0, database, &u.a, 1, true}, {1, database, &u.a, 1, false}};
    EXPECT_EQ(u.calls, expected);
  }
}

// Inside a transaction an append takes no data-file byte for its new record: nobody else sees the record before a
// commit writes it, and its lock would be held to the transaction's end. A record that existed keeps meeting others
// with its lock; a commit that keeps the locks takes the new records' bytes before it writes them (and is refused,
// with the transaction going on, while another user holds one); a commit that releases them takes none.
TEST(CursorLocks, AnAppendInsideATransactionLocksItsNewRecordForOthersOnlyWhenACommitShowsItLocked) {
  WithEachPeer([](Users& u) {
    TZODAVEDatabaseManager& database = *u.rig.database;
    std::vector<uint8_t> buffer(static_cast<size_t>(u.a.RecordSize()));
    const auto append = [&] {
      u.a.InitRecord(buffer.data());
      u.a.AppendRecord(buffer.data());
      return u.a.CurrentRecord()->Number();
    };
    // The other user's count as it reads the table now (its read lock takes in what was written).
    const auto seen_count = [&] {
      EXPECT_NE(u.b.Do("cursor-readlock"), "?");
      const std::string count = u.b.Do("cursor-count");
      EXPECT_EQ(u.b.Do("cursor-readunlock"), "ok");
      return count;
    };
    const auto lock_and_unlock = [&](int32_t record) {
      u.a.LockRecord(record);
      u.a.ReadUnlockTable();
      u.a.UnlockRecord(record);
    };
    // Outside a transaction the append takes its record's byte (and gives it back).
    u.rig.fault.ClearCallLog();
    ASSERT_EQ(append(), 2);
    EXPECT_EQ(u.RecordAttempts(2), 1);

    database.StartTransaction(false, nullptr);
    u.rig.fault.ClearCallLog();
    lock_and_unlock(1);  // As an update's lock: the byte, held to the transaction's end.
    EXPECT_EQ(u.RecordAttempts(1), 1);
    EXPECT_EQ(u.b.Do("cursor-lockrecord 1"), kRecordLockFailed);
    ASSERT_EQ(append(), 3);
    lock_and_unlock(3);  // The transaction's own new record again: booked as held, still no byte.
    EXPECT_EQ(u.RecordAttempts(3), 0);
    EXPECT_EQ(seen_count(), "2");  // The other user does not see record 3 yet.

    // A commit that keeps the locks shows record 3 to the other user: its byte first.
    database.CommitTransaction(false, /*release_locks=*/false, false);
    EXPECT_EQ(u.RecordAttempts(3), 1);
    EXPECT_EQ(seen_count(), "3");
    EXPECT_EQ(u.b.Do("cursor-lockrecord 3"), kRecordLockFailed);
    EXPECT_EQ(u.b.Do("cursor-lockrecord 1"), kRecordLockFailed);

    // The other user holds the number of a record still to come: that commit is refused, nothing written.
    ASSERT_EQ(append(), 4);
    EXPECT_EQ(u.RecordAttempts(4), 0);
    ASSERT_EQ(u.b.Do("cursor-lockrecord 4"), "ok");
    EXPECT_EQ(EngineErrorOf([&] { database.CommitTransaction(false, false, false); }), ZODAVE_RECLOCKFAILED);
    EXPECT_TRUE(database.InTransaction());
    EXPECT_EQ(seen_count(), "3");
    ASSERT_EQ(u.b.Do("cursor-unlockrecord 4"), "ok");

    // Released: record 4 takes no byte at all, and every lock of the transaction is free again.
    ASSERT_EQ(append(), 5);
    u.rig.fault.ClearCallLog();
    database.CommitTransaction(false, /*release_locks=*/true, false);
    EXPECT_FALSE(database.InTransaction());
    EXPECT_EQ(u.RecordAttempts(4), 0);
    EXPECT_EQ(u.RecordAttempts(5), 0);
    EXPECT_EQ(seen_count(), "5");
    for (const char* record : {"1", "3", "4", "5"}) {
      SCOPED_TRACE(record);
      EXPECT_EQ(u.b.Do(std::string("cursor-lockrecord ") + record), "ok");
    }
    EXPECT_FALSE(u.a.TableManager()->CheckForTransactionRecordLock(4));
  });
}

// Calls on the data file that release a range covering the byte of `record`, in the log.
int RecordUnlockCalls(const Users& u, int32_t record) {
  const auto byte = static_cast<int64_t>(u.rig.engine.LockLayout().RecordLockByte - static_cast<uint64_t>(record));
  int calls = 0;
  for (const TZODAVEOSCallRecord& call : u.rig.fault.CallLog()) {
    calls += call.kind == TZODAVEOSCall::kUnlock && call.path.ends_with("orders.dat") && call.offset <= byte &&
             byte < call.offset + call.length;
  }
  return calls;
}

// The end of a transaction forgets the bookings of its new records without a call to the data file, over more
// records than one leaf of the lock sets holds, with and without a record that existed held to the end beside
// them, and keeps those of one the user still holds locked (after a rollback, a slot whose record went): its
// unlock gives it back later, also without a call. A record that existed is released as before.
TEST(CursorLocks, TheEndOfATransactionForgetsItsNewRecordsLocksAndKeepsOneTheUserStillHolds) {
  struct Case {
    const char* name;
    bool lock_existing;  // Record 1 locked and unlocked in the transaction (held to its end).
    bool rollback;
    bool hold_one;
  };
  const Case cases[] = {{"commit, appends alone", false, false, false},
                        {"commit", true, false, false},
                        {"rollback, appends alone", false, true, false},
                        {"rollback", true, true, false},
                        {"rollback, one held", true, true, true},
                        {"rollback, appends alone, one held", false, true, true}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Users u(/*other_process=*/false);
    TZODAVEDatabaseManager& database = *u.rig.database;
    TZODAVETableManager& table = *u.a.TableManager();
    std::vector<uint8_t> buffer(static_cast<size_t>(u.a.RecordSize()));
    database.StartTransaction(false, nullptr);
    if (row.lock_existing) {
      u.a.LockRecord(1);
      u.a.ReadUnlockTable();
      u.a.UnlockRecord(1);
    }
    std::vector<int32_t> appended;
    for (int i = 0; i < 600; ++i) {
      u.a.InitRecord(buffer.data());
      u.a.AppendRecord(buffer.data());
      appended.push_back(u.a.CurrentRecord()->Number());
    }
    const int32_t held = appended[300];
    if (row.hold_one) {
      u.a.LockRecord(held);
      u.a.ReadUnlockTable();
    }
    u.rig.fault.ClearCallLog();
    if (row.rollback) {
      database.RollbackTransaction(false);
    } else {
      database.CommitTransaction(false, /*release_locks=*/true, false);
    }
    ASSERT_FALSE(database.InTransaction());
    for (const int32_t record : appended) {
      const bool kept = row.hold_one && record == held;
      ASSERT_EQ(table.CheckForRecordLock(record), kept) << record;
      ASSERT_EQ(table.CheckForTransactionRecordLock(record), false) << record;
      ASSERT_EQ(RecordUnlockCalls(u, record), 0) << record;
    }
    EXPECT_FALSE(table.CheckForTransactionRecordLock(1));
    EXPECT_EQ(RecordUnlockCalls(u, 1), row.lock_existing ? 1 : 0);
    EXPECT_EQ(u.b.Do("cursor-lockrecord 1"), "ok");
    if (row.hold_one) {
      u.a.UnlockRecord(held);
      EXPECT_FALSE(table.CheckForRecordLock(held));
      EXPECT_EQ(RecordUnlockCalls(u, held), 0);
    }
    // Nothing of the transaction holds a byte: the other user takes any of the numbers.
    for (const int32_t record : {appended.front(), held, appended.back()}) {
      EXPECT_EQ(u.b.Do("cursor-lockrecord " + std::to_string(record)), "ok") << record;
    }
  }
}

TEST(CursorLocks, ExclusiveAndMarkedReadOnlyCursorsTakeNoLock) {
  struct Case {
    const char* name;
    bool exclusive;
    bool marked_read_only;
  };
  const Case cases[] = {{"exclusive", true, false}, {"marked read-only", false, true}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    CursorRig rig;
    rig.CreateTable("orders");
    {
      TZODAVECursor& writer = rig.Cursor();
      writer.OpenCursor();
      AppendRecordThrough(writer);
      writer.Destroy();
    }
    if (row.marked_read_only) {
      for (const char* file : {"orders.dat", "orders.idx"}) {
        std::filesystem::permissions(rig.Path(file),
                                     std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                         std::filesystem::perms::others_write,
                                     std::filesystem::perm_options::remove);
      }
    }
    int triggers = 0;
    rig.engine.OnRecordLockTrigger = [&](uint8_t, TZODAVEEngineSession*, TZODAVEDatabaseManager*, TZODAVECursor*,
                                         int32_t) { ++triggers; };
    TZODAVECursor& cursor = rig.Cursor();
    cursor.SetExclusive(row.exclusive);
    cursor.OpenCursor();
    ASSERT_EQ(cursor.MarkedReadOnly(), row.marked_read_only);
    cursor.CurrentRecord()->SetNumber(1);
    const int locks = rig.fault.CallCount(TZODAVEOSCall::kLock);
    const int unlocks = rig.fault.CallCount(TZODAVEOSCall::kUnlock);
    cursor.LockRecord();
    EXPECT_FALSE(cursor.RecordIsLocked());
    cursor.LockRecord(1);
    EXPECT_FALSE(cursor.RecordIsLocked());
    cursor.UnlockRecord(1);  // Nothing to unlock, and no complaint.
    cursor.UnlockRecord(5);
    cursor.StartRead();
    cursor.ReadUnlockTable();
    cursor.LockTable();
    EXPECT_FALSE(cursor.TableIsLocked());
    cursor.UnlockTable();
    EXPECT_EQ(rig.fault.CallCount(TZODAVEOSCall::kLock), locks);
    EXPECT_EQ(rig.fault.CallCount(TZODAVEOSCall::kUnlock), unlocks);
    EXPECT_EQ(triggers, 0);
  }
}

// The calls that take or release one byte of `table`'s read region in the lock file.
std::vector<TZODAVEOSCallRecord> ReadSlotCalls(const CursorRig& rig, const TZODAVECursor& cursor) {
  const TZODAVELockLayout& layout = rig.engine.LockLayout();
  const uint64_t id = static_cast<uint64_t>(cursor.TableManager()->TableLockManager()->TableID());
  const uint64_t region = layout.ReadLockByte - id * layout.ReadLockRange;
  std::vector<TZODAVEOSCallRecord> calls;
  for (const TZODAVEOSCallRecord& call : rig.fault.CallLog()) {
    const auto offset = static_cast<uint64_t>(call.offset);
    if ((call.kind == TZODAVEOSCall::kLock || call.kind == TZODAVEOSCall::kUnlock) &&
        call.path.ends_with(TZODAVEEngineManager::kDefaultLockFileName) && call.length == 1 && offset >= region &&
        offset < region + layout.ReadLockRange) {
      calls.push_back(call);
    }
  }
  return calls;
}

TEST(CursorLocks, StrictChangeDetectionTakesTheReadLockAtStartRead) {
  struct Case {
    bool strict;
    bool locked;
  };
  const Case cases[] = {{false, false}, {true, true}};
  WithEachPeer([&](Users& u) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.strict ? "strict change detection" : "header-stamp detection");
      u.rig.session.strict_change_detection = c.strict;
      u.rig.fault.ClearCallLog();
      u.a.StartRead();
      const std::vector<TZODAVEOSCallRecord> taken = ReadSlotCalls(u.rig, u.a);
      // The read lock keeps the other user's writes out until the read ends.
      EXPECT_EQ(u.b.Do("cursor-writelock"), c.locked ? kWriteLockTimedOut : "ok");
      EXPECT_EQ(u.b.Do("cursor-writeunlock"), "ok");
      u.rig.fault.ClearCallLog();
      u.a.ReadUnlockTable();
      const std::vector<TZODAVEOSCallRecord> released = ReadSlotCalls(u.rig, u.a);
      if (!c.locked) {
        EXPECT_TRUE(taken.empty());
        EXPECT_TRUE(released.empty());
        continue;
      }
      ASSERT_EQ(taken.size(), 1U);
      EXPECT_EQ(taken[0].kind, TZODAVEOSCall::kLock);
      EXPECT_EQ(taken[0].result, 1);
      ASSERT_EQ(released.size(), 1U);
      EXPECT_EQ(released[0].kind, TZODAVEOSCall::kUnlock);
      EXPECT_EQ(released[0].offset, taken[0].offset);
    }
    EXPECT_EQ(u.b.Do("cursor-writelock"), "ok");
    EXPECT_EQ(u.b.Do("cursor-writeunlock"), "ok");
  });
}

TEST(CursorLocks, AHeaderTheOtherUserFlushedIsSeenOnceAndTheCursorsOwnNever) {
  WithEachPeer([](Users& u) {
    EXPECT_EQ(u.b.Do("cursor-append"), "2");
    // The stamp comparison touches no file: nothing is seen before the table's header is read again.
    EXPECT_FALSE(u.a.PerformChangeDetection());
    // A cache miss's lazy read lock reads the header: the table changed, its caches are dropped.
    EXPECT_TRUE(u.a.ReadLockTableNoSync());
    EXPECT_TRUE(u.a.PerformChangeDetection());
    EXPECT_TRUE(u.a.PerformChangeDetection());
    u.a.CheckForChanges();
    EXPECT_FALSE(u.a.PerformChangeDetection());
    EXPECT_EQ(u.a.TotalRecordCount(), 2);
    u.a.ReadUnlockTable();
    EXPECT_FALSE(u.a.ReadLockTableNoSync());
    u.a.ReadUnlockTable();
    EXPECT_FALSE(u.a.PerformChangeDetection());

    // The cursor's own writes and flushes are never a change to it, but are one to the other user.
    AppendRecordThrough(u.a);
    EXPECT_FALSE(u.a.PerformChangeDetection());
    u.a.FlushBuffers(/*force_flush=*/true, false, /*force_data_header=*/true, /*force_index_header=*/true, false);
    EXPECT_FALSE(u.a.PerformChangeDetection());
    EXPECT_EQ(u.b.Do("cursor-changed"), "0");
    EXPECT_EQ(u.b.Do("cursor-readlock"), "1");
    EXPECT_EQ(u.b.Do("cursor-changed"), "1");
    EXPECT_EQ(u.b.Do("cursor-readunlock"), "ok");
    EXPECT_EQ(u.b.Do("cursor-startread"), "ok");
    EXPECT_EQ(u.b.Do("cursor-changed"), "0");
    EXPECT_EQ(u.b.Do("cursor-readunlock"), "ok");
    EXPECT_EQ(u.b.Do("cursor-count"), "3");
  });
}

}  // namespace
}  // namespace orvelle::db
