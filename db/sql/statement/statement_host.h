// TStatementHost: what a program needs to prepare SQL statements with no application around it (the host tools,
// the benchmarks): an engine over the POSIX operating-system layer, one local session, one database opened in it
// (the in-memory database "Memory" unless another is named) and one statement handle on that database.
//
// Life cycle: the constructor starts the engine, the session and the database and creates the handle; the
// destructor frees the handle, closes the database and the session, in that order. Not thread-safe: one thread
// uses a host at a time.
#pragma once

#include <string_view>

#include "db/engine/root/engine_manager.h"
#include "db/lib/os/posix_os.h"

namespace orvelle::db {

class TZODAVEDatabaseManager;
class TZODAVESessionManager;
class TZODAVEStatementManager;

class TStatementHost {
 public:
  // Raises what starting the engine and opening the database raise.
  TStatementHost();
  // The same on the database database_name in the folder database_path (which must exist); "Memory" with an empty
  // path is the in-memory database.
  TStatementHost(std::string_view database_name, std::string_view database_path);
  // Never raises.
  ~TStatementHost();
  TStatementHost(const TStatementHost&) = delete;
  TStatementHost& operator=(const TStatementHost&) = delete;

  // The handle (owned by the database, which the host keeps open).
  TZODAVEStatementManager& Statement() { return *statement_; }
  TZODAVEDatabaseManager& Database() { return *database_; }

 private:
  TZODAVEPosixOSLayer posix_;                        // The operating-system layer of every file.
  TZODAVEEngineManager engine_{posix_};               // The engine (owns the session).
  TZODAVESessionManager* session_ = nullptr;          // The local session (owned by engine_).
  TZODAVEDatabaseManager* database_ = nullptr;        // The in-memory database (owned by session_).
  TZODAVEStatementManager* statement_ = nullptr;      // The handle (owned by database_).
};

}  // namespace orvelle::db
