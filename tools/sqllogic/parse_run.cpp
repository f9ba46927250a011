#include "tools/sqllogic/parse_run.h"

#include <exception>

#include "db/engine/database/database_manager.h"
#include "db/engine/root/engine_manager.h"
#include "db/engine/session/session_manager.h"
#include "db/lib/engine_error.h"
#include "db/lib/posix_os.h"
#include "db/sql/statement_manager.h"

namespace orvelle::tools {

int32_t LogicParseReport::UnexpectedRejections() const {
  int32_t count = 0;
  for (const LogicRejection& rejection : rejections) count += rejection.expected ? 0 : 1;
  return count;
}

// Members are destroyed in reverse order: the handle before its database, the database before its session.
struct TLogicParseRunner::Engine {
  db::TZODAVEPosixOSLayer posix;
  db::TZODAVEEngineManager engine{posix};
  db::TZODAVESessionManager* session = nullptr;    // Owned by engine.
  db::TZODAVEDatabaseManager* database = nullptr;  // Owned by session.
  db::TZODAVEStatementManager* statement = nullptr;  // Owned by database.

  Engine() {
    engine.Initialize(db::TZODAVEEngineManager::kDefaultLockFileName);
    session = &engine.StartSession();
    database = &session->OpenDatabase("Memory", "", false);
    statement = &db::TZODAVEStatementManager::Create(*database);
  }
  ~Engine() {
    statement->Destroy();
    try {
      session->CloseDatabase(*database);
    } catch (const std::exception&) {
      // Closing an in-memory database that held no table has nothing to report.
    }
    engine.CloseSession(*session);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
};

TLogicParseRunner::TLogicParseRunner() : engine_(std::make_unique<Engine>()) {}

TLogicParseRunner::~TLogicParseRunner() = default;

LogicParseReport TLogicParseRunner::Run(const LogicFile& file) {
  LogicParseReport report;
  for (const LogicRecord& record : file.records) {
    if (!LogicRecordApplies(record.conditions, kLogicEngineName)) {
      ++report.skipped;
      continue;
    }
    if (record.kind == LogicRecordKind::kHalt) {
      report.halted = true;
      break;
    }
    if (record.sql_line == 0) continue;
    ++report.statements;
    LogicRejection rejection{.record_line = record.line,
                             .expected = record.kind == LogicRecordKind::kStatementError};
    try {
      engine_->statement->PrepareStatement(record.sql, record.sql_line, 1);
      continue;
    } catch (const db::EZODAVEEngineError& e) {
      rejection.line = e.ErrorLine();
      rejection.column = e.ErrorColumn();
      rejection.message = e.ErrorMessage().empty() ? e.what() : e.ErrorMessage();
    } catch (const std::exception& e) {
      rejection.message = e.what();
    }
    report.rejections.push_back(std::move(rejection));
  }
  return report;
}

}  // namespace orvelle::tools
