// What the cursor's tests share: an engine over a fault layer, a fake session and a database manager in a private
// folder, tables made through the database manager, and cursors created on that database.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/tablemanager/tests/table_rig.h"
#include "db/engine/tests/support/database_fakes.h"
#include "db/engine/tests/support/table_fakes.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db::engine_testing {

// A field definition as a caller of CreateTable or SetFieldMapping writes it.
inline TZODAVEFieldDefinition Field(uint16_t num, std::string name, uint8_t type, uint16_t length = 0,
                                    uint8_t sub_type = kSubTypeNone, uint8_t char_case = 0) {
  TZODAVEFieldDefinition field;
  field.FieldNum = num;
  field.FieldName = std::move(name);
  field.DataType = type;
  field.SubType = sub_type;
  field.Length = length;
  field.CharCase = char_case;
  return field;
}

// An index definition over key_fields (field numbers in key order) as a caller of CreateTable writes it.
inline TZODAVEIndexDefinition Index(std::string name, const std::vector<uint16_t>& key_fields, bool unique = false) {
  TZODAVEIndexDefinition index;
  index.IndexName = std::move(name);
  index.KeyUnique = unique;
  for (std::size_t k = 0; k < key_fields.size(); ++k) index.KeyFields[k] = key_fields[k];
  return index;
}

struct CursorRig {
  TZODAVEPosixOSLayer posix;
  TZODAVEFaultOSLayer fault{posix};
  TZODAVEEngineManager engine{fault};
  TFakeSessionOwner session{engine};
  test_support::TempDir dir{"orvelle-cursor"};
  std::unique_ptr<TZODAVEDatabaseManager> database;

  CursorRig() {
    engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    database = std::make_unique<TZODAVEDatabaseManager>(session, dir.path(), "shop");
  }
  // Makes the small test table (table_rig.h) through the database and closes it again.
  void CreateTable(std::string_view table = "orders", bool with_blob = false) {
    TZODAVETableManager& created =
        database->CreateTable(table, {}, TestFields(with_blob), 0, TestIndexes(), /*is_temporary=*/false,
                              /*use_temporary_flag=*/false, /*is_result_set=*/false);
    database->CloseTable(created, false, false, false, false);
  }
  // A closed cursor on `table` (owned by the database).
  TZODAVECursor& Cursor(std::string_view table = "orders") {
    TZODAVECursor& cursor = TZODAVECursor::Create(*database);
    cursor.SetTableName(table);
    return cursor;
  }
  std::string Path(std::string_view file) const { return dir / file; }
};

}  // namespace orvelle::db::engine_testing
