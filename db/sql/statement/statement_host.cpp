/*
 * Builds engine, session, database and statement handle as a chain, each obtained from the one
 * before, and takes it down starting from the handle.
 */
#include "db/sql/statement/statement_host.h"

#include <exception>

#include "db/engine/database/database_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/sql/statement/statement_manager.h"

namespace orvelle::db {

TStatementHost::TStatementHost() : TStatementHost("Memory", "") {}

TStatementHost::TStatementHost(std::string_view database_name, std::string_view database_path) {
  engine_.Initialize(TZODAVEEngineManager::kDefaultLockFileName);
  session_ = &engine_.StartSession();
  database_ = &session_->OpenDatabase(database_name, database_path, false);
  statement_ = &TZODAVEStatementManager::Create(*database_);
}

TStatementHost::~TStatementHost() {
  // The handle goes before its database, because Destroy reaches the database through the
  // reference the handle keeps.
  statement_->Destroy();
  try {
    session_->CloseDatabase(*database_);
  } catch (const std::exception&) {
    // The database is freed all the same; a host has nobody to tell.
  }
  engine_.CloseSession(*session_);
}

}  // namespace orvelle::db
