// The stock table of the repair tests, written through the cursor's record writes (so that its indexes, full-text
// index and BLOB chains are the cursor's own), and the seeded workload that the crash tests run on it:
//
//   field  name   type                     index
//   1      ID     INTEGER auto-increment   primary (unique)
//   2      Code   INTEGER                  ByCode (position 1, unique)
//   3      Name   VARCHAR(20)              ByName (position 2, non-unique); full-text
//   4      Qty    INTEGER                  none
//   5      Notes  memo (BLOB)              none
//
// BLOB blocks of 512 bytes, index pages of 1,024 bytes, no key compression.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/blob_walk.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/memo_table.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/errors/error_codes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db::engine_testing {

enum : uint16_t { kStockID = 1, kStockCode, kStockName, kStockQty, kStockNotes };
inline constexpr uint16_t kStockNameLength = 20;
inline constexpr int32_t kStockBlockSize = 512;

// Creates table `name` in the database's folder, closed.
inline void CreateStockTable(TZODAVEDatabaseManager& database, std::string_view name) {
  TZODAVECursor& creator = TZODAVECursor::Create(database);
  creator.SetTableName(name);
  creator.SetExclusive(true);
  std::vector<TZODAVEFieldDefinition> fields{Field(kStockID, "ID", kDataTypeInteger, 0, kSubTypeAutoInc),
                                             Field(kStockCode, "Code", kDataTypeInteger),
                                             Field(kStockName, "Name", kDataTypeString, kStockNameLength),
                                             Field(kStockQty, "Qty", kDataTypeInteger),
                                             Field(kStockNotes, "Notes", kDataTypeBlob, 0, kSubTypeMemo)};
  TZODAVEIndexDefinitions indexes{};
  indexes[kPrimaryIndexPos] = Index("", {kStockID}, /*unique=*/true);
  indexes[1] = Index("ByCode", {kStockCode}, /*unique=*/true);
  indexes[2] = Index("ByName", {kStockName});
  indexes[kTextIndexPos] = Index("", {kStockName});
  // CreateTable counts the key fields of the other positions; the full-text slot keeps the caller's count.
  indexes[kTextIndexPos].KeyFieldCount = 1;
  creator.CreateTable(0, 1, 0, false, "", "", 1024, kStockBlockSize, 0, nullptr, {}, {}, false, fields, 2, indexes,
                      false);
  creator.Destroy();
}

// One item as a test writes it; the ID comes from the auto-increment counter.
struct StockItem {
  int32_t code = 0;
  std::string name;
  int32_t qty = 0;
  std::optional<std::string> notes;  // Empty optional: the memo is not written (null).
};

// Puts the item's fields into the record buffer; the memo is left open on it (FreeStockNotes frees it).
inline void PutStockItem(TZODAVECursor& cursor, std::vector<uint8_t>& record, const StockItem& item) {
  uint8_t value[kStockNameLength + 1] = {};
  PutLittleEndian<int32_t>(value, item.code);
  cursor.PutField(kStockCode, record.data(), value);
  PutLittleEndian<int32_t>(value, item.qty);
  cursor.PutField(kStockQty, record.data(), value);
  std::memset(value, 0, sizeof value);
  std::memcpy(value, item.name.data(), std::min<std::size_t>(item.name.size(), kStockNameLength));
  cursor.PutField(kStockName, record.data(), value);
  if (item.notes) SetBlobBytes(cursor, record, kStockNotes, *item.notes);
}

inline void FreeStockNotes(TZODAVECursor& cursor, std::vector<uint8_t>& record, const StockItem& item) {
  if (item.notes) cursor.FreeBlob(kStockNotes, record.data(), false, false);
}

// Appends the item; returns its slot number.
inline int32_t AppendStock(TZODAVECursor& cursor, const StockItem& item) {
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  cursor.InitRecord(record.data());
  PutStockItem(cursor, record, item);
  cursor.AppendRecord(record.data());
  FreeStockNotes(cursor, record, item);
  return TZODAVECursor::GetRecordNo(record.data());
}

// Replaces the fields of the record with ID `id` by the item's (through the primary index, the active one).
inline void ModifyStock(TZODAVECursor& cursor, int32_t id, const StockItem& item) {
  if (!SetToMemoRecord(cursor, id)) cursor.RaiseCursorError(ZODAVE_KEYORRECDELETED);
  // The edit starts on the record as read (a shared cursor checks that it is still the stored one).
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  for (const bool lock_it : {false, true}) {
    if (const uint16_t error = cursor.GetCurrentRecord(record.data(), lock_it); error != 0) {
      cursor.RaiseCursorError(error);
    }
  }
  PutStockItem(cursor, record, item);
  cursor.ModifyRecord(record.data());
  FreeStockNotes(cursor, record, item);
}

// ----- The crash tests' workload -----

// Step `step` (from 1) of the workload of `seed`: the first two steps append, each later one appends or modifies an
// item appended before, with even odds. Every step writes Code = step (so the unique index never refuses it), a name
// from a short list, and a memo of 1 .. 2,000 bytes (one step in eight leaves it null; a modify then keeps the old
// memo).
struct StockStep {
  bool append = true;
  int32_t id = 0;  // The ID the step writes: IDs count the appends from 1.
  StockItem item;
};

inline StockStep PlanStockStep(uint32_t seed, int32_t step) {
  int32_t appended = 0;
  StockStep plan;
  for (int32_t j = 1; j <= step; ++j) {
    std::mt19937 random(seed * 1000003u + static_cast<uint32_t>(j));
    plan = {};
    plan.append = j <= 2 || random() % 2 == 0;
    plan.id = plan.append ? ++appended : 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(appended));
    static constexpr const char* kNames[] = {"apple", "birch", "cedar", "damson", "elder", "fig"};
    plan.item.code = j;
    plan.item.name = kNames[random() % 6];
    plan.item.qty = static_cast<int32_t>(random() % 1000);
    if (random() % 8 != 0) {
      plan.item.notes = MemoText(1 + random() % 2000, static_cast<char>('a' + j % 20));
    }
  }
  return plan;
}

// The memos of the items after steps 1 .. steps of the workload of `seed`: ID -> memo (empty optional: null).
inline std::map<int32_t, std::optional<std::string>> StockMemos(uint32_t seed, int32_t steps) {
  std::map<int32_t, std::optional<std::string>> memos;
  for (int32_t step = 1; step <= steps; ++step) {
    const StockStep plan = PlanStockStep(seed, step);
    if (plan.append || plan.item.notes) memos[plan.id] = plan.item.notes;
  }
  return memos;
}

// Runs step `step` of the workload of `seed` through the cursor (open, primary index active).
inline void RunStockStep(TZODAVECursor& cursor, uint32_t seed, int32_t step) {
  const StockStep plan = PlanStockStep(seed, step);
  if (plan.append) {
    AppendStock(cursor, plan.item);
  } else {
    ModifyStock(cursor, plan.id, plan.item);
  }
}

}  // namespace orvelle::db::engine_testing
