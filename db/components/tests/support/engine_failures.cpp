#include "db/components/tests/support/engine_failures.h"

#include "db/components/unit_globals.h"
#include "db/components/engine_instance.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/session/session_manager.h"

namespace orvelle::db::testing {

TFolderDatabase::TFolderDatabase(std::string_view folder)
    : session_(&GetEngineInstance()->Handle().StartSession()),
      database_(&session_->OpenDatabase(folder, folder, /*keep_shared_tables_open=*/false)) {}

TFolderDatabase::~TFolderDatabase() {
  session_->CloseDatabase(*database_);
  GetEngineInstance()->Handle().CloseSession(*session_);
}

void TFolderDatabase::OpenMissingTable(std::string_view name) {
  database_->OpenTable(name, name, /*is_exclusive=*/false, /*is_temporary=*/false, /*is_result_set=*/false,
                       /*is_source_table=*/false, /*is_system_open=*/false, /*do_header_checks=*/true);
}

}  // namespace orvelle::db::testing
