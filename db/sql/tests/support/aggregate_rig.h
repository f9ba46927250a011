// What the aggregate and grouping tests share: statements run on the execution rig, the visible columns of a
// result read back as texts (memos included), and the engine error a statement raises.
#pragma once

#include <array>
#include <charconv>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/blob_buffer.h"
#include "db/engine/cursor/cursor.h"
#include "db/lib/keys/bcd_routines.h"
#include "db/lib/base/data_type_codes.h"
#include "db/sql/tests/support/execution_rig.h"
#include "db/sql/tests/support/statement_rig.h"

namespace orvelle::db::sql_testing {

inline void RunAll(ExecutionRig& rig, const std::vector<std::string>& statements) {
  for (const std::string& sql : statements) rig.Run(sql);
}

// A field as FieldText gives it; a memo as its text.
inline std::string VisibleFieldText(TZODAVECursor& cursor, uint16_t position, uint8_t* record) {
  const TZODAVEFieldDefinition& definition = cursor.GetFieldDefinition(position);
  if (definition.DataType == kDataTypeBcd) {
    std::array<uint8_t, 64> value{};
    bool is_null = false;
    cursor.GetField(position, record, is_null, value.data());
    if (is_null) return "NULL";
    std::array<char, 64> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), BcdBytesToCurrency(value.data()).ToDouble());
    return std::string(text.data(), end.ptr);
  }
  if (definition.DataType != kDataTypeBlob) return FieldText(cursor, position, record);
  bool is_blank = false;
  cursor.GetField(position, record, is_blank, nullptr);
  if (is_blank) return "NULL";
  const int32_t size = cursor.OpenBlob(position, record, kBlobOpenRead, false, false);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (size > 0) cursor.GetBlob(position, record, 0, reinterpret_cast<uint8_t*>(text.data()), size, false);
  cursor.FreeBlob(position, record, false, false);
  return text;
}

// Every row of the result in its primary order, the visible fields' texts joined by "|".
inline std::vector<std::string> VisibleRows(TZODAVECursor& cursor) {
  std::vector<std::string> rows;
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    std::string row;
    bool first = true;
    for (uint16_t position = 1; position <= cursor.FieldCount(); ++position) {
      if (cursor.GetFieldDefinition(position).Hidden) continue;
      if (!first) row += "|";
      first = false;
      row += VisibleFieldText(cursor, position, record.data());
    }
    rows.push_back(row);
  }
  return rows;
}

// The visible rows of a SELECT run on rig (canned).
inline std::vector<std::string> SelectRows(ExecutionRig& rig, const std::string& sql) {
  TZODAVEStatementManager& statement = rig.Run(sql);
  return VisibleRows(*statement.ResultCursor());
}

// The names of the result's visible fields joined by ",", then the hidden ones after a ";".
inline std::string ResultFieldNames(TZODAVECursor& cursor) {
  std::string visible;
  std::string hidden;
  for (uint16_t position = 1; position <= cursor.FieldCount(); ++position) {
    const TZODAVEFieldDefinition& definition = cursor.GetFieldDefinition(position);
    std::string& names = definition.Hidden ? hidden : visible;
    if (!names.empty()) names += ",";
    names += definition.FieldName;
  }
  return visible + ";" + hidden;
}

// The error a statement raises while it is prepared and executed on rig.
inline std::optional<EZODAVEEngineError> StatementError(ExecutionRig& rig, const std::string& sql) {
  return ErrorOf([&] { rig.Run(sql); });
}

}  // namespace orvelle::db::sql_testing
