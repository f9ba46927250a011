// Crashes inside a record write outside a transaction that changes a memo (a record and its BLOB chain, in two
// files). Each case writes one record of the stock table (cursor/tests/stock_table.h) through a shared cursor: an
// append at the BLOB file's end, an append into the blocks a delete freed, a modify that lengthens, shortens or
// clears the memo, a delete. The fault layer's stop point ends the writes at each write of the case in turn
// (after it or half-way through it); what the process wrote stays, as with SIGKILL. With every flush
// forced, a machine that stops is the stop point followed by DropUnsyncedData.
//
// After each stop a new engine opens the database, and then
// - the table reads, and the items are exactly those before the write or those after it: the record written holds
//   its old memo or its new one, never a record without the chain it names;
// - the table verifies clean (RepairTable, verify only): nothing for a repair to cut;
// - no journal is left.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/blob_walk.h"
#include "db/engine/cursor/tests/memo_table.h"
#include "db/engine/cursor/tests/stock_table.h"
#include "db/engine/database/commit_journal.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/engine/root/engine_access.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tests/support/commit_workload.h"
#include "db/engine/tests/support/crash_database.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "platform/testing/file_bytes.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db::engine_testing {
namespace {

constexpr const char* kBlobCrashTable = "stock";
constexpr const char* kBlobCrashExtensions[] = {".dat", ".idx", ".blb"};

using BlobCrashItems = std::map<int32_t, CommitItem>;

// An engine of its own with the database "crash" on `folder` (ending "/"), on the fault layer when one is given,
// and a cursor on the case's table.
struct BlobCrashDatabase : TCrashDatabase {
  explicit BlobCrashDatabase(const std::string& folder, TZODAVEOSLayer* os = nullptr, bool force_flush = false)
      : TCrashDatabase(folder, "crash", os, force_flush) {}
  TZODAVECursor& Cursor() { return TCrashDatabase::Cursor(kBlobCrashTable); }
};

StockItem BlobCrashItem(int32_t id, int32_t qty, std::optional<std::string> notes) {
  static constexpr const char* kNames[] = {"apple", "birch", "cedar", "damson", "elder", "fig"};
  return {.code = id, .name = kNames[id % 6], .qty = qty, .notes = std::move(notes)};
}

void DeleteBlobCrashItem(TZODAVECursor& cursor, int32_t id) {
  if (!SetToMemoRecord(cursor, id)) cursor.RaiseCursorError(ZODAVE_KEYORRECDELETED);
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  if (const uint16_t error = cursor.GetCurrentRecord(record.data(), false); error != 0) {
    cursor.RaiseCursorError(error);
  }
  cursor.DeleteRecord(record.data());
}

// One write of a case: what it does through the cursor and what it does to the items.
struct BlobCrashCase {
  const char* name;
  bool delete_before;  // Item 3 (a memo of two blocks) is deleted before the write, its blocks freed.
  void (*write)(TZODAVECursor& cursor);
  void (*expect)(BlobCrashItems& items);
};

const std::string& LongNotes() {
  static const std::string notes = MemoText(1900, 'L');  // Four blocks.
  return notes;
}

const BlobCrashCase kBlobCrashCases[] = {
    {"append at the end", false,
     [](TZODAVECursor& c) { AppendStock(c, BlobCrashItem(4, 40, MemoText(1300, 'n'))); },
     [](BlobCrashItems& items) { items[4] = {.qty = 40, .notes = MemoText(1300, 'n')}; }},
    {"append into freed blocks", true,
     [](TZODAVECursor& c) { AppendStock(c, BlobCrashItem(4, 40, MemoText(700, 'f'))); },
     [](BlobCrashItems& items) { items[4] = {.qty = 40, .notes = MemoText(700, 'f')}; }},
    {"modify, memo lengthened", false,
     [](TZODAVECursor& c) { ModifyStock(c, 2, BlobCrashItem(2, 20, LongNotes())); },
     [](BlobCrashItems& items) { items[2] = {.qty = 20, .notes = LongNotes()}; }},
    {"modify, memo shortened", false,
     [](TZODAVECursor& c) { ModifyStock(c, 2, BlobCrashItem(2, 21, MemoText(200, 's'))); },
     [](BlobCrashItems& items) { items[2] = {.qty = 21, .notes = MemoText(200, 's')}; }},
    {"modify, memo cleared", false,
     [](TZODAVECursor& c) {
       ModifyStock(c, 2, BlobCrashItem(2, 22, std::string()));
     },
     [](BlobCrashItems& items) { items[2] = {.qty = 22, .notes = std::nullopt}; }},
    {"delete", false, [](TZODAVECursor& c) { DeleteBlobCrashItem(c, 2); },
     [](BlobCrashItems& items) { items.erase(2); }},
};

// The items before the write: 1 (one block of memo), 2 (three blocks), 3 (two blocks) unless deleted.
BlobCrashItems ItemsBefore(bool delete_before) {
  BlobCrashItems items{{1, {.qty = 1, .notes = MemoText(300, 'a')}},
                       {2, {.qty = 2, .notes = MemoText(1400, 'b')}},
                       {3, {.qty = 3, .notes = MemoText(900, 'c')}}};
  if (delete_before) items.erase(3);
  return items;
}

// The table's files before the write, made once per case in a folder of their own.
std::map<std::string, std::string> TableFilesBefore(const BlobCrashCase& test_case) {
  test_support::TempDir dir("orvelle-blob-crash");
  const std::string folder = dir.path() + "/";
  {
    BlobCrashDatabase made(folder);
    CreateStockTable(*made.database, kBlobCrashTable);
    TZODAVECursor& cursor = made.Cursor();
    cursor.OpenCursor();
    for (const auto& [id, item] : ItemsBefore(/*delete_before=*/false)) {
      AppendStock(cursor, BlobCrashItem(id, item.qty, item.notes));
    }
    if (test_case.delete_before) DeleteBlobCrashItem(cursor, 3);
    cursor.Destroy();
  }
  std::map<std::string, std::string> files;
  for (const char* extension : kBlobCrashExtensions) {
    files[extension] = test_support::ReadFileBytes(folder + kBlobCrashTable + extension);
  }
  return files;
}

void PutTableFiles(const std::string& folder, const std::map<std::string, std::string>& files) {
  for (const auto& [extension, bytes] : files) {
    test_support::WriteFileBytes(folder + kBlobCrashTable + extension, bytes);
  }
}

// Runs the case's write on the database in `folder` through the fault layer, the stop point (when stop > 0) armed
// once the cursor is open. Returns the writes the case made after the cursor opened.
int RunBlobCrashWrite(const std::string& folder, const BlobCrashCase& test_case, int stop, TZODAVEStopMode mode,
                      bool force_flush, bool lose_unsynced) {
  TZODAVEPosixOSLayer posix;
  TZODAVEFaultOSLayer fault(posix);
  int writes = 0;
  {
    BlobCrashDatabase run(folder, &fault, force_flush);
    TZODAVECursor& cursor = run.Cursor();
    cursor.OpenCursor();
    const int before = fault.WriteCount();
    if (stop > 0) fault.SetStopPoint(stop, mode);
    const uint16_t error = EngineErrorOf([&] { test_case.write(cursor); });
    writes = fault.WriteCount() - before;
    if (stop > 0) {
      EXPECT_TRUE(error == 0 || error == ZODAVE_WRITEERR) << error;
      EXPECT_TRUE(fault.Stopped());
    } else {
      EXPECT_EQ(error, 0);
    }
    // The cursor and the database close on a process that writes nothing any more.
    EngineErrorOf([&] { cursor.Destroy(); });
    EngineErrorOf([&] { run.database.reset(); });
  }
  if (lose_unsynced) fault.DropUnsyncedData();
  return writes;
}

// Opens the database after the stop and checks it as the head of this file says.
void VerifyAfterBlobCrash(const std::string& folder, const BlobCrashCase& test_case, bool must_be_after) {
  BlobCrashDatabase opened(folder);
  BlobCrashItems items;
  {
    TZODAVECursor& cursor = opened.Cursor();
    EXPECT_EQ(EngineErrorOf([&] {
                cursor.OpenCursor();
                items = ReadCommitTable(cursor);
              }),
              0);
    cursor.Destroy();
  }
  const BlobCrashItems before = ItemsBefore(test_case.delete_before);
  BlobCrashItems after = before;
  test_case.expect(after);
  if (must_be_after) {
    EXPECT_EQ(items, after) << "a write that was reported done is lost";
  } else {
    EXPECT_TRUE(items == before || items == after) << "a torn write: " << testing::PrintToString(items);
  }
  EXPECT_FALSE(std::filesystem::exists(TZODAVECommitJournal::JournalName(opened.engine, folder)))
      << "the journal is left";
  opened.ExpectTableValid(kBlobCrashTable);
}

// Each case stopped at each of its writes, in each mode; forced: every flush forced to the disk, and the machine
// stops (what was not synced is lost).
void StopEveryWrite(bool forced) {
  // Stopped before a write is the same as stopped after the one before it.
  const TZODAVEStopMode modes[] = {TZODAVEStopMode::kAfterWrite, TZODAVEStopMode::kHalfWrite};
  int stops = 0;
  for (const BlobCrashCase& test_case : kBlobCrashCases) {
    SCOPED_TRACE(test_case.name);
    const std::map<std::string, std::string> files = TableFilesBefore(test_case);
    int writes = 0;
    {
      test_support::TempDir dir("orvelle-blob-crash");
      const std::string folder = dir.path() + "/";
      PutTableFiles(folder, files);
      writes = RunBlobCrashWrite(folder, test_case, 0, TZODAVEStopMode::kBeforeWrite, forced, false);
      VerifyAfterBlobCrash(folder, test_case, /*must_be_after=*/true);
    }
    ASSERT_GT(writes, 2) << "the write reaches fewer files than a record and its chain";
    for (const TZODAVEStopMode mode : modes) {
      for (int stop = 1; stop <= writes; ++stop) {
        const char* where = mode == TZODAVEStopMode::kHalfWrite ? "half-way through" : "after";
        SCOPED_TRACE(testing::Message() << "stopped " << where << " write " << stop << " of " << writes);
        test_support::TempDir dir("orvelle-blob-crash");
        const std::string folder = dir.path() + "/";
        PutTableFiles(folder, files);
        RunBlobCrashWrite(folder, test_case, stop, mode, forced, /*lose_unsynced=*/forced);
        VerifyAfterBlobCrash(folder, test_case, /*must_be_after=*/false);
        ++stops;
        if (testing::Test::HasFailure()) return;
      }
    }
  }
  EXPECT_GT(stops, 30);
}

TEST(BlobWriteCrashTest, AKillInsideAWriteOutsideATransactionLeavesTheRecordWholeOrAsBefore) {
  StopEveryWrite(/*forced=*/false);
}

TEST(BlobWriteCrashTest, AMachineThatStopsInAForcedWriteLeavesTheRecordWholeOrAsBefore) {
  StopEveryWrite(/*forced=*/true);
}

}  // namespace
}  // namespace orvelle::db::engine_testing
