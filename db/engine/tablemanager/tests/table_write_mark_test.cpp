// The table's write mark: a write that fails before its flush is rolled back in all three files' caches and
// headers, also where earlier unwritten changes share its blocks (an exclusive table, a transaction); the flush
// that follows writes exactly what it would have written without the failed write. Index pages are copied on
// their first change under the mark, so a page changed twice comes back as it stood before the first change.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tablemanager/table_write_mark.h"
#include "db/engine/tablemanager/tests/table_rig.h"
#include "db/engine/tables/index_file.h"
#include "db/engine/tables/index_page.h"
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

// Index pages are copied by the mark on their first change, not when lent: a page that held earlier unwritten
// changes and that the write only reads is never copied; a child or a count changed in place and an entry put in
// are kept as such changes; a page the write changes, gives back, borrows again and changes once more is copied
// once, before its first change beyond those, and a failure puts that copy back and undoes the kept changes.
struct PagedWrite {
  std::vector<std::string> writes;  // Write calls of the final flush.
  std::string index_file;
};

PagedWrite RunPagedCase(const Case& c, bool failed_write) {
  TableRig rig;
  auto table = rig.Table();
  table->SetExclusive(c.exclusive);
  CreateTestTable(*table, /*with_blob=*/true);
  for (int32_t id : {10, 20, 30}) AppendRecord(*table, id);
  const int32_t first_number = AppendPage(*table);
  const int32_t second = AppendPage(*table);
  EXPECT_EQ(first_number, 1);
  EXPECT_EQ(second, 2);
  {
    // Two entries on page 1, each with its child and count.
    TZODAVEPage* page = nullptr;
    if (!table->GetPage(nullptr, kPrimaryIndexPos, 1, page)) {
      ADD_FAILURE() << "page 1 was not lent";
      return {};
    }
    std::vector<uint8_t> key(page->KeySize(), 0x41);
    for (int32_t n = 0; n < 2; ++n) {
      int32_t at = n;
      key[0] = static_cast<uint8_t>(0x41 + n);
      page->InsertKey(key.data(), at);
      page->SetRecordNumber(at, 100 + n);
      page->SetLowerKeyCount(at, 10 + n);
    }
    table->PutPage(page);
  }
  table->FlushBuffers(false, false, false, false, false);
  if (c.transaction) table->SetInTransaction(true);
  const auto set_right = [&](int32_t number, int32_t right) {
    TZODAVEPage* page = nullptr;
    ASSERT_TRUE(table->GetPage(nullptr, kPrimaryIndexPos, number, page));
    page->SetRightNumber(right);
    table->PutPage(page);
  };
  if (c.earlier_change) {
    set_right(1, 77);
    set_right(second, 88);
    if (!c.exclusive && !c.transaction) table->FlushBuffers(false, true, true, true, false);
  }
  // The pages hold unwritten changes when the write borrows them.
  const bool unwritten = c.earlier_change && (c.exclusive || c.transaction);
  TZODAVEIndexFile& index = table->IndexFile();
  TZODAVEPage* first = nullptr;
  EXPECT_TRUE(table->GetPage(nullptr, kPrimaryIndexPos, 1, first));
  const uint16_t keys = first->NumberOfKeys();
  const int32_t left = first->LeftNumber();
  EXPECT_EQ(keys, 2);
  const int32_t counts[2] = {first->GetLowerKeyCount(1), first->GetLowerKeyCount(2)};
  table->PutPage(first);

  if (failed_write) {
    const uint64_t copies = index.WriteMarkCopiesTaken();
    const auto index_header = table->GetIndexHeader();
    try {
      TZODAVETableWriteMark mark(table.get());
      TZODAVEPage* page = nullptr;
      // Read only: no copy, even of a page with earlier changes.
      for (int32_t number : {1, second}) {
        EXPECT_TRUE(table->GetPage(nullptr, kPrimaryIndexPos, number, page));
        EXPECT_EQ(page->MarkCopyDue(), unwritten);
        table->PutPage(page);
      }
      EXPECT_EQ(index.WriteMarkCopies(), 0);
      // A child and a count change in place, an entry goes in between the two: the mark keeps those changes, the
      // page still owes its copy.
      EXPECT_TRUE(table->GetPage(nullptr, kPrimaryIndexPos, 1, page));
      page->SetRecordNumber(1, 1234);
      page->IncLowerKeyCount(2);
      std::vector<uint8_t> between(page->KeySize(), 0x41);
      int32_t middle = 1;
      page->InsertKey(between.data(), middle);
      EXPECT_EQ(middle, 2);
      page->SetRecordNumber(middle, 555);
      page->IncLowerKeyCount(3);
      EXPECT_EQ(page->NumberOfKeys(), 3);
      EXPECT_EQ(page->MarkCopyDue(), unwritten);
      table->PutPage(page);
      EXPECT_EQ(index.WriteMarkCopies(), 0);
      // The first change copies the page as it stood; the second, after a new borrowing, copies nothing more.
      EXPECT_TRUE(table->GetPage(nullptr, kPrimaryIndexPos, 1, page));
      page->SetRightNumber(99);
      EXPECT_FALSE(page->MarkCopyDue());
      table->PutPage(page);
      EXPECT_EQ(index.WriteMarkCopies(), unwritten ? 1 : 0);
      EXPECT_TRUE(table->GetPage(nullptr, kPrimaryIndexPos, 1, page));
      std::vector<uint8_t> key(page->KeySize(), 0);
      int32_t at = 0;
      page->InsertKey(key.data(), at);
      page->SetRecordNumber(at, 3);
      page->SetRecordNumber(2, 4321);
      page->IncLowerKeyCount(3);
      page->SetLeftNumber(5);
      table->PutPage(page);
      EXPECT_EQ(index.WriteMarkCopies(), unwritten ? 1 : 0);
      EXPECT_EQ(index.WriteMarkBlocks(), 2);
      throw std::runtime_error("the write fails");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(table->WriteMarkActive());
    EXPECT_EQ(index.WriteMarkCopiesTaken(), copies + (unwritten ? 1 : 0));
    EXPECT_EQ(table->GetIndexHeader(), index_header);
    // The cache holds each page as it stood before the write, and owes no copy any more.
    TZODAVEPage* page = nullptr;
    EXPECT_TRUE(table->GetPage(nullptr, kPrimaryIndexPos, 1, page));
    EXPECT_EQ(page->RightNumber(), c.earlier_change ? 77 : 0);
    EXPECT_EQ(page->NumberOfKeys(), keys);
    EXPECT_EQ(page->LeftNumber(), left);
    for (int32_t k = 1; k <= 2; ++k) {
      EXPECT_EQ(page->GetRecordNumber(k), 99 + k);
      EXPECT_EQ(page->GetLowerKeyCount(k), counts[k - 1]);
    }
    EXPECT_FALSE(page->MarkCopyDue());
    table->PutPage(page);
    EXPECT_TRUE(table->GetPage(nullptr, kPrimaryIndexPos, second, page));
    EXPECT_EQ(page->RightNumber(), c.earlier_change ? 88 : 0);
    EXPECT_FALSE(page->MarkCopyDue());
    table->PutPage(page);
  }

  if (c.transaction) table->SetInTransaction(false);
  rig.fault.ClearCallLog();
  table->FlushBuffers(false, false, false, false, false);
  PagedWrite outcome;
  outcome.writes = CallsOf(rig.fault, {TZODAVEOSCall::kWrite});
  table->CloseTable(false, false);
  outcome.index_file = ReadFileBytes(rig.Path("orders.idx"));
  return outcome;
}

TEST(TableWriteMarkTest, AFailedWriteThatChangedAnIndexPageTwiceRestoresItFromBeforeTheFirstChange) {
  const Case cases[] = {
      {"shared table", false, false, false},
      {"shared table, earlier changes flushed", false, false, true},
      {"exclusive table, earlier changes unwritten", true, false, true},
      {"transaction, earlier changes unwritten", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PagedWrite without = RunPagedCase(c, false);
    const PagedWrite with = RunPagedCase(c, true);
    EXPECT_EQ(with.writes, without.writes);
    EXPECT_EQ(with.index_file, without.index_file);
    EXPECT_FALSE(with.index_file.empty());
  }
}

}  // namespace
}  // namespace orvelle::db
