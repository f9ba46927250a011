// A bulk load through an exclusive cursor keeps its writes in the block cache (nothing is flushed per write), and
// each write runs under the table's write mark: the cache still stays within its configured size, counted in
// cached blocks after every write, because it writes the changes of earlier writes to make room. Loaded, modified
// and closed, the table holds every record and verifies clean.
// ORVELLE_BULK_LOAD_RECORDS sets the number of records (default 1,500).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/stock_table.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tests/support/commit_workload.h"
#include "db/engine/tests/support/table_fakes.h"
#include "platform/testing/env_count.h"

namespace orvelle::db {
namespace {

using engine_testing::CursorRig;

// The cached blocks of one file and the cache's size at the open.
struct CacheWatch {
  const char* name;
  TZODAVEBufferedFile* file;
  int32_t limit;
  int32_t most = 0;
  void Look() { most = std::max(most, file->BufferCount()); }
};

std::optional<std::string> NotesOf(int32_t i) {
  if (i % 4 != 0) return std::nullopt;
  return engine_testing::MemoText(200 + static_cast<std::size_t>(i * 29 % 900), 'a' + i % 20);
}

TEST(BulkLoadCache, AnExclusiveBulkLoadKeepsTheBlockCacheWithinItsConfiguredSize) {
  const int32_t records = test_support::EnvCount("ORVELLE_BULK_LOAD_RECORDS", 1500, 200);
  CursorRig rig;
  // Small caches, so that the load passes their size many times over.
  rig.engine.Settings().MaxDataBufferCount = 16;
  rig.engine.Settings().MaxIndexBufferCount = 24;
  engine_testing::CreateStockTable(*rig.database, "stock");
  static constexpr const char* kNames[] = {"apple", "birch", "cedar", "damson", "elder", "fig"};
  {
    TZODAVECursor& cursor = rig.Cursor("stock");
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    TZODAVETableManager& table = *cursor.TableManager();
    std::vector<CacheWatch> watches{{"data", &table.DataFile(), table.DataFile().BufferCapacity()},
                                    {"index", &table.IndexFile(), table.IndexFile().BufferCapacity()},
                                    {"BLOB", &table.BlobFile(), table.BlobFile().BufferCapacity()}};
    const auto look = [&] {
      for (CacheWatch& watch : watches) watch.Look();
    };
    for (int32_t i = 1; i <= records; ++i) {
      engine_testing::AppendStock(cursor, {.code = i, .name = kNames[i % 6], .qty = i, .notes = NotesOf(i)});
      look();
    }
    // Changes of records written long ago: blocks with earlier unwritten changes come back under the mark.
    for (int32_t i = 1; i <= records; i += 3) {
      engine_testing::ModifyStock(cursor, i, {.code = i, .name = kNames[i % 6], .qty = 10000 + i, .notes = NotesOf(i)});
      look();
    }
    for (const CacheWatch& watch : watches) {
      SCOPED_TRACE(watch.name);
      EXPECT_GT(watch.limit, 0);
      EXPECT_LE(watch.most, watch.limit);
      EXPECT_EQ(watch.file->BufferCapacity(), watch.limit);
    }
    // The load went past the caches' size: what the cache held was written on the way.
    EXPECT_GT(table.DataFile().Writes(), 0u);
    EXPECT_GT(table.IndexFile().Writes(), 0u);
    cursor.Destroy();
  }
  // Every record, as last written, and a table that verifies clean.
  TZODAVECursor& cursor = rig.Cursor("stock");
  cursor.SetExclusive(true);
  std::map<int32_t, engine_testing::CommitItem> items;
  EXPECT_EQ(engine_testing::EngineErrorOf([&] {
              cursor.OpenCursor();
              items = engine_testing::ReadCommitTable(cursor);
              cursor.CloseCursor();
            }),
            0);
  ASSERT_EQ(items.size(), static_cast<std::size_t>(records));
  for (int32_t i = 1; i <= records; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i].qty, (i - 1) % 3 == 0 ? 10000 + i : i);
    EXPECT_EQ(items[i].notes, NotesOf(i));
  }
  std::vector<std::string> lines;
  cursor.OnLog = [&lines](std::string_view line) { lines.emplace_back(line); };
  bool valid = false;
  EXPECT_EQ(engine_testing::EngineErrorOf([&] { valid = cursor.RepairTable(true, false, false, false, false, false); }),
            0);
  EXPECT_TRUE(valid) << (lines.size() > 2 ? lines[1] : "");
  cursor.Destroy();
}

}  // namespace
}  // namespace orvelle::db
