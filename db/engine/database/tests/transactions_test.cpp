// Transactions of a database manager, with the engine's test helper as the other process: what a transaction
// keeps from other writers and readers, in which order it takes its tables' bytes (seen by the lock probe), what
// commit and rollback leave on disk, a commit that fails at one table, an exclusive table under cache pressure, and
// a helper killed inside a transaction or between the two tables of a commit. Both sides run the same database
// commands (tests/helper/database_commands.h). Tables hold the table workload's records (tests/support/
// table_workload.h): after operations 1 .. L a table holds 2L records of known contents.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/locks/database_lock_manager.h"
#include "db/engine/root/engine_access.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tablemanager/tests/table_rig.h"
#include "db/engine/tests/helper/database_commands.h"
#include "db/engine/tests/support/helper_process.h"
#include "db/engine/tests/support/lock_probe.h"
#include "db/engine/tests/support/table_workload.h"
#include "db/lib/base/engine_error.h"
#include "platform/testing/file_bytes.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db::engine_testing {
namespace {

using test_support::EngineHelperProcess;
using test_support::kFree;
using test_support::LockProbeAnswer;
using test_support::ProbeLocks;
using test_support::WriteLocked;

std::string Error(uint16_t code) { return "E" + std::to_string(code); }

// Every file of a folder but the lock file, by name, with its bytes.
using FolderBytes = std::map<std::string, std::string>;

FolderBytes ReadFolder(const std::string& folder) {
  FolderBytes files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != TZODAVEEngineManager::kDefaultLockFileName) files[name] = test_support::ReadFileBytes(entry.path());
  }
  return files;
}

// A folder whose lock file lists `names` in this order (the table IDs 1, 2, ...), with a workload table (a BLOB
// field included) for each name that does not begin with "-", closed.
void MakeDatabase(TableRig& rig, const std::string& folder, const std::vector<std::string>& names) {
  TFakeDatabaseOwner database(rig.engine, folder + "/");
  TZODAVEDatabaseLockManager locks(database);
  database.lock_manager = &locks;
  locks.Open();
  for (const std::string& name : names) locks.AddTable(name);
  for (const std::string& name : names) {
    if (name.starts_with("-")) continue;
    TZODAVETableManager table(database, name);
    TZODAVETableHeaderValues values;
    values.index_page_size = 1024;
    values.blob_block_size = 256;
    table.CreateTable(values, TestFields(true), 0, TestIndexes(), false, false);
    table.CloseTable(false, false);
  }
}

// This process's database and the test helper on one folder, tables "a", "b", "c" (IDs 1, 2, 3). Both sides give
// up a lock after one attempt, and lock-file waits after 1 second.
class TransactionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    MakeDatabase(rig_, rig_.dir.path(), {"a", "b", "c"});
    Both("db-open " + rig_.dir.path() + "/");
    Both("db-settings 0 0 0 1");
  }

  // Runs a command on this side and on the helper; both must answer "ok".
  void Both(const std::string& line) {
    ASSERT_EQ(us_.Do(line), "ok") << line;
    ASSERT_EQ(helper_.Send(line), "ok") << line;
  }
  TZODAVEDatabaseManager& Database() { return *us_.Database(); }
  // The lock probe's view of a table's transaction byte in the lock file.
  LockProbeAnswer TransByte(int32_t table_id) {
    const uint64_t byte = rig_.engine.LockLayout().TransLockByte - static_cast<uint64_t>(table_id);
    const auto answers = ProbeLocks(LockFile(), {{.offset = byte, .length = 1}});
    return answers.empty() ? LockProbeAnswer{} : answers[0];
  }
  LockProbeAnswer Held(int32_t table_id) {
    return WriteLocked(rig_.engine.LockLayout().TransLockByte - static_cast<uint64_t>(table_id), 1);
  }
  std::string LockFile() const { return rig_.dir / TZODAVEEngineManager::kDefaultLockFileName; }

  TableRig rig_;
  TZODAVEEngineManagerHandOver hand_over_{rig_.engine};
  DatabaseCommands us_{rig_.engine, &rig_.fault};
  EngineHelperProcess helper_{std::vector<std::string>{"--fault"}};
};

TEST_F(TransactionsTest, InAReadOnlyDatabaseNothingHappensAndASecondStartDoesNothing) {
  // A second start, whichever kind, leaves the first transaction as it is.
  ASSERT_EQ(us_.Do("db-start"), "ok");
  ASSERT_EQ(us_.Do("db-start a"), "ok");
  EXPECT_TRUE(Database().InTransaction());
  EXPECT_FALSE(Database().RestrictedTransaction());
  ASSERT_EQ(us_.Do("db-rollback"), "ok");
  ASSERT_EQ(us_.Do("db-start a"), "ok");
  ASSERT_EQ(us_.Do("db-start"), "ok");
  EXPECT_TRUE(Database().RestrictedTransaction());
  EXPECT_EQ(TransByte(1), Held(1));
  EXPECT_EQ(TransByte(2), kFree);  // No database range either: it would cover every table's byte.
  ASSERT_EQ(us_.Do("db-commit 1 0"), "ok");
  EXPECT_FALSE(Database().InTransaction());
  EXPECT_EQ(TransByte(1), kFree);

  // A database whose lock file is marked read-only takes no lock and keeps no transaction.
  ASSERT_EQ(chmod(LockFile().c_str(), 0444), 0);
  ASSERT_EQ(us_.Do("db-open " + rig_.dir.path() + "/"), "ok");
  ASSERT_TRUE(Database().ReadOnly());
  for (const char* line : {"db-start", "db-start a b", "db-commit 1 1", "db-commit 0 0", "db-rollback"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(us_.Do(line), "ok");
    EXPECT_FALSE(Database().InTransaction());
    EXPECT_FALSE(Database().TableExists("a", /*open_only=*/true, false));
  }
  const TZODAVELockLayout& layout = rig_.engine.LockLayout();
  EXPECT_EQ(ProbeLocks(LockFile(), {{.offset = layout.TransLockByte - layout.TransLockRange,
                                     .length = layout.TransLockRange}}),
            std::vector<LockProbeAnswer>{kFree});
}

TEST_F(TransactionsTest, ARestrictedTransactionOverAClosedTableOpensItAndFreesItAtItsEnd) {
  for (const std::string end : {"db-commit 1 0", "db-rollback"}) {
    SCOPED_TRACE(end);
    ASSERT_FALSE(Database().TableExists("b", /*open_only=*/true, false));
    ASSERT_EQ(us_.Do("db-start b.dat"), "ok");
    EXPECT_TRUE(Database().TableExists("B", /*open_only=*/true, false));
    EXPECT_EQ(TransByte(2), Held(2));
    ASSERT_EQ(us_.Do(end), "ok");
    EXPECT_FALSE(Database().TableExists("b", /*open_only=*/true, false));
    EXPECT_EQ(TransByte(2), kFree);
  }
}

TEST_F(TransactionsTest, TriggersReportStartCommitAndRollbackAndAFailingStartTriggerRollsTheStartBack) {
  struct Call {
    uint8_t type;
    std::string tables;  // The list's names joined by blanks; "-" for no list.
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  bool fail_start = false;
  rig_.engine.OnTransactionTrigger = [&](uint8_t type, TZODAVEEngineSession*, TZODAVEDatabaseManager* database,
                                         const rtl::StringList* tables) {
    EXPECT_EQ(database, &Database());
    std::string names = tables == nullptr ? "-" : "";
    for (int i = 0; tables != nullptr && i < tables->Count(); ++i) names += (i > 0 ? " " : "") + (*tables)[i];
    calls.push_back({type, names});
    if (fail_start && type == 0) throw EZODAVEEngineError(ZODAVE_TRANSLOCK, "refused by the trigger");
  };
  for (const char* line : {"db-start b a", "db-commit 0 0", "db-commit 1 0", "db-start", "db-rollback"}) {
    ASSERT_EQ(us_.Do(line), "ok") << line;
  }
  EXPECT_EQ(calls, (std::vector<Call>{{0, "b a"}, {1, "-"}, {0, "-"}, {2, "-"}}));

  calls.clear();
  Database().SetSuppressTriggers(true);
  for (const char* line : {"db-start a", "db-rollback"}) ASSERT_EQ(us_.Do(line), "ok") << line;
  EXPECT_TRUE(calls.empty());

  Database().SetSuppressTriggers(false);
  fail_start = true;
  EXPECT_EQ(us_.Do("db-start a b"), Error(ZODAVE_TRANSLOCK));
  EXPECT_FALSE(Database().InTransaction());
  EXPECT_FALSE(Database().TableExists("a", /*open_only=*/true, false));
  EXPECT_EQ(ProbeLocks(LockFile(), {{.offset = rig_.engine.LockLayout().TransLockByte - 2, .length = 2}}),
            std::vector<LockProbeAnswer>{kFree});
  EXPECT_EQ(us_.Do("db-start"), Error(ZODAVE_TRANSLOCK));
  EXPECT_FALSE(Database().InTransaction());
  EXPECT_EQ(helper_.Send("db-table a"), "ok");
  EXPECT_EQ(helper_.Send("db-workload a 1 1"), "ok");  // The database's range was given back.
}

TEST_F(TransactionsTest, ACommitWithoutReleasingLocksIsVisibleWhileTheTransactionGoesOn) {
  Both("db-table a");
  ASSERT_EQ(us_.Do("db-start a"), "ok");
  ASSERT_EQ(us_.Do("db-workload a 1 3"), "ok");
  EXPECT_EQ(helper_.Send("db-count a"), "0");  // Readers read what is on disk.
  // The other process's write waits for the transaction and gives up after the WriteLockTimeout of 1 second.
  EXPECT_EQ(helper_.Send("db-workload a 4 4"), Error(ZODAVE_WRITELOCK));

  ASSERT_EQ(us_.Do("db-commit 0 1"), "ok");
  EXPECT_EQ(helper_.Send("db-count a"), "6");
  EXPECT_TRUE(Database().InTransaction());
  EXPECT_TRUE(us_.Table("a")->InTransaction());
  EXPECT_EQ(TransByte(1), Held(1));
  EXPECT_EQ(helper_.Send("db-workload a 4 4"), Error(ZODAVE_WRITELOCK));

  ASSERT_EQ(us_.Do("db-workload a 4 4"), "ok");
  ASSERT_EQ(us_.Do("db-commit 1 0"), "ok");
  EXPECT_FALSE(Database().InTransaction());
  EXPECT_EQ(TransByte(1), kFree);
  EXPECT_EQ(helper_.Send("db-count a"), "8");
  EXPECT_EQ(helper_.Send("db-workload a 5 5"), "ok");
}

TEST_F(TransactionsTest, ARollbackDropsEveryChangeOfItsTablesAlsoThoseOfOtherCursors) {
  struct Row {
    std::string start;
    std::string table;
    int32_t table_id;
  };
  for (const Row& row : {Row{"db-start a", "a", 1}, Row{"db-start", "b", 2}}) {
    SCOPED_TRACE(row.start);
    const std::string& t = row.table;
    ASSERT_EQ(us_.Do("db-table " + t), "ok");
    ASSERT_EQ(us_.Do("db-table " + t), "ok");
    ASSERT_EQ(us_.Do("db-workload " + t + " 1 1"), "ok");
    const FolderBytes before = ReadFolder(rig_.dir.path());
    ASSERT_EQ(us_.Do(row.start), "ok");
    // Two cursors' uses of one table manager: both write through its caches, one closes meanwhile.
    ASSERT_EQ(us_.Do("db-workload " + t + " 2 3"), "ok");
    ASSERT_EQ(us_.Do("db-close " + t), "ok");
    ASSERT_EQ(us_.Do("db-workload " + t + " 4 5"), "ok");
    EXPECT_EQ(us_.Table(t)->RecordCount(), 10);
    EXPECT_EQ(ReadFolder(rig_.dir.path()), before);
    ASSERT_EQ(us_.Do("db-rollback"), "ok");
    EXPECT_EQ(us_.Table(t)->RecordCount(), 2);
    EXPECT_EQ(ReadFolder(rig_.dir.path()), before);
    EXPECT_EQ(TransByte(row.table_id), kFree);
    EXPECT_EQ(helper_.Send("db-table " + t), "ok");
    EXPECT_EQ(helper_.Send("db-count " + t), "2");
  }
}

// A real record write (a cursor's AppendRecord, its keys and its header flush) inside a restricted and a
// database-wide transaction: nothing reaches the files before the end; the commit writes the record for the other
// process to read, the rollback leaves the files as they were (the rows run one after the other on table "a").
TEST_F(TransactionsTest, ACursorsRecordWriteInATransactionReachesTheFilesOnlyThroughItsCommit) {
  struct Row {
    const char* start;
    const char* end;
    const char* count_after;
  };
  for (const Row& row : {Row{"db-start a", "db-commit 1 1", "1"}, Row{"db-start a", "db-rollback", "1"},
                         Row{"db-start", "db-commit 1 1", "2"}}) {
    SCOPED_TRACE(std::string(row.start) + ", " + row.end);
    TZODAVECursor& cursor = TZODAVECursor::Create(Database());
    cursor.SetTableName("a");
    cursor.OpenCursor();
    const FolderBytes before = ReadFolder(rig_.dir.path());
    ASSERT_EQ(us_.Do(row.start), "ok");
    std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
    cursor.InitRecord(record.data());
    const uint8_t id[4] = {7, 0, 0, 0};
    cursor.PutField(1, record.data(), id);
    const int32_t count = cursor.RecordCount();
    cursor.AppendRecord(record.data());
    EXPECT_EQ(cursor.RecordCount(), count + 1);
    EXPECT_EQ(ReadFolder(rig_.dir.path()), before);
    ASSERT_EQ(us_.Do(row.end), "ok");
    cursor.Destroy();
    EXPECT_EQ(helper_.Send("db-table a"), "ok");
    EXPECT_EQ(helper_.Send("db-count a"), row.count_after);
    EXPECT_EQ(helper_.Send("db-close a"), "ok");
    if (std::string(row.end) == "db-rollback") {
      EXPECT_EQ(ReadFolder(rig_.dir.path()), before);
    }
  }
}

TEST_F(TransactionsTest, ARestrictedTransactionTakesTheBytesOfItsTablesInAscendingTableID) {
  test_support::TempDir dir{"orvelle-transactions"};
  MakeDatabase(rig_, dir.path(), {"-1", "two", "-3", "-4", "five"});
  // The holder keeps table 5's byte; the starter waits for it with a long time-out, after taking table 2's.
  EngineHelperProcess holder{std::vector<std::string>{"--fault"}};
  EngineHelperProcess starter{std::vector<std::string>{"--fault"}};
  for (EngineHelperProcess* process : {&holder, &starter}) {
    ASSERT_EQ(process->Send("db-open " + dir.path() + "/"), "ok");
  }
  ASSERT_EQ(starter.Send("db-settings 0 0 0 600"), "ok");
  ASSERT_EQ(holder.Send("db-start five"), "ok");
  ASSERT_TRUE(starter.Post("db-start five two"));

  const std::string lock_file = dir / TZODAVEEngineManager::kDefaultLockFileName;
  const uint64_t trans_byte = rig_.engine.LockLayout().TransLockByte;
  const std::vector<test_support::LockProbeRange> bytes{{.offset = trans_byte - 2, .length = 1},
                                                        {.offset = trans_byte - 5, .length = 1}};
  // Table 2's byte is taken while the holder still has table 5's (it gives it back only when told to).
  // (A starter that failed before taking it would leave the loop at its bound.)
  std::vector<LockProbeAnswer> seen;
  for (int probes = 0; probes < 5000; ++probes) {
    seen = ProbeLocks(lock_file, bytes);
    if (seen.size() != 2 || seen[0] != kFree) break;
  }
  EXPECT_EQ(seen, (std::vector<LockProbeAnswer>{WriteLocked(trans_byte - 2, 1), WriteLocked(trans_byte - 5, 1)}));
  ASSERT_EQ(holder.Send("db-rollback"), "ok");
  EXPECT_EQ(starter.ReadLine(), "ok");
  EXPECT_EQ(ProbeLocks(lock_file, bytes),
            (std::vector<LockProbeAnswer>{WriteLocked(trans_byte - 2, 1), WriteLocked(trans_byte - 5, 1)}));
}

TEST_F(TransactionsTest, ARecordUnlockedInsideATransactionStaysLockedForOthersToItsEnd) {
  Both("db-table a");
  ASSERT_EQ(us_.Do("db-workload a 1 1"), "ok");
  ASSERT_EQ(us_.Do("db-start a"), "ok");
  ASSERT_EQ(us_.Do("db-lockrecord a 1"), "0");
  ASSERT_EQ(us_.Do("db-unlockrecord a 1"), "ok");
  EXPECT_EQ(helper_.Send("db-lockrecord a 1"), Error(ZODAVE_RECLOCKFAILED));
  ASSERT_EQ(us_.Do("db-lockrecord a 1"), "0");  // Again inside: the byte is still held.
  ASSERT_EQ(us_.Do("db-unlockrecord a 1"), "ok");
  ASSERT_EQ(us_.Do("db-commit 1 0"), "ok");
  const std::string answer = helper_.Send("db-lockrecord a 1");
  EXPECT_TRUE(answer == "0" || answer == "1") << answer;
  EXPECT_EQ(us_.Do("db-lockrecord a 1"), Error(ZODAVE_RECLOCKFAILED));
}

TEST_F(TransactionsTest, ADatabaseWideTransactionKeepsEveryWriterOutAndItsCommitWaitsForReaders) {
  Both("db-table a");
  ASSERT_EQ(helper_.Send("db-table b"), "ok");
  ASSERT_EQ(us_.Do("db-start"), "ok");
  ASSERT_EQ(us_.Do("db-workload a 1 2"), "ok");
  // A table opened during the transaction joins it.
  ASSERT_EQ(us_.Do("db-table c"), "ok");
  EXPECT_TRUE(us_.Table("c")->InTransaction());
  ASSERT_EQ(us_.Do("db-workload c 1 1"), "ok");
  // Every table, also one this side never opened.
  EXPECT_EQ(helper_.Send("db-workload a 1 1"), Error(ZODAVE_WRITELOCK));
  EXPECT_EQ(helper_.Send("db-workload b 1 1"), Error(ZODAVE_WRITELOCK));
  // Readers go on reading what is on disk; while one reads, the commit cannot write.
  ASSERT_EQ(helper_.Send("db-readlock a"), "0");
  EXPECT_EQ(us_.Do("db-commit 1 1"), Error(ZODAVE_TRANSLOCK));
  EXPECT_TRUE(Database().InTransaction());
  EXPECT_EQ(helper_.Send("db-count b"), "0");
  ASSERT_EQ(helper_.Send("db-readunlock a"), "ok");
  ASSERT_EQ(us_.Do("db-commit 1 1"), "ok");
  EXPECT_FALSE(Database().InTransaction());
  EXPECT_EQ(helper_.Send("db-count a"), "4");
  EXPECT_EQ(helper_.Send("db-table c"), "ok");
  EXPECT_EQ(helper_.Send("db-count c"), "2");
  EXPECT_EQ(helper_.Send("db-workload b 1 1"), "ok");
}

// Tables a, b, c in a restricted transaction, each with the workload's operations 1 .. 2; the commit runs c, b, a
// (last first in lock order).
void ChangeThreeTables(DatabaseCommands& side) {
  for (const char* line : {"db-table a", "db-table b", "db-table c", "db-start c a b", "db-workload a 1 2",
                                 "db-workload b 1 2", "db-workload c 1 2"}) {
    ASSERT_EQ(side.Do(line), "ok") << line;
  }
}

TEST_F(TransactionsTest, ACommitFailingAtOneTableLeavesEveryTableAsItWasAndEndsTheTransaction) {
  // A twin database learns how many writes the commit makes before it reaches table b.
  test_support::TempDir twin_dir{"orvelle-transactions"};
  MakeDatabase(rig_, twin_dir.path(), {"a", "b", "c"});
  DatabaseCommands twin(rig_.engine, &rig_.fault);
  ASSERT_EQ(twin.Do("db-open " + twin_dir.path() + "/"), "ok");
  ChangeThreeTables(twin);
  ASSERT_EQ(twin.Do("fault-clearlog"), "ok");
  ASSERT_EQ(twin.Do("db-commit 1 0"), "ok");
  const int writes_of_c = std::stoi(twin.Do("fault-writes-before /b."));
  ASSERT_GT(writes_of_c, 0);

  ChangeThreeTables(us_);
  const FolderBytes before = ReadFolder(rig_.dir.path());
  rig_.fault.FailWriteAt(writes_of_c + 1);
  EXPECT_EQ(us_.Do("db-commit 1 0"), Error(ZODAVE_WRITEERR));
  // c was written and is put back: the commit's journal is played back, and the whole transaction is rolled back.
  EXPECT_EQ(ReadFolder(rig_.dir.path()), before);
  EXPECT_FALSE(Database().InTransaction());
  for (const char* name : {"a", "b", "c"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(us_.Table(name)->InTransaction());
    EXPECT_EQ(us_.Table(name)->RecordCount(), 0);
  }
  for (int32_t id = 1; id <= 3; ++id) EXPECT_EQ(TransByte(id), kFree) << id;
  EXPECT_EQ(helper_.Send("db-table c"), "ok");
  EXPECT_EQ(helper_.Send("db-count c"), "0");
  // Nothing is left to roll back.
  ASSERT_EQ(us_.Do("db-rollback"), "ok");
  EXPECT_EQ(ReadFolder(rig_.dir.path()), before);
}

TEST_F(TransactionsTest, AnExclusiveTableBeyondItsCacheWritesNothingInsideATransaction) {
  rig_.engine.Settings().MaxDataBufferCount = 4;
  rig_.engine.Settings().MaxBlobBufferSize = 1024;
  ASSERT_EQ(us_.Do("db-table a x"), "ok");
  ASSERT_EQ(us_.Do("db-workload a 1 1"), "ok");
  ASSERT_EQ(us_.Do("db-start a"), "ok");  // Writes what the exclusive table held before.
  const FolderBytes before = ReadFolder(rig_.dir.path());
  ASSERT_EQ(us_.Do("db-workload a 2 20"), "ok");
  EXPECT_GT(us_.Table("a")->DataFile().BufferCount(), 4);
  EXPECT_EQ(ReadFolder(rig_.dir.path()), before);
  ASSERT_EQ(us_.Do("db-rollback"), "ok");
  EXPECT_EQ(ReadFolder(rig_.dir.path()), before);
  EXPECT_EQ(us_.Table("a")->RecordCount(), 2);
}

TEST_F(TransactionsTest, AnExclusiveTableWhoseCommitFailsDropsItsChangesAndWritesNothingLater) {
  ASSERT_EQ(us_.Do("db-table a x"), "ok");
  ASSERT_EQ(us_.Do("db-workload a 1 1"), "ok");
  const FolderBytes before = ReadFolder(rig_.dir.path());
  ASSERT_EQ(us_.Do("db-start a"), "ok");
  ASSERT_EQ(us_.Do("db-workload a 2 3"), "ok");
  rig_.fault.FailWriteAt(1);
  EXPECT_EQ(us_.Do("db-commit 1 0"), Error(ZODAVE_WRITEERR));
  EXPECT_FALSE(us_.Table("a")->InTransaction());
  EXPECT_EQ(us_.Table("a")->RecordCount(), 2);  // The transaction's records are gone from the cache.
  ASSERT_EQ(us_.Do("db-rollback"), "ok");
  // Closing the table writes nothing of the failed transaction.
  ASSERT_EQ(us_.Do("db-close a"), "ok");
  EXPECT_FALSE(Database().TableExists("a", /*open_only=*/true, false));
  EXPECT_EQ(ReadFolder(rig_.dir.path()), before);
}

TEST_F(TransactionsTest, AHelperKilledInsideATransactionLeavesEveryTableAsItWas) {
  for (const std::string start : {"db-start a b", "db-start"}) {
    SCOPED_TRACE(start);
    EngineHelperProcess doomed{std::vector<std::string>{"--fault"}};
    for (const std::string& line : {"db-open " + rig_.dir.path() + "/", std::string("db-table a"),
                                   std::string("db-table b"), std::string("db-workload a 1 1")}) {
      ASSERT_EQ(doomed.Send(line), "ok") << line;
    }
    const FolderBytes before = ReadFolder(rig_.dir.path());
    for (const std::string& line : {start, std::string("db-workload a 2 30"), std::string("db-workload b 1 30")}) {
      ASSERT_EQ(doomed.Send(line), "ok") << line;
    }
    doomed.Kill();
    EXPECT_EQ(ReadFolder(rig_.dir.path()), before);
    ASSERT_EQ(us_.Do("db-table b"), "ok");
    EXPECT_EQ(us_.Do("db-workload b 1 1"), "ok");  // Nothing of the dead transaction is left locked.
    ASSERT_EQ(us_.Do("db-close b"), "ok");
  }
}

TEST_F(TransactionsTest, AHelperKilledBetweenTheTwoTablesOfACommitLeavesNeitherCommitted) {
  // Tables "two" and "five" (IDs 2 and 5): the commit writes five, then two. A twin run counts five's writes.
  const auto prepare = [&](EngineHelperProcess& process, const std::string& folder) {
    MakeDatabase(rig_, folder, {"-1", "two", "-3", "-4", "five"});
    for (const std::string& line : {"db-open " + folder + "/", std::string("db-start two five"),
                                   std::string("db-table two"), std::string("db-table five"),
                                   std::string("db-workload two 1 3"), std::string("db-workload five 1 3"),
                                   std::string("fault-clearlog")}) {
      ASSERT_EQ(process.Send(line), "ok") << line;
    }
  };
  test_support::TempDir twin_dir{"orvelle-transactions"};
  EngineHelperProcess twin{std::vector<std::string>{"--fault"}};
  prepare(twin, twin_dir.path());
  ASSERT_EQ(twin.Send("db-commit 1 1"), "ok");
  const int writes_of_five = std::stoi(twin.Send("fault-writes-before /two."));
  ASSERT_GT(writes_of_five, 0);

  test_support::TempDir dir{"orvelle-transactions"};
  EngineHelperProcess doomed{std::vector<std::string>{"--fault"}};
  prepare(doomed, dir.path());
  const FolderBytes before = ReadFolder(dir.path());
  ASSERT_EQ(doomed.Send("fault-stop " + std::to_string(writes_of_five + 1)), "ok");
  EXPECT_EQ(doomed.Send("db-commit 1 1"), "");  // Killed before its first write of table two.
  ASSERT_TRUE(doomed.WaitKilledBySignal());

  FolderBytes after = ReadFolder(dir.path());
  for (const char* file : {"two.dat", "two.idx", "two.blb"}) EXPECT_EQ(after[file], before.at(file)) << file;
  EXPECT_NE(after["five.dat"], before.at("five.dat")) << "five was written before the kill";
  EXPECT_EQ(after.count("zodave.jnl"), 1u) << "the dead commit left its journal";
  // The first lock on the folder plays the journal back: both open with their header checks, and neither holds
  // anything of the transaction.
  TFakeDatabaseOwner database(rig_.engine, dir.path() + "/");
  TZODAVEDatabaseLockManager locks(database);
  database.lock_manager = &locks;
  locks.Open();
  TZODAVETableManager two(database, "two");
  ASSERT_NO_THROW(two.OpenTable(false, true));
  EXPECT_EQ(two.RecordCount(), 0);
  TZODAVETableManager five(database, "five");
  ASSERT_NO_THROW(five.OpenTable(false, true));
  EXPECT_EQ(five.RecordCount(), 0);
  EXPECT_EQ(five.PhysicalRecordsUsed(), 0);
  after = ReadFolder(dir.path());
  EXPECT_EQ(after.count("zodave.jnl"), 0u);
  for (const char* file : {"five.dat", "five.idx", "five.blb"}) EXPECT_EQ(after[file], before.at(file)) << file;
}

}  // namespace
}  // namespace orvelle::db::engine_testing
