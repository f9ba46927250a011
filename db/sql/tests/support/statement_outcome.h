// Running one SQL statement on a handle of its own for the statement-table tests, the handle freed at once so that
// no earlier statement keeps a table open.
#pragma once

#include <string>
#include <vector>

#include "db/engine/cursor/cursor.h"
#include "db/lib/base/engine_error.h"
#include "db/sql/statement/query_manager.h"
#include "db/sql/statement/statement_manager.h"
#include "db/sql/tests/support/execution_rig.h"
#include "db/sql/tests/support/statement_rig.h"

namespace orvelle::db::sql_testing {

// What one statement did: the engine error code, or the rows of a SELECT ("rows N") or the rows affected of any
// other kind ("affected N"). With rows_out, a SELECT's rows as CursorRows gives them.
inline std::string Outcome(ExecutionRig& rig, const std::string& sql,
                           std::vector<std::string>* rows_out = nullptr) {
  TZODAVEStatementManager& statement = TZODAVEStatementManager::Create(rig.Database());
  std::string outcome;
  const auto error = ErrorOf([&] {
    statement.PrepareStatement(sql, 0, 0);
    TZODAVECursor* result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, TZODAVEParamSet{}, false, plan);
    if (statement.StatementType() != kStatementSelect) {
      outcome = "affected " + std::to_string(statement.RowsAffected());
      return;
    }
    const std::vector<std::string> rows = CursorRows(*statement.ResultCursor());
    outcome = "rows " + std::to_string(rows.size());
    if (rows_out != nullptr) *rows_out = rows;
  });
  statement.Destroy();
  return error ? "error " + std::to_string(error->ErrorCode()) : outcome;
}

}  // namespace orvelle::db::sql_testing
