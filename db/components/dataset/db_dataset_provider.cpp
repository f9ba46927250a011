// The database-bound dataset's answers to the framework's provider interface: transactions on the held database,
// the update error of an engine error, and the one-record update hook.
#include <exception>
#include <memory>

#include "db/components/session/database.h"
#include "db/components/dataset/db_dataset.h"
#include "db/components/engine/engine_instance.h"
#include "db/components/params/params.h"
#include "db/components/query/provider_update_statement.h"
#include "db/components/query/query.h"
#include "db/components/session/session.h"
#include "db/components/engine/unit_globals.h"
#include "db/components/cached/update_object.h"
#include "db/engine/database/database_manager.h"
#include "db/lib/base/engine_error.h"
#include "platform/data/db_consts.h"
#include "platform/data/db_errors.h"

namespace orvelle::db {

int TZODAVEDBDataSet::PSExecuteStatement(std::string_view sql, const data::TParams* params,
                                         std::unique_ptr<data::TDataSet>* result) {
  // Declared first so that it is destroyed last: after a failure the new query and the parameter
  // copy are gone before the flag goes back.
  DatabaseUse use(*this, kDBFlagProvider);
  std::unique_ptr<TZODAVEParams> copy;
  if (params != nullptr && params->Count() > 0) {
    copy = std::make_unique<TZODAVEParams>();
    for (int i = 0; i < params->Count(); ++i) {
      const data::TParam& source = params->Items(i);
      copy->CreateParam(source.DataType(), source.Name()).AssignParam(source);
    }
  }
  if (result == nullptr) return use.Database().Execute(sql, copy.get());
  auto query = std::make_unique<TZODAVEQuery>();
  // The caller's pointer is assigned after the statement has succeeded; if Execute raises, the new
  // query is freed here and *result keeps its old value.
  const int32_t rows = use.Database().Execute(sql, copy.get(), query.get());
  *result = std::move(query);
  return rows;
}

// Asks by name instead of through database_, so it sets no flag and can answer while this dataset
// holds nothing.
bool TZODAVEDBDataSet::PSInTransaction() const {
  TZODAVESession& session = GetEngineInstance()->GetSessionByName(session_name_);
  const TZODAVEDatabase* database = session.FindDatabase(database_name_);
  return database != nullptr && database->InTransaction();
}

void TZODAVEDBDataSet::PSStartTransaction() {
  // database_ is null until a flag holds it, so the flag must come before the dereference below.
  // On success it stays set until PSEndTransaction clears it.
  SetDBFlag(kDBFlagProvider, true);
  try {
    database_->StartTransaction(/*Tables=*/nullptr);
  } catch (...) {
    SetDBFlag(kDBFlagProvider, false);
    throw;
  }
}

// The handle is read while flag 6 still holds the database; clearing the flag first could null
// database_ and skip the commit without a sign.
void TZODAVEDBDataSet::PSEndTransaction(bool commit) {
  try {
    // The engine database directly: the component's OnCommit and OnRollback are not the provider's to fire.
    if (TZODAVEDatabaseManager* handle = DBHandle(); handle != nullptr) {
      if (commit) {
        handle->CommitTransaction(/*force_flush=*/true, /*release_locks=*/true, /*no_remote_call=*/false);
      } else {
        handle->RollbackTransaction(/*no_remote_call=*/false);
      }
    }
  } catch (...) {
    SetDBFlag(kDBFlagProvider, false);
    throw;
  }
  SetDBFlag(kDBFlagProvider, false);
}

void TZODAVEDBDataSet::PSReset() {
  if (Active()) Refresh();
}

std::unique_ptr<data::EUpdateError> TZODAVEDBDataSet::PSGetUpdateException(std::exception_ptr e,
                                                                          const data::EUpdateError* previous) {
  // Rethrowing is how the type behind an exception_ptr is found. The empty catch-all lets other
  // types drop through to the framework's conversion below.
  try {
    std::rethrow_exception(e);
  } catch (const EZODAVEEngineError& engine_error) {
    return std::make_unique<data::EUpdateError>(engine_error.Message(), std::string(), engine_error.ErrorCode(),
                                                previous != nullptr ? previous->ErrorCode() : 0, e);
  } catch (...) {
  }
  return data::IProviderSupport::PSGetUpdateException(e, previous);
}

bool TZODAVEDBDataSet::PSUpdateRecord(data::TUpdateKind kind, data::TDataSet& delta) {
  if (OnUpdateRecord) {
    // Starting from uaFail means a handler that leaves the action alone does not count as having
    // applied the record, and the update object gets its turn.
    data::TUpdateAction action = data::uaFail;
    OnUpdateRecord(delta, kind, action);
    if (action == data::uaApplied) return true;
  }
  // An update object that holds SQL: its statement of this kind, run for the delta's record.
  const auto* update_sql = dynamic_cast<const TZODAVEUpdateSQL*>(UpdateObject());
  if (update_sql == nullptr) return false;
  const std::string sql = update_sql->SQL(kind).Text();
  if (sql.empty()) return false;
  ExecuteUpdateStatement(*this, sql, delta);
  return true;
}

}  // namespace orvelle::db
