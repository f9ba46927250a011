// The swap crash tests' workload: a table whose files an ALTER TABLE, an optimize or a restore replaces as a whole, and the two
// states the table may show afterwards, so that a test can tell the old table from the new one and both from a
// torn one.
//
// The folder holds the stock table "stock" (cursor/tests/stock_table.h: ID auto-increment primary, Code unique,
// Name with a full-text index, Qty, Notes memo) and a backup file "stock.zbk" of it:
//   backed up   items 1 .. kSwapItems, item i with Code i, Qty i and a memo of its own (SwapBackedUpItems);
//   live        then every item's Qty set to 1000 + i and its memo replaced (SwapLiveItems): the old table.
// The ALTER adds an integer field "Extra" behind the others (a full restructure through a work table, backups
// kept): its new table holds the live items with one field more. The optimize rewrites the live items without
// keeping backups. The restore puts the backed-up items in place.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/stock_table.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/tests/support/commit_workload.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db::engine_testing {

inline constexpr const char* kSwapTable = "stock";
inline constexpr const char* kSwapBackup = "stock.zbk";
inline constexpr int32_t kSwapItems = 12;
inline constexpr uint16_t kSwapExtra = kStockNotes + 1;

inline std::string SwapMemo(int32_t i, bool live) {
  return live ? MemoText(60 + static_cast<std::size_t>(i * 97 % 1400), 'A' + i % 20)
              : MemoText(120 + static_cast<std::size_t>(i * 41 % 1600), 'a' + i % 20);
}

inline std::map<int32_t, CommitItem> SwapItems(bool live) {
  std::map<int32_t, CommitItem> items;
  for (int32_t i = 1; i <= kSwapItems; ++i) items[i] = {.qty = live ? 1000 + i : i, .notes = SwapMemo(i, live)};
  return items;
}
inline std::map<int32_t, CommitItem> SwapBackedUpItems() { return SwapItems(false); }
inline std::map<int32_t, CommitItem> SwapLiveItems() { return SwapItems(true); }

// Makes the table and its backup in the database's folder (ending "/"), as the head of this file says.
inline void MakeSwapFolder(TZODAVEDatabaseManager& database) {
  static constexpr const char* kNames[] = {"apple", "birch", "cedar", "damson", "elder", "fig"};
  CreateStockTable(database, kSwapTable);
  TZODAVECursor& cursor = TZODAVECursor::Create(database);
  cursor.SetTableName(kSwapTable);
  cursor.OpenCursor();
  for (int32_t i = 1; i <= kSwapItems; ++i) {
    AppendStock(cursor, {.code = i, .name = kNames[i % 6], .qty = i, .notes = SwapMemo(i, false)});
  }
  cursor.CloseCursor();
  rtl::StringList tables;
  tables.Add(kSwapTable);
  if (!database.Backup(database.Directory() + kSwapBackup, "swap", 6, tables, false, false)) {
    cursor.RaiseCursorError(ZODAVE_WRITEERR);
  }
  cursor.OpenCursor();
  for (int32_t i = 1; i <= kSwapItems; ++i) {
    ModifyStock(cursor, i, {.code = i, .name = kNames[i % 6], .qty = 1000 + i, .notes = SwapMemo(i, true)});
  }
  cursor.Destroy();
}

// ALTER TABLE stock ADD Extra INTEGER, backups kept. REQUIRES: the table has not been altered yet.
inline void RunSwapAlter(TZODAVEDatabaseManager& database) {
  TZODAVECursor& cursor = TZODAVECursor::Create(database);
  cursor.SetTableName(kSwapTable);
  cursor.SetExclusive(true);
  std::vector<TZODAVEFieldDefinition> fields{Field(kStockID, "ID", kDataTypeInteger, 0, kSubTypeAutoInc),
                                             Field(kStockCode, "Code", kDataTypeInteger),
                                             Field(kStockName, "Name", kDataTypeString, kStockNameLength),
                                             Field(kStockQty, "Qty", kDataTypeInteger),
                                             Field(kStockNotes, "Notes", kDataTypeBlob, 0, kSubTypeMemo),
                                             Field(kSwapExtra, "Extra", kDataTypeInteger)};
  TZODAVEIndexDefinitions indexes{};
  indexes[kPrimaryIndexPos] = Index("", {kStockID}, /*unique=*/true);
  indexes[1] = Index("ByCode", {kStockCode}, /*unique=*/true);
  indexes[2] = Index("ByName", {kStockName});
  indexes[kTextIndexPos] = Index("", {kStockName});
  indexes[kTextIndexPos].KeyFieldCount = 1;
  try {
    cursor.AlterTable(0, 1, 0, false, "", "", 1024, kStockBlockSize, -1, nullptr, {}, {}, fields, 2, indexes,
                      /*suppress_backups=*/false, false, false);
  } catch (...) {
    cursor.Destroy();
    throw;
  }
  cursor.Destroy();
}

// OptimizeTable of the table in primary-index order, without backups (the old files are deleted once the new ones
// are in place): its new table holds the live items as the old one does.
inline void RunSwapOptimize(TZODAVEDatabaseManager& database) {
  TZODAVECursor& cursor = TZODAVECursor::Create(database);
  cursor.SetTableName(kSwapTable);
  cursor.SetExclusive(true);
  try {
    cursor.OptimizeTable("", /*suppress_backups=*/true, /*send_progress=*/false);
  } catch (...) {
    cursor.Destroy();
    throw;
  }
  cursor.Destroy();
}

// Restores the table from its backup; false when the restore reports a failure.
inline bool RunSwapRestore(TZODAVEDatabaseManager& database) {
  rtl::StringList tables;
  tables.Add(kSwapTable);
  return database.Restore(database.Directory() + kSwapBackup, tables, false, false);
}

}  // namespace orvelle::db::engine_testing
