// A folder database on an engine over the fault layer (db/lib's TZODAVEFaultOSLayer over the POSIX layer), for the
// failures of the automatic transaction: a session whose private folder is a fresh temporary folder, the database
// in another, and statement handles that stay prepared until the rig ends, as a query component keeps its handle.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/expr/engine_params.h"
#include "db/lib/os/fault_os.h"
#include "db/lib/os/posix_os.h"
#include "db/sql/statement/statement_manager.h"
#include "platform/testing/temp_dir.h"

namespace orvelle::db::sql_testing {

struct FaultRig {
  TZODAVEPosixOSLayer posix;
  TZODAVEFaultOSLayer fault{posix};
  TZODAVEEngineManager engine{fault};
  test_support::TempDir private_dir{"orvelle-sql-private"};
  test_support::TempDir data_dir{"orvelle-sql-data"};
  TZODAVESessionManager* session = nullptr;
  TZODAVEDatabaseManager* database = nullptr;
  std::vector<TZODAVEStatementManager*> statements;

  // settings, when given, changes the engine's settings before the session starts.
  explicit FaultRig(const std::function<void(TZODAVEEngineSettings&)>& settings = {}) {
    engine.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
    if (settings) settings(engine.Settings());
    session = &engine.StartSession();
    session->SetPrivateDirectory(private_dir.path());
    database = &session->OpenDatabase("", data_dir.path(), false);
  }
  ~FaultRig() {
    for (TZODAVEStatementManager* statement : statements) statement->Destroy();
    session->CloseDatabase(*database);
    engine.CloseSession(*session);
  }
  FaultRig(const FaultRig&) = delete;
  FaultRig& operator=(const FaultRig&) = delete;

  // A new handle on the database (freed with the rig).
  TZODAVEStatementManager& NewStatement() {
    statements.push_back(&TZODAVEStatementManager::Create(*database));
    return *statements.back();
  }
  // Prepares and executes sql on a new handle; the handle stays for the caller to read.
  TZODAVEStatementManager& Run(std::string_view sql) {
    TZODAVEStatementManager& statement = NewStatement();
    statement.PrepareStatement(sql, 0, 0);
    TZODAVECursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
    return statement;
  }
};

}  // namespace orvelle::db::sql_testing
