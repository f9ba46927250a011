// What the table manager's tests share: an engine over a fault layer, a database in a private folder, a small
// table (an integer, a string and, when asked, a BLOB field) and appends of one record, page or block.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/definitions/field_types.h"
#include "db/engine/definitions/index_definition.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tablemanager/table_manager.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db::engine_testing {

// The engine over a fault layer and a database in a fresh folder.
struct TableRig {
  TZODAVEPosixOSLayer posix;
  TZODAVEFaultOSLayer fault{posix};
  TZODAVEEngineManager engine{fault};
  test_support::TempDir dir{"orvelle-table-manager"};
  TFakeDatabaseOwner database{engine, dir.path() + "/"};

  // A table manager of `table` in this database (or another view of the same folder).
  std::unique_ptr<TZODAVETableManager> Table(std::string_view table = "orders") {
    return std::make_unique<TZODAVETableManager>(database, table);
  }
  std::string Path(std::string_view file) const { return dir / file; }
};

// Numbers the fields from 1, sets their data sizes and lays their slots (null indicator and value) one behind the
// other from `offset`.
inline void LayOutFields(std::vector<TZODAVEFieldDefinition>& fields, uint16_t offset) {
  for (size_t i = 0; i < fields.size(); ++i) {
    fields[i].FieldNum = static_cast<uint16_t>(i + 1);
    SetFieldDataSize(fields[i]);
    fields[i].Offset = offset;
    offset = static_cast<uint16_t>(offset + fields[i].DataSize + 1);
  }
}

// ID (integer), Name (string of 20) and, with_blob, Memo (BLOB), with their record offsets.
inline std::vector<TZODAVEFieldDefinition> TestFields(bool with_blob) {
  std::vector<TZODAVEFieldDefinition> fields(with_blob ? 3 : 2);
  fields[0].FieldName = "ID";
  fields[0].DataType = kDataTypeInteger;
  fields[1].FieldName = "Name";
  fields[1].DataType = kDataTypeString;
  fields[1].Length = 20;
  if (with_blob) {
    fields[2].FieldName = "Memo";
    fields[2].DataType = kDataTypeBlob;
  }
  LayOutFields(fields, 25);
  return fields;
}

// The automatic primary index and the empty full-text slot.
inline std::vector<TZODAVEIndexDefinition> TestIndexes() {
  std::vector<TZODAVEIndexDefinition> indexes(kIndexPositions);
  indexes[kPrimaryIndexPos] = AutomaticPrimaryIndex();
  indexes[kTextIndexPos] = EmptyTextIndex();
  return indexes;
}

inline void CreateTestTable(TZODAVETableManager& table, bool with_blob, const TZODAVETableHeaderValues& values = {},
                            bool use_temporary_flag = true) {
  table.CreateTable(values, TestFields(with_blob), 0, TestIndexes(), use_temporary_flag, /*is_result_set=*/false);
}

// Appends a record whose RecordID is `id`: its number.
inline int32_t AppendRecord(TZODAVETableManager& table, int32_t id) {
  const int32_t number = table.GetNextFreeRecordNumber();
  TZODAVERecord* record = nullptr;
  EXPECT_TRUE(table.GetRecord(nullptr, number, false, kReadDirectionNone, record));
  record->SetOriginalNumber(number);
  record->SetID(id);
  record->SetIsDirty(true);
  table.PutRecord(record);
  table.IncRecordCount();
  return number;
}

// The RecordID stored in record `number`.
inline int32_t RecordIDAt(TZODAVETableManager& table, int32_t number) {
  TZODAVERecord* record = nullptr;
  EXPECT_TRUE(table.GetRecord(nullptr, number, false, kReadDirectionNone, record));
  const int32_t id = record->ID();
  table.PutRecord(record);
  return id;
}

// Appends an empty leaf page of the primary index: its number.
inline int32_t AppendPage(TZODAVETableManager& table) {
  const int32_t number = table.GetNextFreePageNumber();
  TZODAVEPage* page = nullptr;
  EXPECT_TRUE(table.GetPage(nullptr, kPrimaryIndexPos, number, page));
  page->Initialize(kPrimaryIndexPos);
  page->SetIsDirty(true);
  table.PutPage(page);
  return number;
}

// Appends a BLOB block holding `signature`: its number.
inline int32_t AppendBlock(TZODAVETableManager& table, int32_t signature) {
  const int32_t number = table.GetNextFreeBlockNumber();
  TZODAVEBlock* block = nullptr;
  EXPECT_TRUE(table.GetBlock(nullptr, number, false, kReadDirectionNone, block));
  const uint8_t bytes[4] = {1, 2, 3, 4};
  block->PutBlockData(0, sizeof bytes, bytes);
  block->SetSignature(signature);
  block->SetIsDirty(true);
  table.PutBlock(block);
  return number;
}

// The calls of these kinds in the fault layer's log as "<kind> <file name> @<offset>" (file name without folder).
inline std::vector<std::string> CallsOf(const TZODAVEFaultOSLayer& fault, std::initializer_list<TZODAVEOSCall> kinds) {
  std::vector<std::string> calls;
  for (const TZODAVEOSCallRecord& call : fault.CallLog()) {
    if (std::find(kinds.begin(), kinds.end(), call.kind) == kinds.end()) continue;
    const std::string name = call.path.substr(call.path.find_last_of('/') + 1);
    const char* kind = call.kind == TZODAVEOSCall::kWrite   ? "write"
                       : call.kind == TZODAVEOSCall::kFlush ? "flush"
                       : call.kind == TZODAVEOSCall::kRead  ? "read"
                       : call.kind == TZODAVEOSCall::kSleep ? "sleep"
                                                            : "other";
    calls.push_back(std::string(kind) + " " + name + " @" + std::to_string(call.offset));
  }
  return calls;
}

}  // namespace orvelle::db::engine_testing
