// The table's write mark: a write that fails before its flush is rolled back in all three files' caches and
// headers, also where earlier unwritten changes share its blocks (an exclusive table, a transaction); the flush
// that follows writes exactly what it would have written without the failed write.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tablemanager/table_write_mark.h"
#include "db/engine/tablemanager/tests/table_rig.h"
#include "platform/testing/file_bytes.h"

namespace orvelle::db {
namespace {

using engine_testing::AppendBlock;
using engine_testing::AppendPage;
using engine_testing::AppendRecord;
using engine_testing::CallsOf;
using engine_testing::CreateTestTable;
using engine_testing::RecordIDAt;
using engine_testing::TableRig;
using test_support::ReadFileBytes;

// Gives record `number` the RecordID `id` in the cache.
void ChangeRecord(TZODAVETableManager& table, int32_t number, int32_t id) {
  TZODAVERecord* record = nullptr;
  ASSERT_TRUE(table.GetRecord(nullptr, number, false, kReadDirectionNone, record));
  record->SetID(id);
  record->SetIsDirty(true);
  table.PutRecord(record);
}

// Empties index page `number` in the cache.
void ChangePage(TZODAVETableManager& table, int32_t number) {
  TZODAVEPage* page = nullptr;
  ASSERT_TRUE(table.GetPage(nullptr, kPrimaryIndexPos, number, page));
  page->SetRightNumber(99);
  table.PutPage(page);
}

struct Case {
  const char* name;
  bool exclusive;
  bool transaction;     // The changes after the first flush belong to a transaction, committed at the end.
  bool earlier_change;  // Unwritten changes lie in the cache when the write starts.
};

// What the table looked like after the final flush.
struct Outcome {
  std::vector<std::string> writes;  // Write calls of the final flush.
  std::string data_records;         // The data file after its header.
  std::string index_file;
  std::string blob_file;
  std::vector<int32_t> record_ids;  // Of records 1 .. RecordCount, read back after reopening.
};

// Runs a case; with `failed_write`, a write under a scoped mark changes every file and fails before its flush.
Outcome RunCase(const Case& c, bool failed_write) {
  TableRig rig;
  auto table = rig.Table();
  table->SetExclusive(c.exclusive);
  CreateTestTable(*table, /*with_blob=*/true);
  for (int32_t id : {10, 20, 30}) AppendRecord(*table, id);
  AppendPage(*table);
  AppendBlock(*table, 1);
  table->FlushBuffers(false, false, false, false, false);
  if (c.transaction) table->SetInTransaction(true);
  if (c.earlier_change) {
    AppendRecord(*table, 40);
    ChangeRecord(*table, 2, 200);
    ChangePage(*table, 1);
    AppendBlock(*table, 2);
    // A shared table writes them now; a transaction only moves the stamps; an exclusive table keeps them cached,
    // as its cursor does between forced flushes.
    if (!c.exclusive) table->FlushBuffers(false, true, true, true, false);
  }

  if (failed_write) {
    const auto data_header = table->GetDataHeader();
    const auto index_header = table->GetIndexHeader();
    const TZODAVEBlobHeader blob_header = table->BlobFile().Header();
    const int32_t listed = table->DataFile().WriteBufferCount();
    try {
      TZODAVETableWriteMark mark(table.get());
      EXPECT_TRUE(table->WriteMarkActive());
      {
        TZODAVETableWriteMark inner(table.get());  // The outer mark decides.
        inner.Done();
      }
      EXPECT_TRUE(table->WriteMarkActive());
      AppendRecord(*table, 50);
      ChangeRecord(*table, 1, 100);
      ChangeRecord(*table, 2, 201);
      table->SetLastRecordID(1000);
      ChangePage(*table, 1);
      AppendPage(*table);
      AppendBlock(*table, 3);
      table->SetNextFreeBlockNumber(7);
      throw std::runtime_error("the write fails");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(table->WriteMarkActive());
    EXPECT_EQ(table->GetDataHeader(), data_header);
    EXPECT_EQ(table->GetIndexHeader(), index_header);
    EXPECT_EQ(table->BlobFile().Header().NextEndingBlock, blob_header.NextEndingBlock);
    EXPECT_EQ(table->BlobFile().Header().NextFreeBlock, blob_header.NextFreeBlock);
    EXPECT_EQ(table->BlobFile().Header().IsDirty, blob_header.IsDirty);
    EXPECT_EQ(table->DataFile().WriteBufferCount(), listed);
  }

  if (c.transaction) table->SetInTransaction(false);  // The commit writes what the transaction holds.
  rig.fault.ClearCallLog();
  table->FlushBuffers(false, false, false, false, false);
  Outcome outcome;
  outcome.writes = CallsOf(rig.fault, {TZODAVEOSCall::kWrite});
  table->CloseTable(false, false);
  const std::string data = ReadFileBytes(rig.Path("orders.dat"));
  outcome.data_records = data.substr(512);
  outcome.index_file = ReadFileBytes(rig.Path("orders.idx"));
  outcome.blob_file = ReadFileBytes(rig.Path("orders.blb"));
  auto reader = rig.Table();
  reader->OpenTable(false, true);
  for (int32_t n = 1; n <= reader->RecordCount(); ++n) outcome.record_ids.push_back(RecordIDAt(*reader, n));
  return outcome;
}

TEST(TableWriteMarkTest, AFailedWriteLeavesExactlyTheStateBeforeIt) {
  const Case cases[] = {
      {"shared table", false, false, false},
      {"shared table, earlier changes flushed", false, false, true},
      {"exclusive table, earlier changes unwritten", true, false, true},
      {"exclusive table, nothing unwritten", true, false, false},
      {"transaction, earlier changes unwritten", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome without = RunCase(c, false);
    const Outcome with = RunCase(c, true);
    EXPECT_EQ(with.writes, without.writes);
    EXPECT_EQ(with.data_records, without.data_records);
    EXPECT_EQ(with.index_file, without.index_file);
    EXPECT_EQ(with.blob_file, without.blob_file);
    EXPECT_EQ(with.record_ids, without.record_ids);
    EXPECT_EQ(with.record_ids,
              c.earlier_change ? (std::vector<int32_t>{10, 200, 30, 40}) : (std::vector<int32_t>{10, 20, 30}));
    // The earlier changes reach the disk exactly when they were not written before.
    EXPECT_EQ(with.writes.empty(), !c.earlier_change || (!c.exclusive && !c.transaction));
  }
}

}  // namespace
}  // namespace orvelle::db
