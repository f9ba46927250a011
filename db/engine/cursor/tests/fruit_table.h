// The fruit table of the filter tests, and small helpers around it.
//
//   field  name  type         index
//   1      ID    INTEGER      ByID (primary, unique)
//   2      Qty   INTEGER      ByQty (position 1, non-unique)
//   3      Name  VARCHAR(20)  ByName (position 2, non-unique)
//   4      Note  INTEGER      ByNote (position 3, non-unique)
//   5      Size  INTEGER      none
//
// Rows are written through the cursor's storage operations (record_writer.h) or its record writes; FruitRow holds a
// row as the tests' model keeps it, with NULL as an empty optional.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/cursor/tests/cursor_rig.h"
#include "db/engine/cursor/tests/record_writer.h"
#include "db/lib/base/data_type_codes.h"

namespace orvelle::db::engine_testing {

enum : uint16_t { kFruitID = 1, kFruitQty, kFruitName, kFruitNote, kFruitSize };
enum : uint8_t { kByQty = 1, kByName, kByNote };
inline const char* const kFruitNames[] = {"apple", "pear", "fig", "kiwi", "plum", "lime", "date"};

struct FruitRow {
  int32_t id = 0;
  std::optional<int32_t> qty;
  std::optional<std::string> name;
  int32_t note = 0;
  int32_t size = 0;
};

// The row of id in the tests' standard filling.
inline FruitRow StandardFruit(int32_t id) {
  FruitRow row{id, id % 10, std::string(kFruitNames[id % 7]), id % 13, id % 4};
  if (id % 11 == 0) row.qty.reset();
  return row;
}

// Creates the table (closed afterwards) with the indexes as drawn, or without the secondary ones.
inline void CreateFruitTable(CursorRig& rig, std::string_view table = "fruit", bool secondary_indexes = true) {
  TZODAVECursor& creator = rig.Cursor(table);
  creator.SetExclusive(true);
  std::vector<TZODAVEFieldDefinition> fields{Field(kFruitID, "ID", kDataTypeInteger),
                                             Field(kFruitQty, "Qty", kDataTypeInteger),
                                             Field(kFruitName, "Name", kDataTypeString, 20),
                                             Field(kFruitNote, "Note", kDataTypeInteger),
                                             Field(kFruitSize, "Size", kDataTypeInteger)};
  TZODAVEIndexDefinitions indexes{};
  indexes[0] = Index("ByID", {kFruitID}, /*unique=*/true);
  uint8_t count = 0;
  if (secondary_indexes) {
    indexes[kByQty] = Index("ByQty", {kFruitQty});
    indexes[kByName] = Index("ByName", {kFruitName});
    indexes[kByNote] = Index("ByNote", {kFruitNote});
    count = kByNote;
  }
  creator.CreateTable(0, 1, 0, false, "", "", 1024, 512, 0, nullptr, {}, {}, false, fields, count, indexes, false);
  creator.Destroy();
}

inline void PutFruit(TZODAVECursor& cursor, std::vector<uint8_t>& record, const FruitRow& row) {
  std::vector<uint8_t> value(32, 0);
  const auto put_int = [&](uint16_t field, std::optional<int32_t> number) {
    if (!number) {
      cursor.PutField(field, record.data(), nullptr);
      return;
    }
    std::fill(value.begin(), value.end(), uint8_t{0});
    std::memcpy(value.data(), &*number, 4);
    cursor.PutField(field, record.data(), value.data());
  };
  put_int(kFruitID, row.id);
  put_int(kFruitQty, row.qty);
  put_int(kFruitNote, row.note);
  put_int(kFruitSize, row.size);
  if (row.name) {
    std::fill(value.begin(), value.end(), uint8_t{0});
    std::memcpy(value.data(), row.name->data(), row.name->size());
    cursor.PutField(kFruitName, record.data(), value.data());
  } else {
    cursor.PutField(kFruitName, record.data(), nullptr);
  }
}

// Writes rows through the storage operations (no filter is told) and returns their record numbers.
inline std::vector<int32_t> WriteFruits(TZODAVECursor& cursor, const std::vector<FruitRow>& rows) {
  RecordWriter writer(cursor);
  std::vector<int32_t> numbers;
  for (const FruitRow& row : rows) {
    std::vector<uint8_t> record = writer.NewRecord();
    PutFruit(cursor, record, row);
    numbers.push_back(writer.Write(record));
  }
  return numbers;
}

inline int32_t IntField(TZODAVECursor& cursor, const uint8_t* record, uint16_t field) {
  int32_t value = 0;
  bool blank = false;
  std::vector<uint8_t> buffer(8, 0);
  cursor.GetField(field, record, blank, buffer.data());
  std::memcpy(&value, buffer.data(), 4);
  return blank ? INT32_MIN : value;
}

// The members of a record set, ascending.
inline std::vector<int32_t> Members(const TZODAVESparseBitmap& bitmap) {
  std::vector<int32_t> members;
  int32_t value = 0;
  while (bitmap.NextBitSet(value)) members.push_back(value);
  return members;
}

}  // namespace orvelle::db::engine_testing
