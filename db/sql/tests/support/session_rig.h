// A statement handle on a real session for the tests of preparation and execution: an engine over the real
// operating-system layer, one local session whose private folder is a fresh temporary folder, one database (the
// in-memory "Memory" or a fresh folder) opened through the session, and tables made and filled through cursors.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/os/posix_os.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db::sql_testing {

// A column of a test table: its name, type and length (strings).
struct RigColumn {
  std::string name;
  uint8_t type = kDataTypeInteger;
  uint16_t length = 0;
  uint8_t sub_type = kSubTypeNone;
  uint8_t decimals = 0;
};

// A value of a test row: NULL, an integer or a text.
using RigValue = std::variant<std::monostate, int32_t, std::string>;

struct SessionRig {
  TZODAVEPosixOSLayer posix;
  TZODAVEEngineManager engine{posix};
  test_support::TempDir private_dir{"orvelle-sql-private"};
  test_support::TempDir data_dir{"orvelle-sql-data"};
  TZODAVESessionManager* session = nullptr;
  TZODAVEDatabaseManager* database = nullptr;
  TZODAVEStatementManager* statement = nullptr;

  explicit SessionRig(bool in_memory = true, bool is_server = false) {
    engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    engine.SetIsServer(is_server);
    session = &engine.StartSession();
    session->SetPrivateDirectory(private_dir.path());
    database = in_memory ? &session->OpenDatabase("Memory", "", false)
                         : &session->OpenDatabase("", data_dir.path(), false);
    statement = &TZODAVEStatementManager::Create(*database);
  }
  ~SessionRig() {
    statement->Destroy();
    session->CloseDatabase(*database);
    engine.CloseSession(*session);
  }
  SessionRig(const SessionRig&) = delete;
  SessionRig& operator=(const SessionRig&) = delete;

  // Creates table with the columns (numbered from 1) and, when key_column is given, a unique primary index on that
  // column (else the hidden RecordID), plus one secondary index per entry of secondary (column numbers).
  void CreateTable(std::string_view table, const std::vector<RigColumn>& columns,
                   std::optional<uint16_t> key_column = std::nullopt, const std::vector<uint16_t>& secondary = {}) {
    TZODAVECursor& creator = TZODAVECursor::Create(*database);
    creator.SetTableName(table);
    creator.SetExclusive(true);
    std::vector<TZODAVEFieldDefinition> fields;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      TZODAVEFieldDefinition field;
      field.FieldNum = static_cast<uint16_t>(i + 1);
      field.FieldName = columns[i].name;
      field.DataType = columns[i].type;
      field.SubType = columns[i].sub_type;
      field.Length = columns[i].length;
      field.Decimals = columns[i].decimals;
      fields.push_back(field);
    }
    TZODAVEIndexDefinitions indexes{};
    if (key_column) {
      indexes[0].IndexName = "";
      indexes[0].KeyUnique = true;
      indexes[0].KeyFieldCount = 1;
      indexes[0].KeyFields[0] = *key_column;
    } else {
      indexes[0] = AutomaticPrimaryIndex();
    }
    for (std::size_t i = 0; i < secondary.size(); ++i) {
      TZODAVEIndexDefinition& index = indexes[i + 1];
      index.IndexName = "By" + columns[secondary[i] - 1].name;
      index.KeyFieldCount = 1;
      index.KeyFields[0] = secondary[i];
    }
    indexes[kTextIndexSlot] = EmptyTextIndex();
    creator.CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, fields,
                        static_cast<uint8_t>(secondary.size()), indexes, false);
    creator.Destroy();
  }

  // Appends the rows (values in column order) to table.
  void AppendRows(std::string_view table, const std::vector<std::vector<RigValue>>& rows) {
    TZODAVECursor& cursor = TZODAVECursor::Create(*database);
    cursor.SetTableName(table);
    cursor.OpenCursor();
    std::vector<uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()), 0);
    for (const std::vector<RigValue>& row : rows) {
      cursor.InitRecord(record.data());
      for (std::size_t i = 0; i < row.size(); ++i) {
        const auto field = static_cast<uint16_t>(i + 1);
        std::vector<uint8_t> value(1024, 0);
        if (const auto* number = std::get_if<int32_t>(&row[i])) {
          std::memcpy(value.data(), number, sizeof(*number));
          cursor.PutField(field, record.data(), value.data());
        } else if (const auto* text = std::get_if<std::string>(&row[i])) {
          std::memcpy(value.data(), text->data(), text->size());
          cursor.PutField(field, record.data(), value.data());
        } else {
          cursor.PutField(field, record.data(), nullptr);
        }
      }
      cursor.AppendRecord(record.data());
    }
    cursor.CloseCursor();
    cursor.Destroy();
  }
};

// The integer in a record's field (nullopt for NULL), read through the cursor.
inline std::optional<int32_t> IntegerField(TZODAVECursor& cursor, const uint8_t* record, uint16_t field) {
  std::vector<uint8_t> buffer(16, 0);
  bool blank = false;
  cursor.GetField(field, record, blank, buffer.data());
  if (blank) return std::nullopt;
  int32_t value = 0;
  std::memcpy(&value, buffer.data(), sizeof(value));
  return value;
}

}  // namespace orvelle::db::sql_testing
