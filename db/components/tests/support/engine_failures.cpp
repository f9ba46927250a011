/*
 * Provokes two genuine engine errors through a session and a folder database that live as long as
 * the object. The constructor takes both from the process's engine instance, and the failing calls
 * work on that open database. They catch nothing, so the engine's exception reaches the caller.
 * The destructor gives the database back before the session.
 */
#include "db/components/tests/support/engine_failures.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "db/components/engine/unit_globals.h"
#include "db/components/engine/engine_instance.h"
#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/base/data_type_codes.h"
#include "db/lib/base/little_endian.h"

namespace orvelle::db::testing {

// session_ is declared before database_, so it is initialised first and the database can be opened
// through it.
TFolderDatabase::TFolderDatabase(std::string_view folder)
    : session_(&GetEngineInstance()->Handle().StartSession()),
      database_(&session_->OpenDatabase(folder, folder, /*keep_shared_tables_open=*/false)) {}

TFolderDatabase::~TFolderDatabase() {
  // The database goes first because it was opened through the session that ends next.
  session_->CloseDatabase(*database_);
  GetEngineInstance()->Handle().CloseSession(*session_);
}

void TFolderDatabase::OpenMissingTable(std::string_view name) {
  database_->OpenTable(name, name, /*is_exclusive=*/false, /*is_temporary=*/false, /*is_result_set=*/false,
                       /*is_source_table=*/false, /*is_system_open=*/false, /*do_header_checks=*/true);
}

void TFolderDatabase::AppendDuplicateKey(std::string_view name) {
  TZODAVEFieldDefinition id;
  id.FieldNum = 1;
  id.FieldName = "ID";
  id.DataType = kDataTypeInteger;
  std::vector<TZODAVEFieldDefinition> fields{id};
  TZODAVEIndexDefinitions indexes{};
  indexes[0].KeyUnique = true;
  indexes[0].KeyFields[0] = 1;
  const auto destroy = [](TZODAVECursor* cursor) { cursor->Destroy(); };
  // The deleter calls Destroy, also when the second append throws and unwinds the function.
  const std::unique_ptr<TZODAVECursor, decltype(destroy)> cursor(&TZODAVECursor::Create(*database_), destroy);
  cursor->SetTableName(name);
  cursor->SetExclusive(true);
  cursor->CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, fields, 0, indexes,
                      /*leave_open=*/true);
  std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()));
  uint8_t value[4];
  PutLittleEndian<int32_t>(value, 7);
  // Both passes write 7 into field 1: the first append stores it, the second meets it in the
  // unique index.
  for (int copy = 0; copy < 2; ++copy) {
    cursor->InitRecord(record.data());
    cursor->PutField(1, record.data(), value);
    cursor->AppendRecord(record.data(), /*refresh_filter=*/false, /*set_record_hash=*/true,
                         /*skip_key_checks=*/false, /*skip_auto_inc=*/false, /*copy_record_no=*/false);
  }
}

}  // namespace orvelle::db::testing
