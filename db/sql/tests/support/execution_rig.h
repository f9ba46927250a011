// What the execution tests share: the session rig's engine, session and database (session_rig.h) with any number
// of statement handles on it, and a result cursor read back row by row into texts.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/expr/engine_params.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/session_rig.h"

namespace orvelle::db::sql_testing {

class ExecutionRig {
 public:
  // in_memory: the database "Memory", else a folder database in a temporary folder.
  explicit ExecutionRig(bool in_memory = false) : rig_(in_memory) {}
  ~ExecutionRig() {
    for (TZODAVEStatementManager* statement : statements_) statement->Destroy();
  }
  ExecutionRig(const ExecutionRig&) = delete;
  ExecutionRig& operator=(const ExecutionRig&) = delete;

  TZODAVEEngineManager& Engine() { return rig_.engine; }
  TZODAVESessionManager& Session() { return *rig_.session; }
  TZODAVEDatabaseManager& Database() { return *rig_.database; }
  const std::string& PrivateFolder() const { return rig_.private_dir.path(); }
  const std::string& DataFolder() const { return rig_.data_dir.path(); }

  // A new handle on the database (freed with the rig).
  TZODAVEStatementManager& NewStatement() {
    statements_.push_back(&TZODAVEStatementManager::Create(*rig_.database));
    return *statements_.back();
  }

  // Prepares and executes sql on a new handle; the handle stays for the caller to read.
  TZODAVEStatementManager& Run(std::string_view sql, bool want_live = false) {
    TZODAVEStatementManager& statement = NewStatement();
    statement.SetWantLiveResult(want_live);
    statement.PrepareStatement(sql, 0, 0);
    TZODAVECursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
    return statement;
  }

 private:
  SessionRig rig_;                                  // Engine, session, private folder and database.
  std::vector<TZODAVEStatementManager*> statements_;  // The handles made here (owned by the database).
};

// One parameter value as a caller hands it in: an Integer, or a VARCHAR text when text is set.
struct TypedParam {
  int32_t integer = 0;
  std::optional<std::string> text;
  bool null = false;
};

inline TypedParam IntegerParam(int32_t value) { return {value, std::nullopt, false}; }
inline TypedParam NullIntegerParam() { return {0, std::nullopt, true}; }
inline TypedParam TextParam(std::string text) { return {0, std::move(text), false}; }

// A parameter set of `params` as a caller builds it: each an Integer, or a VARCHAR of its text's length.
inline TZODAVEParamSet TypedParams(const std::vector<TypedParam>& params) {
  TZODAVEParamSet set;
  for (std::size_t i = 0; i < params.size(); ++i) {
    const TypedParam& p = params[i];
    TZODAVEFieldDefinition definition;
    definition.FieldNum = static_cast<uint16_t>(i + 1);
    definition.FieldName = "Param_" + std::to_string(i);
    definition.DataType = p.text ? kDataTypeString : kDataTypeInteger;
    definition.DataSize = p.text ? static_cast<int32_t>(p.text->size()) + 1 : static_cast<int32_t>(sizeof(int32_t));
    definition.Offset = static_cast<uint16_t>(set.values.size());
    set.definitions.push_back(definition);
    set.values.push_back(p.null ? 0 : 1);
    std::vector<uint8_t> slot(static_cast<std::size_t>(definition.DataSize), 0);
    if (p.text) {
      std::memcpy(slot.data(), p.text->data(), p.text->size());
    } else {
      std::memcpy(slot.data(), &p.integer, sizeof(int32_t));
    }
    set.values.insert(set.values.end(), slot.begin(), slot.end());
  }
  return set;
}

// A parameter set of Integer values as a caller builds it.
inline TZODAVEParamSet IntegerParams(const std::vector<int32_t>& values) {
  std::vector<TypedParam> params;
  params.reserve(values.size());
  for (const int32_t value : values) params.push_back(IntegerParam(value));
  return TypedParams(params);
}

// One field of a record as text ("NULL" for a null field): strings as stored, integers and booleans in decimal,
// floats with std::to_chars, dates as their day number.
inline std::string FieldText(TZODAVECursor& cursor, uint16_t position, const uint8_t* record) {
  const TZODAVEFieldDefinition& definition = cursor.GetFieldDefinition(position);
  std::vector<uint8_t> value(static_cast<std::size_t>(std::max(definition.DataSize, 8)) + 1, 0);
  bool is_blank = false;
  cursor.GetField(position, record, is_blank, value.data());
  if (is_blank) return "NULL";
  switch (definition.DataType) {
    case kDataTypeString:
      return std::string(reinterpret_cast<const char*>(value.data()));
    case kDataTypeBoolean:
    case kDataTypeSmallInt: {
      int16_t v = 0;
      std::memcpy(&v, value.data(), sizeof(v));
      return std::to_string(v);
    }
    case kDataTypeWord: {
      uint16_t v = 0;
      std::memcpy(&v, value.data(), sizeof(v));
      return std::to_string(v);
    }
    case kDataTypeInteger:
    case kDataTypeDate:
    case kDataTypeTime: {
      int32_t v = 0;
      std::memcpy(&v, value.data(), sizeof(v));
      return std::to_string(v);
    }
    case kDataTypeLargeInt: {
      int64_t v = 0;
      std::memcpy(&v, value.data(), sizeof(v));
      return std::to_string(v);
    }
    case kDataTypeFloat:
    case kDataTypeTimeStamp: {
      double v = 0;
      std::memcpy(&v, value.data(), sizeof(v));
      std::array<char, 64> text{};
      const auto end = std::to_chars(text.data(), text.data() + text.size(), v).ptr;
      return std::string(text.data(), end);
    }
    default:
      return "?";
  }
}

// Every row of cursor from its beginning in its active order, each as its logical fields' texts joined by "|".
inline std::vector<std::string> CursorRows(TZODAVECursor& cursor) {
  std::vector<std::string> rows;
  std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    std::string row;
    for (uint16_t position = 1; position <= cursor.FieldCount(); ++position) {
      if (position > 1) row += "|";
      row += FieldText(cursor, position, record.data());
    }
    rows.push_back(row);
  }
  return rows;
}

// Splits a reference script's output into one list of lines per block; each block ends with a line "--".
inline std::vector<std::vector<std::string>> OutputBlocks(const std::string& out) {
  std::vector<std::vector<std::string>> result(1);
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    const std::string line = out.substr(start, end - start);
    if (line == "--") {
      result.emplace_back();
    } else {
      result.back().push_back(line);
    }
    start = end == std::string::npos ? out.size() : end + 1;
  }
  result.pop_back();
  return result;
}

// The names of cursor's logical fields in order, joined by ",".
inline std::string CursorFieldNames(TZODAVECursor& cursor) {
  std::string names;
  for (uint16_t position = 1; position <= cursor.FieldCount(); ++position) {
    if (position > 1) names += ",";
    names += cursor.GetFieldDefinition(position).FieldName;
  }
  return names;
}

}  // namespace orvelle::db::sql_testing
