// Caches kept across another writer of this process: two databases of one process share the commit workload's
// tables (tests/support/commit_workload.h: appends, modifies and deletes with memos, a full-text index,
// transactions restricted and database-wide, with and without the commit journal, with and without ForceFlush),
// and write them in turn, with a helper process writing now and then, rollbacks, and runs of plain appends,
// modifies and deletes that split and merge index pages. After every step both databases read both tables through
// each index, memos included, and must read exactly what a database opened afresh reads. A cache that finds the
// change made by the other database alone drops only what that database wrote (counted through the fault layer's
// reads), and one that finds a change by another process, or more flushes than this process notes, drops
// everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/stock_table.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/files/write_notes.h"
#include "db/engine/root/engine_access.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tests/support/commit_workload.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/engine/tests/support/helper_process.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db::engine_testing {
namespace {

// An engine on a fault layer (one per test: the process has one engine at a time).
struct Rig {
  explicit Rig(bool strict) {
    engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    engine.Settings().WriteLockTimeout = 10;  // A lock left held fails the test within seconds.
    session.strict_change_detection = strict;
  }
  TZODAVEPosixOSLayer posix;
  TZODAVEFaultOSLayer fault{posix};
  TZODAVEEngineManager engine{fault};
  TZODAVEEngineManagerHandOver hand_over{engine};
  TFakeSessionOwner session{engine};
};

// A database of the rig's engine on `folder` with a cursor open on each of the two tables.
struct Database {
  Database(Rig& rig, const std::string& folder)
      : database(std::make_unique<TZODAVEDatabaseManager>(rig.session, folder, "cache")) {
    items = &Open(kCommitItems);
    tally = &Open(kCommitTally);
  }
  ~Database() {
    items->Destroy();
    tally->Destroy();
  }
  TZODAVECursor& Open(const char* table) {
    TZODAVECursor& cursor = TZODAVECursor::Create(*database);
    cursor.SetTableName(table);
    cursor.OpenCursor();
    return cursor;
  }

  std::unique_ptr<TZODAVEDatabaseManager> database;
  TZODAVECursor* items = nullptr;  // Owned by the database.
  TZODAVECursor* tally = nullptr;
};

// Every record of the cursor's table, after a read lock, through each of its three indexes, in index order: the record's bytes and
// its memo. The cursor is left on the primary index.
std::vector<std::string> ReadThroughIndexes(TZODAVECursor& cursor) {
  // Without strict change detection a cursor takes in other writers' changes when it next takes a lock of the
  // table (a cache miss, a write, a record lock): a read lock first, so that both kinds read the files' state.
  cursor.ReadLockTable();
  cursor.ReadUnlockTable();
  std::vector<std::string> rows;
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  for (const uint8_t index : {uint8_t{1}, uint8_t{2}, uint8_t{0}}) {
    cursor.SetIndexPos(index);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      std::string row(record.begin(), record.end());
      row += NullIndicatorOf(cursor, record, kStockNotes) != 0 ? "|" + BlobBytes(cursor, record, kStockNotes) : "|-";
      rows.push_back(std::move(row));
    }
    rows.push_back("end of index " + std::to_string(index));
  }
  return rows;
}

// Rows equal, or where they part (the rows are long and binary).
::testing::AssertionResult SameRows(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  for (size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
    if (actual[i] != expected[i]) {
      return ::testing::AssertionFailure() << "row " << i << " of " << expected.size() << " differs (" << actual.size()
                                           << " read)";
    }
  }
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure() << actual.size() << " rows read, " << expected.size() << " expected";
  }
  return ::testing::AssertionSuccess();
}

struct Snapshot {
  std::vector<std::string> items;
  std::vector<std::string> tally;
};

::testing::AssertionResult Same(const Snapshot& actual, const Snapshot& expected) {
  if (::testing::AssertionResult items = SameRows(actual.items, expected.items); !items) {
    return ::testing::AssertionFailure() << "items: " << items.message();
  }
  if (::testing::AssertionResult tally = SameRows(actual.tally, expected.tally); !tally) {
    return ::testing::AssertionFailure() << "tally: " << tally.message();
  }
  return ::testing::AssertionSuccess();
}

Snapshot Read(Database& db) { return {ReadThroughIndexes(*db.items), ReadThroughIndexes(*db.tally)}; }

std::string MakeFolder(Rig& rig, const test_support::TempDir& dir) {
  const std::string folder = dir.path() + "/";
  TZODAVEDatabaseManager database(rig.session, folder, "cache");
  CreateCommitTables(database);
  return folder;
}

int32_t Steps() {
  const char* text = std::getenv("ORVELLE_CACHE_WRITER_STEPS");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 30;
}

// Plain writes on the tally table beside its counter record (ID 1): `count` appends with codes from `code` up,
// then every third record above the counter modified and every fifth deleted, so that index pages split, change
// and merge.
void PlainWrites(TZODAVECursor& tally, int32_t code, int32_t count) {
  static constexpr const char* kNames[] = {"oak", "pine", "rowan", "spruce", "teak", "walnut", "yew"};
  for (int32_t i = 0; i < count; ++i) {
    AppendStock(tally, {.code = code + i,
                        .name = std::string(kNames[(code + i) % 7]) + std::to_string(code + i),
                        .qty = i,
                        .notes = i % 2 == 0 ? std::optional<std::string>(MemoText(300 + 97 * i, 'k')) : std::nullopt});
  }
  std::vector<int32_t> ids;
  std::vector<uint8_t> record(static_cast<std::size_t>(tally.RecordSize()), 0);
  tally.SetToBegin();
  while (tally.GetNextRecord(record.data()) == 0) {
    ids.push_back(GetLittleEndian<int32_t>(record.data() + tally.GetFieldDefinition(kStockID).Offset + 1));
  }
  for (const int32_t id : ids) {
    if (id == 1) continue;
    if (id % 3 == 0) {
      ModifyStock(tally, id, {.code = 500'000 + id, .name = "changed" + std::to_string(id), .qty = -id,
                              .notes = MemoText(700 + id % 400, 'z')});
    } else if (id % 5 == 0 && code % 2 == 0) {
      if (!SetToMemoRecord(tally, id)) continue;
      if (tally.GetCurrentRecord(record.data(), false) == 0) tally.DeleteRecord(record.data());
    }
  }
}

// A transaction on the tally table that changes the counter and appends, then is rolled back.
void RolledBack(Database& db, int32_t t) {
  db.database->StartTransaction(false, nullptr);
  ModifyStock(*db.tally, 1, {.code = 0, .name = "rolled", .qty = -t, .notes = MemoText(900, 'r')});
  AppendStock(*db.tally, {.code = 900'000 + t, .name = "never", .qty = t, .notes = MemoText(1200, 'n')});
  db.database->RollbackTransaction(false);
}

class CachesAcrossWritersTest : public ::testing::TestWithParam<bool> {};

TEST_P(CachesAcrossWritersTest, TwoDatabasesWritingInTurnReadWhatAFreshDatabaseReads) {
  test_support::TempDir dir("orvelle-cache-writers");
  Rig rig(/*strict=*/GetParam());
  const std::string folder = MakeFolder(rig, dir);
  Database a(rig, folder);
  Database b(rig, folder);
  test_support::EngineHelperProcess other;
  ASSERT_TRUE(other.ok());
  const int32_t steps = Steps();
  for (int32_t t = 1; t <= steps; ++t) {
    SCOPED_TRACE(testing::Message() << "transaction " << t);
    if (t % 7 == 0) {
      // Another process commits this one.
      ASSERT_EQ(other.Send("commit-workload " + folder + " " + std::to_string(t) + " " + std::to_string(t) + " 0"),
                "done " + std::to_string(t));
      ASSERT_EQ(other.ReadLine(), "end");
    } else {
      Database& writer = t % 2 == 1 ? a : b;
      writer.database->SetCommitJournal(t % 4 < 2);
      RunCommitTransaction(*writer.database, *writer.items, *writer.tally, t, /*force_flush=*/t % 5 == 0);
      if (t % 3 == 0) PlainWrites(*writer.tally, 1000 * t, 12);
      if (t % 4 == 0) RolledBack(t % 8 == 0 ? a : b, t);
    }
    const Snapshot a_reads = Read(a);
    const Snapshot b_reads = Read(b);
    Database fresh(rig, folder);
    const Snapshot expected = Read(fresh);
    ASSERT_TRUE(Same(a_reads, expected)) << "first database";
    ASSERT_TRUE(Same(b_reads, expected)) << "second database";
    ASSERT_EQ(ReadCommitTable(*fresh.items), CommitItemsAfter(t));
  }
  // The notes were used, and the other process's commits were taken in whole.
  for (Database* db : {&a, &b}) {
    EXPECT_GT(db->items->TableManager()->PartialCacheDrops(), 0u);
    EXPECT_GT(db->items->TableManager()->WholeCacheDrops(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(ChangeDetection, CachesAcrossWritersTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Strict") : std::string("Lazy");
                         });

TEST(CachesAcrossWritersCountTest, AReaderRereadsOnlyWhatAnotherDatabaseOfThisProcessWrote) {
  test_support::TempDir dir("orvelle-cache-writers");
  Rig rig(/*strict=*/false);
  const std::string folder = MakeFolder(rig, dir);
  Database a(rig, folder);
  Database b(rig, folder);
  for (int32_t t = 1; t <= 40; ++t) RunCommitTransaction(*b.database, *b.items, *b.tally, t, false);
  const auto reads_of = [&](const auto& work) {
    const int before = rig.fault.CallCount(TZODAVEOSCall::kRead);
    work();
    return rig.fault.CallCount(TZODAVEOSCall::kRead) - before;
  };
  const std::vector<std::string> first = ReadThroughIndexes(*a.items);
  int cold = 0;
  {
    Database fresh(rig, folder);
    cold = reads_of([&] { EXPECT_TRUE(SameRows(ReadThroughIndexes(*fresh.items), first)); });
  }
  // A pass over an unchanged table reads headers only (change detection).
  const int idle = reads_of([&] { EXPECT_TRUE(SameRows(ReadThroughIndexes(*a.items), first)); });
  TZODAVETableManager& table = *a.items->TableManager();
  const uint64_t partial = table.PartialCacheDrops();
  const uint64_t whole = table.WholeCacheDrops();

  // b changes one item's quantity and memo: a reads the three headers again and the blocks b wrote.
  ModifyStock(*b.items, 20, {.code = 20, .name = "cedar", .qty = 4242, .notes = MemoText(1500, 'Q')});
  std::vector<std::string> after;
  const int warm = reads_of([&] { after = ReadThroughIndexes(*a.items); });
  {
    Database fresh(rig, folder);
    EXPECT_TRUE(SameRows(after, ReadThroughIndexes(*fresh.items)));
  }
  EXPECT_FALSE(SameRows(after, first));
  EXPECT_EQ(table.PartialCacheDrops(), partial + 1);
  EXPECT_EQ(table.WholeCacheDrops(), whole);
  EXPECT_LE(warm, idle + 16) << "cold pass: " << cold << " reads";
  EXPECT_GE(cold, idle + 40);

  // More flushes than the notes keep: a drops everything and reads what the files hold.
  for (int32_t i = 0; i <= static_cast<int32_t>(TZODAVEWriteNotes::kMaxNotes); ++i) {
    ModifyStock(*b.items, 20, {.code = 20, .name = "cedar", .qty = i, .notes = std::nullopt});
  }
  const int after_overflow = reads_of([&] { after = ReadThroughIndexes(*a.items); });
  {
    Database fresh(rig, folder);
    EXPECT_TRUE(SameRows(after, ReadThroughIndexes(*fresh.items)));
  }
  EXPECT_EQ(table.PartialCacheDrops(), partial + 1);
  EXPECT_EQ(table.WholeCacheDrops(), whole + 1);
  EXPECT_GE(after_overflow, cold / 2);

  // Another process writes: a drops everything and reads what the files hold.
  test_support::EngineHelperProcess other;
  ASSERT_TRUE(other.ok());
  ASSERT_EQ(other.Send("commit-workload " + folder + " 41 41 0"), "done 41");
  ASSERT_EQ(other.ReadLine(), "end");
  const int after_other = reads_of([&] { after = ReadThroughIndexes(*a.items); });
  {
    Database fresh(rig, folder);
    EXPECT_TRUE(SameRows(after, ReadThroughIndexes(*fresh.items)));
  }
  EXPECT_EQ(table.WholeCacheDrops(), whole + 2);
  EXPECT_GE(after_other, cold / 2);
}

}  // namespace
}  // namespace orvelle::db::engine_testing
