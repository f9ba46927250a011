// The commit crash tests' workload: transactions over two tables of one database, each committed as a whole, and
// the state its first N transactions leave, so that a test can tell a whole transaction from a torn one.
//
// Tables (both the stock table of cursor/tests/stock_table.h: ID auto-increment primary, Code unique, Name with a
// full-text index, Qty, Notes memo):
//   "items"   transaction t appends item t (Code t, Qty t, a memo of its own), sets Qty of item t - 1 to 1000 + t
//             and gives it a new memo (t > 1), and deletes item t - 2 when t is a multiple of 3 (t > 2);
//   "tally"   the counter: transaction 1 appends its one record (Code 0), every later one sets its Qty to t.
// Odd transactions are restricted to the two tables, even ones database-wide. IDs count the appends, so item t has
// ID t.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/stock_table.h"
#include "db/engine/database/database_manager.h"
#include "platform/rtl/string_list.h"

namespace orvelle::db::engine_testing {

inline constexpr const char* kCommitItems = "items";
inline constexpr const char* kCommitTally = "tally";

// An item as the workload leaves it: its quantity and its memo.
struct CommitItem {
  int32_t qty = 0;
  std::optional<std::string> notes;
  bool operator==(const CommitItem&) const = default;
};

inline std::string AppendedNotes(int32_t t) { return MemoText(100 + static_cast<std::size_t>(t * 37 % 1500), 'a' + t % 20); }
inline std::string ModifiedNotes(int32_t t) { return MemoText(50 + static_cast<std::size_t>(t * 53 % 1800), 'A' + t % 20); }

// The items after transactions 1 .. n, by ID.
inline std::map<int32_t, CommitItem> CommitItemsAfter(int32_t n) {
  std::map<int32_t, CommitItem> items;
  for (int32_t t = 1; t <= n; ++t) {
    items[t] = {.qty = t, .notes = AppendedNotes(t)};
    if (t > 1) items[t - 1] = {.qty = 1000 + t, .notes = ModifiedNotes(t)};
    if (t > 2 && t % 3 == 0) items.erase(t - 2);
  }
  return items;
}

// Makes the two tables in the database's folder, closed.
inline void CreateCommitTables(TZODAVEDatabaseManager& database) {
  CreateStockTable(database, kCommitItems);
  CreateStockTable(database, kCommitTally);
}

// Runs transaction t through the two cursors (open on the database's tables) and commits it with `force_flush`.
inline void RunCommitTransaction(TZODAVEDatabaseManager& database, TZODAVECursor& items, TZODAVECursor& tally,
                                 int32_t t, bool force_flush) {
  rtl::StringList names;
  if (t % 2 == 1) {
    names.Add(kCommitItems);
    names.Add(kCommitTally);
  }
  database.StartTransaction(false, names.Count() > 0 ? &names : nullptr);
  try {
    static constexpr const char* kNames[] = {"apple", "birch", "cedar", "damson", "elder", "fig"};
    AppendStock(items, {.code = t, .name = kNames[t % 6], .qty = t, .notes = AppendedNotes(t)});
    if (t > 1) ModifyStock(items, t - 1, {.code = t - 1, .name = kNames[(t - 1) % 6], .qty = 1000 + t,
                                          .notes = ModifiedNotes(t)});
    if (t > 2 && t % 3 == 0) {
      if (!SetToMemoRecord(items, t - 2)) items.RaiseCursorError(ZODAVE_KEYORRECDELETED);
      std::vector<uint8_t> record(static_cast<std::size_t>(items.RecordSize()), 0);
      if (const uint16_t error = items.GetCurrentRecord(record.data(), false); error != 0) {
        items.RaiseCursorError(error);
      }
      items.DeleteRecord(record.data());
    }
    if (t == 1) {
      AppendStock(tally, {.code = 0, .name = "tally", .qty = 1, .notes = std::nullopt});
    } else {
      ModifyStock(tally, 1, {.code = 0, .name = "tally", .qty = t, .notes = std::nullopt});
    }
  } catch (...) {
    database.RollbackTransaction(false);
    throw;
  }
  database.CommitTransaction(force_flush, /*release_locks=*/true, false);
}

// What the two tables hold, read through a cursor each (primary index): the items by ID, and the tally's Qty (0
// without its record).
struct CommitState {
  std::map<int32_t, CommitItem> items;
  int32_t tally = 0;
};

inline std::map<int32_t, CommitItem> ReadCommitTable(TZODAVECursor& cursor) {
  std::map<int32_t, CommitItem> rows;
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    const auto value = [&](uint16_t field) {
      return GetLittleEndian<int32_t>(record.data() + cursor.GetFieldDefinition(field).Offset + 1);
    };
    CommitItem item{.qty = value(kStockQty), .notes = std::nullopt};
    if (NullIndicatorOf(cursor, record, kStockNotes) != 0) item.notes = BlobBytes(cursor, record, kStockNotes);
    rows[value(kStockID)] = item;
  }
  return rows;
}

}  // namespace orvelle::db::engine_testing
