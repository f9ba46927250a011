// Table locks and change detection between two users of one table: this process and the test helper (a process of
// its own), and again this process and a second database manager of its own (which must contend exactly like a
// process). Both sides run the same table commands (tests/helper/table_lock_commands.h); each lock wait runs on a
// fault layer's test clock, so time-outs and retries pass without waiting, and attempts and sleeps are counted on
// this process's call log.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "db/engine/errors/error_codes.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tablemanager/tests/table_rig.h"
#include "db/engine/tests/helper/table_lock_commands.h"
#include "db/engine/tests/support/command_peer.h"
#include "db/engine/tests/support/table_fakes.h"

namespace orvelle::db::engine_testing {
namespace {

const std::string kWriteLockTimedOut = "E" + std::to_string(ZODAVE_WRITELOCK);
const std::string kReadLockTimedOut = "E" + std::to_string(ZODAVE_READLOCK);
const std::string kRecordLockFailed = "E" + std::to_string(ZODAVE_RECLOCKFAILED);
const std::string kTableLocked = "E" + std::to_string(ZODAVE_LOCKED);

// The other user of the table: the helper process, or a second database manager of this process.
using Peer = CommandPeer<TableLockCommands>;

// Table "orders" (no BLOB field) opened shared by `a` (this process) and `b`, both with LockRetries 0, LockWait 10,
// change detection by stamps and lock-file time-outs of 1 second, on test clocks.
struct Users {
  explicit Users(bool other_process) : b(other_process, rig.engine, rig.fault) {
    rig.engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    {
      auto table = rig.Table();
      CreateTestTable(*table, /*with_blob=*/false);
      table->CloseTable(false, false);
    }
    rig.fault.UseTestClock(0);
    for (const std::string& line :
         {"table-open " + rig.dir.path() + "/ orders", std::string("table-settings 0 10 0 1")}) {
      EXPECT_EQ(a.Do(line), "ok") << line;
      EXPECT_EQ(b.Do(line), "ok") << line;
    }
    if (other_process) {
      EXPECT_EQ(b.Do("table-clock 0"), "ok");
    }
  }

  // Attempts on the data-file byte of `record` and sleeps in this process's call log so far.
  int RecordAttempts(int32_t record) const {
    return RecordLockAttempts(rig.fault, rig.engine.LockLayout(), "orders.dat", record);
  }
  int Sleeps() const { return LoggedSleeps(rig.fault); }

  TableRig rig;
  TableLockCommands a{rig.engine, &rig.fault};
  Peer b;
};

TEST(TableLocksTwoProcessTest, ReaderAndWriterExcludeEachOther) {
  WithEachPeer<Users>("a database manager", [](Users& u) {
    EXPECT_EQ(u.a.Do("table-readlock"), "0");
    EXPECT_EQ(u.b.Do("table-writelock"), kWriteLockTimedOut);
    u.a.Do("table-readunlock");
    EXPECT_EQ(u.b.Do("table-writelock"), "0");
    EXPECT_EQ(u.a.Do("table-readlock"), kReadLockTimedOut);
    EXPECT_EQ(u.a.Do("table-writelock"), kWriteLockTimedOut);
    EXPECT_EQ(u.b.Do("table-writeunlock"), "ok");
    EXPECT_EQ(u.a.Do("table-readlock"), "0");
    EXPECT_EQ(u.a.Do("table-readunlock"), "ok");
  });
}

TEST(TableLocksTwoProcessTest, ReaderLearnsOfAnAppendAtItsNextReadLock) {
  WithEachPeer<Users>("a database manager", [](Users& u) {
    EXPECT_EQ(u.a.Do("table-count"), "0");
    EXPECT_EQ(u.b.Do("table-writelock"), "0");
    EXPECT_EQ(u.b.Do("table-append 7"), "1");
    EXPECT_EQ(u.b.Do("table-writeunlock"), "ok");
    EXPECT_EQ(u.a.Do("table-count"), "0");     // Nothing read yet.
    EXPECT_EQ(u.a.Do("table-readlock"), "1");  // Changed: the caches were dropped.
    EXPECT_EQ(u.a.Do("table-count"), "1");
    EXPECT_EQ(u.a.Do("table-id 1"), "7");
    EXPECT_EQ(u.a.Do("table-readunlock"), "ok");
    EXPECT_EQ(u.a.Do("table-readlock"), "0");  // No further change.
  });
}

TEST(TableLocksTwoProcessTest, BusyRecordIsTriedRetriesPlusOneTimes) {
  struct Case {
    int retries;
    int attempts, sleeps;
  };
  const Case cases[] = {{0, 1, 0}, {2, 3, 2}};
  WithEachPeer<Users>("a database manager", [&](Users& u) {
    EXPECT_EQ(u.b.Do("table-lockrecord 1"), "0");
    u.b.Do("table-readunlock");
    for (const Case& c : cases) {
      SCOPED_TRACE("LockRetries " + std::to_string(c.retries));
      EXPECT_EQ(u.a.Do("table-settings " + std::to_string(c.retries) + " 10 0 1"), "ok");
      u.rig.fault.ClearCallLog();
      EXPECT_EQ(u.a.Do("table-lockrecord 1"), kRecordLockFailed);
      EXPECT_EQ(u.RecordAttempts(1), c.attempts);
      EXPECT_EQ(u.Sleeps(), c.sleeps);
    }
    EXPECT_EQ(u.b.Do("table-unlockrecord 1"), "ok");
    EXPECT_EQ(u.a.Do("table-lockrecord 1"), "0");
  });
}

TEST(TableLocksTwoProcessTest, TableLockAndRecordLocksExcludeEachOtherButNotSemaphores) {
  WithEachPeer<Users>("a database manager", [](Users& u) {
    EXPECT_EQ(u.b.Do("table-lockrecord 1"), "0");
    u.b.Do("table-readunlock");
    EXPECT_EQ(u.a.Do("table-locktable"), kTableLocked);
    EXPECT_EQ(u.b.Do("table-unlockrecord 1"), "ok");
    EXPECT_EQ(u.a.Do("table-locktable"), "0");
    EXPECT_EQ(u.b.Do("table-lockrecord 2"), kRecordLockFailed);
    EXPECT_EQ(u.b.Do("table-locksem 1"), "1");
    EXPECT_EQ(u.a.Do("table-locksem 1"), "0");
    EXPECT_EQ(u.a.Do("table-locksem 1024"), "1");
    EXPECT_EQ(u.b.Do("table-unlocksem 1"), "1");
    EXPECT_EQ(u.a.Do("table-locksem 1"), "1");
    EXPECT_EQ(u.a.Do("table-unlocktable"), "ok");
    EXPECT_EQ(u.b.Do("table-lockrecord 2"), "0");
  });
}

TEST(TableLocksTwoProcessTest, RecordUnlockedInATransactionStaysLockedToItsEnd) {
  WithEachPeer<Users>("a database manager", [](Users& u) {
    EXPECT_EQ(u.b.Do("table-transaction 1"), "ok");
    EXPECT_EQ(u.b.Do("table-lockrecord 1"), "0");
    u.b.Do("table-readunlock");
    EXPECT_EQ(u.b.Do("table-unlockrecord 1"), "ok");
    EXPECT_EQ(u.a.Do("table-lockrecord 1"), kRecordLockFailed);
    EXPECT_EQ(u.b.Do("table-lockrecord 1"), "0");  // Again within the transaction: the byte is still held.
    EXPECT_EQ(u.b.Do("table-unlockrecord 1"), "ok");
    EXPECT_EQ(u.a.Do("table-lockrecord 1"), kRecordLockFailed);
    EXPECT_EQ(u.b.Do("table-transaction 0"), "ok");
    EXPECT_EQ(u.a.Do("table-lockrecord 1"), "0");
  });
}

TEST(TableLocksTwoProcessTest, KilledHoldersLocksAreFreeAtOnce) {
  Users u(/*other_process=*/true);
  EXPECT_EQ(u.b.Do("table-writelock"), "0");
  EXPECT_EQ(u.b.Do("table-lockrecord 1"), "0");
  EXPECT_EQ(u.b.Do("table-locksem 5"), "1");
  EXPECT_EQ(u.a.Do("table-lockrecord 1"), kReadLockTimedOut);  // Its read lock waits for the writer first.
  EXPECT_EQ(u.a.Do("table-locksem 5"), "0");
  u.b.Kill();
  u.rig.fault.ClearCallLog();
  EXPECT_EQ(u.a.Do("table-writelock"), "0");
  EXPECT_EQ(u.a.Do("table-lockrecord 1"), "0");
  EXPECT_EQ(u.a.Do("table-locksem 5"), "1");
  EXPECT_EQ(u.Sleeps(), 0);  // Nothing waited.
}

TEST(TableLocksTwoProcessTest, FailedFlushOfASharedTableIsNeverWrittenLater) {
  WithEachPeer<Users>("a database manager", [](Users& u) {
    EXPECT_EQ(u.a.Do("table-writelock"), "0");
    u.rig.fault.FailWriteAt(1);
    EXPECT_EQ(u.a.Do("table-append 100"), "E" + std::to_string(ZODAVE_WRITEERR));
    EXPECT_EQ(u.a.Do("table-count"), "0");  // The cache was dropped and the header read again.
    EXPECT_EQ(u.a.Do("table-writeunlock"), "ok");
    // The other user writes the table; then this one writes again.
    EXPECT_EQ(u.b.Do("table-writelock"), "0");
    EXPECT_EQ(u.b.Do("table-append 200"), "1");
    EXPECT_EQ(u.b.Do("table-writeunlock"), "ok");
    EXPECT_EQ(u.a.Do("table-writelock"), "1");
    EXPECT_EQ(u.a.Do("table-append 300"), "2");
    EXPECT_EQ(u.a.Do("table-writeunlock"), "ok");
    // Neither lost nor overwritten, and the failed record never appeared.
    EXPECT_EQ(u.b.Do("table-readlock"), "1");
    EXPECT_EQ(u.b.Do("table-count"), "2");
    EXPECT_EQ(u.b.Do("table-id 1"), "200");
    EXPECT_EQ(u.b.Do("table-id 2"), "300");
    EXPECT_EQ(u.b.Do("table-readunlock"), "ok");
  });
}

TEST(TableLocksTwoProcessTest, FailedFlushOfAnExclusiveTableIsWrittenByTheNextFlush) {
  TableRig rig;
  rig.engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  {
    auto table = rig.Table();
    CreateTestTable(*table, /*with_blob=*/false);
    table->CloseTable(false, false);
  }
  auto table = rig.Table();
  table->SetExclusive(true);
  table->OpenTable(false, true);
  AppendRecord(*table, 42);
  rig.fault.FailWriteAt(1);
  EXPECT_EQ(EngineErrorOf([&] { table->FlushBuffers(false, false, false, false, false); }), ZODAVE_WRITEERR);
  table->FlushBuffers(false, false, false, false, false);
  table.reset();
  auto reopened = rig.Table();
  reopened->OpenTable(false, true);
  EXPECT_EQ(reopened->RecordCount(), 1);
  EXPECT_EQ(RecordIDAt(*reopened, 1), 42);
}

}  // namespace
}  // namespace orvelle::db::engine_testing
